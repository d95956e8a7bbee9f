// Which version directories an update run must leave alone.
#pragma once

#include <string>

namespace updater {

// Whether the root entry program starts the version of versionDirectory: that
// directory holds the version marker, and <root>\<AppExe> is byte for byte its
// launcher.exe.
bool isLiveVersion(const std::string& programDirectory, const std::string& versionDirectory);

// Whether versionDirectory is the running program's directory under another name
// that Windows resolves to it: another letter case, a short name, a link. False when
// it does not exist; raises when it exists but cannot be told apart.
bool isRunningVersionDirectory(const std::string& versionDirectory);

}  // namespace updater
