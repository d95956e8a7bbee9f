// Proving a downloaded package before it is installed.
#pragma once

#include <string>
#include <vector>

#include "platform/fs.h"
#include "updater/updater/update_manager.h"

namespace updater {

// A program of the package whose signature the verification checks.
struct CheckedProgram {
  std::string name;          // its file name at the top of the package
  platform::fs::File file;   // held (kReadLocked) when the package holds the program
};

// What a passed verification keeps open until the package is installed.
struct VerifiedPackage {
  platform::fs::File scratchDirectory;  // held: a real directory, never a link
  std::vector<CheckedProgram> programs;
};

// Extracts the package, read through the open archive, into the scratch directory
// beside it, <dir>\version_<Version>_files, a real directory (a link standing there is
// removed itself, never followed), emptied first, and requires updater.exe and
// launcher.exe at its top. Each of them, and <AppName>.exe and makefile.exe where the
// package holds them, is held so that nobody can change it, and must be signed by the
// publisher of the running program; then updater.exe and launcher.exe, still held,
// must each answer "test" with "ok", the updater first. Raises the first failure.
VerifiedPackage verifyUpdate(const DownloadedArchive& download, const VersionInfo& versionInfo);

// Requires the checked programs in the installed version directory appDirectory to be
// the held ones byte for byte, and none there that the package did not hold when it was
// verified. Otherwise empties appDirectory and raises. The programs are released after.
void requireVerifiedPrograms(VerifiedPackage& package, const std::string& appDirectory);

// Runs appPath with the one argument appFlag and requires exit code 0 and exactly
// expectedOutput on its standard output; raises otherwise.
void testApp(const std::string& appPath, const std::string& appFlag,
             const std::string& expectedOutput);

}  // namespace updater
