// Proving a downloaded package before it is installed.
#pragma once

#include <string>

#include "updater/updater/update_manager.h"

namespace updater {

// Extracts the package into the scratch directory beside the archive,
// <dir>\version_<Version>_files, emptied first; requires updater.exe and launcher.exe
// at its top, both signed by the publisher of the running program, and has each
// answer "test" with "ok", the updater first. Raises the first failure.
void verifyUpdate(const std::string& archivePath, const VersionInfo& versionInfo);

// Runs appPath with the one argument appFlag and requires exit code 0 and exactly
// expectedOutput on its standard output; raises otherwise.
void testApp(const std::string& appPath, const std::string& appFlag,
             const std::string& expectedOutput);

}  // namespace updater
