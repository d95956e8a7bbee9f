#include "updater/updater/verify.h"

#include <string_view>

#include "platform/error.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/process.h"
#include "platform/signature.h"
#include "updater/archive/archive.h"
#include "updater/directory/directory.h"
#include "updater/file/file.h"

namespace updater {
namespace {

// Bytes as a list of decimal values: "[111 107]", "[]" when there are none.
std::string byteList(std::string_view bytes) {
  std::string list = "[";
  for (unsigned char byte : bytes) {
    if (list.size() > 1) list += ' ';
    list += std::to_string(byte);
  }
  return list + "]";
}

}  // namespace

void verifyUpdate(const std::string& archivePath, const VersionInfo& versionInfo) {
  const std::string tempDir =
      platform::path::Dir(archivePath) + "\\version_" + versionInfo.Version + "_files";
  // Both results are ignored: the extraction empties and creates the directory again.
  directory::RemoveDirectory(tempDir);
  platform::fs::MakeDirectory(tempDir);
  platform::RaiseIf(archive::ExtractManager{}.ExtractArchive(archivePath, tempDir));

  const std::string updaterPath = tempDir + "\\updater.exe";
  const std::string launcherPath = tempDir + "\\launcher.exe";
  if (!file::Exists(updaterPath) || !file::Exists(launcherPath)) {
    platform::Raise("no updater.exe or launcher.exe found it archive");
  }
  // Neither program runs before both signatures have passed.
  platform::RaiseIf(platform::signature::VerifySamePublisher(updaterPath));
  platform::RaiseIf(platform::signature::VerifySamePublisher(launcherPath));
  testApp(updaterPath, "test", "ok");
  testApp(launcherPath, "test", "ok");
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
