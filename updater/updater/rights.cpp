/*
 * Writes one registry value per program under a machine-wide key, with the program's path as the
 * value's name.
 */
#include "updater/updater/rights.h"

#include "platform/strings.h"
#include "platform/win.h"

namespace updater {
namespace {

constexpr wchar_t kLayersKey[] = L"Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Layers";
constexpr wchar_t kRunAsAdmin[] = L"RUNASADMIN";

}  // namespace

platform::Error setRights(const std::string& path) {
  HKEY key = nullptr;
  // Opens an existing key only; if it is absent, the error is returned.
  if (LSTATUS status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kLayersKey, 0, KEY_WRITE, &key)) {
    return platform::Error::Of("Open reg error: " + platform::SystemMessage(status));
  }
  // The size is in bytes and includes the closing null: 11 wide characters make 22 bytes.
  const LSTATUS status =
      RegSetValueExW(key, platform::Widen(path).c_str(), 0, REG_SZ,
                     reinterpret_cast<const BYTE*>(kRunAsAdmin), sizeof(kRunAsAdmin));
  RegCloseKey(key);  // the result does not matter
  if (status != ERROR_SUCCESS) {
    return platform::Error::Of("Set appexe reg value err: " + platform::SystemMessage(status));
  }
  return {};
}

void setRightsForVersion(const std::string& appDirectory) {
  // Both results are dropped, so a failed write for one program does not stop the other.
  setRights(appDirectory + "\\updater.exe");
  setRights(appDirectory + "\\makefile.exe");
}

}  // namespace updater
