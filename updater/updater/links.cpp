#include "updater/updater/links.h"

#include "platform/error.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/strings.h"
#include "updater/file/file.h"
#include "updater/updater/settings.h"

namespace updater {
namespace {

// Windows Script Host reads these line breaks as they are: line feed, carriage return.
constexpr char kLineBreak[] = "\n\r";

// The path as the inside of a VBScript string literal. Windows Script Host reads the
// file in the ANSI code page, so each UTF-16 code unit outside ASCII leaves the
// quotes as ChrW(<code>); an ASCII path stays as it is.
std::string scriptString(const std::string& path) {
  std::string script;
  bool quoted = true;
  for (const wchar_t unit : platform::Widen(path)) {
    if (unit < 0x80) {
      if (!quoted) script += " & \"";
      script += static_cast<char>(unit);
      quoted = true;
    } else {
      script += quoted ? "\" & " : " & ";
      script += "ChrW(" + std::to_string(unit) + ")";
      quoted = false;
    }
  }
  if (!quoted) script += " & \"";
  return script;
}

}  // namespace

void makeLinks(const std::string& appDir) {
  // Cleaned: Windows does not resolve ".." in a \\?\ path.
  platform::RaiseIf(
      file::Copy(appDir + "\\launcher.exe", platform::path::Clean(appDir + "\\..\\" + AppExe)));
}

std::string updateScript(const std::string& appDirectory) {
  return std::string("dim path") + kLineBreak + "path = \"" + scriptString(appDirectory) +
         "\\updater.exe\"" + kLineBreak +
         "CreateObject(\"Wscript.Shell\").Run \"\"\"\" & path & \"\"\"\" , 0, False";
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
