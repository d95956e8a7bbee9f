// The update manifest and the package download.
#pragma once

#include <string>

#include "platform/error.h"

namespace updater {

// The next version as the manifest names it.
struct VersionInfo {
  std::string UpdateUrl;
  std::string Version;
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

  // Downloads the package to ArchivePath and returns that path; raises on failure.
  std::string DownloadUpdate(const VersionInfo& info) const;
};

// The body of a GET of url, with the read's error; raises when closing fails.
platform::Error getStringResponse(const std::string& url, std::string& body);

}  // namespace updater
