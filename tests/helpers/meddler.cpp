// Stands in for a package program that meddles with the update run during its trial
// run, then answers "ok" with exit code 0. With MEDDLE_TARGET and MEDDLE_SOURCE set it
// tries three ways to put the bytes of the source file in the target's place: move a
// copy over it, delete it and copy the source there, and write into it; MEDDLE_LOG
// receives one line per way, "<way> ok" or "<way> <Win32 error code>". With
// MEDDLE_READY and MEDDLE_AWAIT set it then creates the first file and waits up to 60 s
// for the second to appear, so that a test can act meanwhile. Exits 99 when it cannot
// do its part.
#include <string>

#include "platform/console.h"
#include "platform/strings.h"
#include "platform/win.h"

namespace {

constexpr int kOwnFailure = 99;

std::wstring Env(const char* name) { return platform::Widen(platform::EnvironmentVariable(name)); }

std::string Outcome(BOOL done) { return done ? "ok" : std::to_string(GetLastError()); }

BOOL MoveCopyOver(const std::wstring& source, const std::wstring& target) {
  const std::wstring copy = target + L".meddle";
  if (!CopyFileW(source.c_str(), copy.c_str(), FALSE)) return FALSE;
  if (MoveFileExW(copy.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) return TRUE;
  const DWORD code = GetLastError();
  DeleteFileW(copy.c_str());
  SetLastError(code);
  return FALSE;
}

BOOL DeleteAndCopy(const std::wstring& source, const std::wstring& target) {
  return DeleteFileW(target.c_str()) && CopyFileW(source.c_str(), target.c_str(), TRUE);
}

BOOL WriteInto(const std::wstring& source, const std::wstring& target) {
  platform::UniqueHandle from(CreateFileW(source.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                          OPEN_EXISTING, 0, nullptr));
  if (!from.Valid()) return FALSE;
  platform::UniqueHandle to(CreateFileW(target.c_str(), GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, TRUNCATE_EXISTING, 0, nullptr));
  if (!to.Valid()) return FALSE;
  char buffer[64 * 1024];
  DWORD read = 0;
  while (ReadFile(from.Get(), buffer, sizeof buffer, &read, nullptr) && read > 0) {
    DWORD written = 0;
    if (!WriteFile(to.Get(), buffer, read, &written, nullptr)) return FALSE;
  }
  return TRUE;
}

bool AppendLog(const std::wstring& log, const std::string& text) {
  platform::UniqueHandle file(CreateFileW(log.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                                          OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  DWORD written = 0;
  return file.Valid() && WriteFile(file.Get(), text.data(), static_cast<DWORD>(text.size()),
                                   &written, nullptr);
}

bool Meddle() {
  const std::wstring target = Env("MEDDLE_TARGET");
  const std::wstring source = Env("MEDDLE_SOURCE");
  if (!target.empty()) {
    std::string lines = "move " + Outcome(MoveCopyOver(source, target)) + "\n";
    lines += "delete " + Outcome(DeleteAndCopy(source, target)) + "\n";
    lines += "write " + Outcome(WriteInto(source, target)) + "\n";
    if (!AppendLog(Env("MEDDLE_LOG"), lines)) return false;
  }
  const std::wstring ready = Env("MEDDLE_READY");
  const std::wstring await = Env("MEDDLE_AWAIT");
  if (ready.empty()) return true;
  platform::UniqueHandle signal(CreateFileW(ready.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                            FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!signal.Valid()) return false;
  signal.Close();
  for (int waited = 0; waited < 60 * 1000; waited += 50) {
    if (GetFileAttributesW(await.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    Sleep(50);
  }
  return false;
}

}  // namespace

int main() {
  if (!Meddle()) return kOwnFailure;
  platform::console::WriteOutput("ok");
  return 0;
}
