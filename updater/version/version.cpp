/*
 * Derives the version from the running program's directory path.
 */
#include "updater/version/version.h"

#include "updater/directory/directory.h"

namespace version {

std::string VersionManager::GetCurrentVersion() const {
  const std::string dir = directory::GetDirOfCurrentProcess();
  // Without a backslash, npos + 1 wraps to 0, returning dir whole.
  return dir.substr(dir.rfind('\\') + 1);
}

}  // namespace version
