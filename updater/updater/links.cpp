#include "updater/updater/links.h"

#include "platform/error.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "updater/file/file.h"
#include "updater/updater/settings.h"

namespace updater {
namespace {

// Windows Script Host reads these line breaks as they are: line feed, carriage return.
constexpr char kLineBreak[] = "\n\r";

}  // namespace

void makeLinks(const std::string& appDir) {
  // Cleaned: Windows does not resolve ".." in a \\?\ path.
  platform::RaiseIf(
      file::Copy(appDir + "\\launcher.exe", platform::path::Clean(appDir + "\\..\\" + AppExe)));
}

std::string updateScript(const std::string& appDirectory) {
  return std::string("dim path") + kLineBreak + "path = \"" + appDirectory + "\\updater.exe\"" +
         kLineBreak + "CreateObject(\"Wscript.Shell\").Run \"\"\"\" & path & \"\"\"\" , 0, False";
}

void linkUpdaterLauncher(const std::string& appDirectory) {
  const std::string backupRunScriptPath = appDirectory + "\\update.vbs";
  platform::fs::File fo;
  platform::RaiseIf(platform::fs::File::Open(backupRunScriptPath, platform::fs::Mode::kCreate, fo));
  platform::WithClose(
      [&] {
        size_t written = 0;
        platform::RaiseIf(fo.Write(updateScript(appDirectory), written));
        // The root's copy is made while the version's is open; its result does not matter.
        file::Copy(backupRunScriptPath, platform::path::Dir(appDirectory) + "\\update.vbs");
      },
      [&] { return fo.Close(); });
}

}  // namespace updater
