#include "updater/updater/verify.h"

#include <string_view>
#include <utility>
#include <vector>

#include "platform/error.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/process.h"
#include "platform/signature.h"
#include "updater/archive/archive.h"
#include "updater/directory/directory.h"
#include "updater/file/file.h"
#include "updater/updater/settings.h"

namespace updater {
namespace {

namespace fs = platform::fs;

// Bytes as a list of decimal values: "[111 107]", "[]" when there are none.
std::string byteList(std::string_view bytes) {
  std::string list = "[";
  for (unsigned char byte : bytes) {
    if (list.size() > 1) list += ' ';
    list += std::to_string(byte);
  }
  return list + "]";
}

// Whether appDirectory holds the program as it was verified, or not at all when the
// package did not hold it then.
platform::Error installedAsVerified(CheckedProgram& program, const std::string& appDirectory) {
  const std::string installed = appDirectory + "\\" + program.name;
  if (!program.file.IsOpen()) {
    if (!file::Exists(installed)) return {};
    return platform::Error::Of(installed + " was not verified");
  }
  fs::File copy;
  if (platform::Error error = fs::File::Open(installed, fs::Mode::kRead, copy)) {
    return error;
  }
  bool same = false;
  if (platform::Error error = platform::fs::SameContent(program.file, copy, same)) return error;
  if (same) return {};
  return platform::Error::Of(installed + " differs from the verified " + program.file.Path());
}

}  // namespace

VerifiedPackage verifyUpdate(const DownloadedArchive& download, const VersionInfo& versionInfo) {
  const std::string tempDir =
      platform::path::Dir(download.path) + "\\version_" + versionInfo.Version + "_files";
  VerifiedPackage package;
  platform::RaiseIf(fs::MakeRealDirectory(tempDir, package.scratchDirectory));
  // Ignored: the extraction empties the directory again.
  directory::RemoveDirectory(tempDir);
  platform::RaiseIf(archive::ExtractManager{}.ExtractArchive(download.file, tempDir));

  const std::string updaterPath = tempDir + "\\updater.exe";
  const std::string launcherPath = tempDir + "\\launcher.exe";
  if (!file::Exists(updaterPath) || !file::Exists(launcherPath)) {
    platform::Raise("no updater.exe or launcher.exe found it archive");
  }
  // Every program that the system runs, the application's and makefile.exe only when
  // the package holds them, is held from before its check on; neither program runs
  // before every signature has passed.
  const std::pair<std::string, bool> programs[] = {
      {"updater.exe", true}, {"launcher.exe", true},
      {std::string(AppName) + ".exe", false}, {"makefile.exe", false}};
  for (const auto& [name, required] : programs) {
    CheckedProgram& program = package.programs.emplace_back(CheckedProgram{name, {}});
    const std::string path = tempDir + "\\" + name;
    if (!required && !file::Exists(path)) continue;
    platform::RaiseIf(fs::File::Open(path, fs::Mode::kReadLocked, program.file));
    platform::RaiseIf(platform::signature::VerifySamePublisher(program.file));
  }
  testApp(updaterPath, "test", "ok");
  testApp(launcherPath, "test", "ok");
  return package;
}

void requireVerifiedPrograms(VerifiedPackage& package, const std::string& appDirectory) {
  for (CheckedProgram& program : package.programs) {
    if (platform::Error error = installedAsVerified(program, appDirectory)) {
      // What was extracted there is not what was proven: none of it stays.
      directory::RemoveDirectory(appDirectory);
      platform::Raise(error);
    }
  }
  package.programs.clear();
}

void testApp(const std::string& appPath, const std::string& appFlag,
             const std::string& expectedOutput) {
  std::string out;
  if (platform::Error error = platform::process::Run(appPath, appFlag, out)) {
    platform::Raise("Error running " + appPath + appFlag + " " + error.Message() + ", out - " +
                    byteList(out));
  }
  if (out != expectedOutput) platform::Raise("Wrong output from " + appPath + ", " + out);
}

}  // namespace updater
