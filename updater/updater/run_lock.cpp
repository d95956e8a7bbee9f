#include "updater/updater/run_lock.h"

#include "platform/error.h"
#include "platform/path.h"
#include "platform/strings.h"

namespace updater {

platform::UniqueHandle lockRoot(const std::string& programDirectory) {
  const std::string path = platform::path::Join(programDirectory, "updater.lock");
  // No sharing: every other open fails, the next run's included, while this one holds
  // it. Closing the handle, or the end of the process, releases and deletes it.
  HANDLE handle = CreateFileW(platform::Widen(path).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                              0, nullptr, OPEN_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (handle != INVALID_HANDLE_VALUE) return platform::UniqueHandle(handle);
  const DWORD code = GetLastError();
  if (code == ERROR_SHARING_VIOLATION) return {};
  platform::Raise(platform::ErrorFromCode(code, "lock " + path));
}

}  // namespace updater
