// The update manifest and the package download.
#pragma once

#include <string>

#include "platform/error.h"
#include "platform/fs.h"

namespace updater {

// The next version as the manifest names it.
struct VersionInfo {
  std::string UpdateUrl;
  std::string Version;
};

// The downloaded package archive and what stays open of it for the rest of the run.
struct DownloadedArchive {
  std::string path;
  // The archive from its creation on: readable, and nobody else may write, delete or
  // rename it while it is open.
  platform::fs::File file;
  // The download directory, held so that it can be neither renamed nor replaced.
  platform::fs::File directory;
};

struct UpdateManager {
  std::string Version;
  std::string DownloadDirectory;

  // Fetches and decodes the manifest. Raises when the request, the reading or the
  // closing of the body fails; ends the process when the manifest cannot be decoded.
  VersionInfo GetUpdate() const;

  // Where the package of info is downloaded to:
  // <DownloadDirectory>\<AppName>\version<Version>.zip.
  std::string ArchivePath(const VersionInfo& info) const;

  // Downloads the package to ArchivePath, a new file in a real directory (a link
  // standing at either path goes itself, never followed), and returns it open; raises
  // on failure.
  DownloadedArchive DownloadUpdate(const VersionInfo& info) const;
};

// The body of a GET of url, with the read's error; raises when closing fails.
platform::Error getStringResponse(const std::string& url, std::string& body);

}  // namespace updater
