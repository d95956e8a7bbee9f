#include "updater/updater/cleanup.h"

#include <vector>

#include "platform/error.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/strings.h"
#include "updater/directory/directory.h"
#include "updater/file/file.h"

namespace updater {
namespace {

namespace fs = platform::fs;

// Whether two paths name the same directory: equal cleaned forms, letter case aside.
bool sameDirectory(const std::string& a, const std::string& b) {
  return platform::ToLower(platform::path::Clean(a)) == platform::ToLower(platform::path::Clean(b));
}

bool isDirectory(const fs::Entry& entry) {
  // A link or junction counts as no directory: it is never followed or removed.
  return (entry.attributes & FILE_ATTRIBUTE_DIRECTORY) &&
         !(entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

}  // namespace

void createVersionMarker(const std::string& path) {
  fs::File marker;
  platform::RaiseIf(fs::File::Open(path, fs::Mode::kCreate, marker));
  platform::RaiseIf(marker.Close());
}

void cleanTemporaryFiles(const std::string& archivePath, const VersionInfo& versionInfo) {
  // Held, so that the paths below it lead into it: a link there is not followed.
  const std::string downloadDirectory = platform::path::Dir(archivePath);
  fs::File held;
  if (fs::File::Open(downloadDirectory, fs::Mode::kDirectoryLocked, held)) return;
  directory::RemoveDirectory(downloadDirectory + "\\version_" + versionInfo.Version + "_files");
  fs::RemoveAll(archivePath);
}

void removeOldVersions(const std::string& curVersionDir, const std::string& NextVersionDir) {
  // Cleaned: Windows does not resolve ".." in a \\?\ path.
  const std::string parentDir = platform::path::Clean(curVersionDir + "\\..");
  fs::File listing;
  platform::RaiseIf(fs::File::Open(parentDir, fs::Mode::kList, listing));
  platform::WithClose(
      [&] {
        std::vector<fs::Entry> entries;
        platform::RaiseIf(listing.ReadEntries(entries));
        for (const fs::Entry& entry : entries) {
          const std::string path = platform::path::Join(parentDir, entry.name);
          if (!isDirectory(entry)) continue;
          const std::string checkFile = path + kVersionMarker;
          if (sameDirectory(path, curVersionDir) || sameDirectory(path, NextVersionDir)) continue;
          if (!file::Exists(checkFile)) continue;
          // The marker goes last: a removal cut short leaves the directory selected.
          const platform::Error removal = fs::RemoveAll(path, kVersionMarkerName);
          if (!removal) continue;
          // Put back, so that a later run selects the directory again.
          if (!file::Exists(checkFile)) createVersionMarker(checkFile);
          platform::Raise(removal);
        }
      },
      [&] { return listing.Close(); });
}

}  // namespace updater
