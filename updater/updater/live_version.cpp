#include "updater/updater/live_version.h"

#include "platform/error.h"
#include "platform/fs.h"
#include "platform/strings.h"
#include "platform/win.h"
#include "updater/directory/directory.h"
#include "updater/file/file.h"
#include "updater/updater/cleanup.h"
#include "updater/updater/settings.h"

namespace updater {
namespace {

namespace fs = platform::fs;

// Whether both files can be read and hold the same bytes. Nothing is written, so the
// files are closed quietly.
bool sameContent(const std::string& a, const std::string& b) {
  fs::File first, second;
  if (fs::File::Open(a, fs::Mode::kRead, first) || fs::File::Open(b, fs::Mode::kRead, second)) {
    return false;
  }
  bool same = false;
  return !fs::SameContent(first, second, same) && same;
}

// The system's identity of a file or directory, links followed: its volume and index.
// False when path does not exist; raises when it cannot be opened or read otherwise.
bool identify(const std::string& path, BY_HANDLE_FILE_INFORMATION& info) {
  // Attribute access alone opens a directory, or a file in use, without disturbing it.
  platform::UniqueHandle handle(CreateFileW(platform::Widen(path).c_str(), FILE_READ_ATTRIBUTES,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                                            nullptr));
  if (!handle.Valid()) {
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return false;
    platform::Raise(platform::ErrorFromCode(code, "open " + path));
  }
  if (!GetFileInformationByHandle(handle.Get(), &info)) {
    platform::Raise(platform::LastError("identify " + path));
  }
  return true;
}

}  // namespace

bool isLiveVersion(const std::string& programDirectory, const std::string& versionDirectory) {
  return file::Exists(versionDirectory + kVersionMarker) &&
         sameContent(programDirectory + "\\" + AppExe, versionDirectory + "\\launcher.exe");
}

bool isRunningVersionDirectory(const std::string& versionDirectory) {
  BY_HANDLE_FILE_INFORMATION version, running;
  if (!identify(versionDirectory, version) ||
      !identify(directory::GetDirOfCurrentProcess(), running)) {
    return false;
  }
  return version.dwVolumeSerialNumber == running.dwVolumeSerialNumber &&
         version.nFileIndexHigh == running.nFileIndexHigh &&
         version.nFileIndexLow == running.nFileIndexLow;
}

}  // namespace updater
