#include "tests/unit/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string_view>

#include "platform/fs.h"
#include "platform/strings.h"

namespace tests {

TempDir::TempDir() {
  static std::atomic<int> counter;
  wchar_t temp[MAX_PATH + 1];
  GetTempPathW(MAX_PATH + 1, temp);
  root_ = platform::Narrow(temp) + "unit-" + std::to_string(GetCurrentProcessId()) + "-" +
          std::to_string(counter++);
  platform::fs::RemoveAll(root_);
  if (!CreateDirectoryW(platform::Widen(root_).c_str(), nullptr)) {
    ADD_FAILURE() << platform::LastError("create " + root_).Message();
  }
}

TempDir::~TempDir() { platform::fs::RemoveAll(root_); }

std::string TempDir::Path(const std::string& name) const {
  return name.empty() ? root_ : root_ + "\\" + name;
}

std::vector<std::string> ListNames(const std::string& dir) {
  platform::fs::File listing;
  std::vector<platform::fs::Entry> entries;
  EXPECT_FALSE(platform::fs::File::Open(dir, platform::fs::Mode::kList, listing));
  EXPECT_FALSE(listing.ReadEntries(entries));
  EXPECT_FALSE(listing.Close());
  std::vector<std::string> names;
  for (const platform::fs::Entry& entry : entries) names.push_back(entry.name);
  return names;
}

std::string ReadFile(const std::string& path) {
  platform::UniqueHandle file(CreateFileW(platform::Widen(path).c_str(), GENERIC_READ,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                          OPEN_EXISTING, 0, nullptr));
  if (!file.Valid()) {
    ADD_FAILURE() << platform::LastError("open " + path).Message();
    return {};
  }
  std::string content;
  char buffer[65536];
  DWORD count = 0;
  while (::ReadFile(file.Get(), buffer, sizeof buffer, &count, nullptr) && count > 0) {
    content.append(buffer, count);
  }
  return content;
}

void WriteFile(const std::string& path, const std::string& content, DWORD disposition) {
  platform::UniqueHandle file(CreateFileW(platform::Widen(path).c_str(), GENERIC_WRITE,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, disposition,
                                          0, nullptr));
  DWORD written = 0;
  if (!file.Valid() ||
      !::WriteFile(file.Get(), content.data(), static_cast<DWORD>(content.size()), &written, nullptr)) {
    ADD_FAILURE() << platform::LastError("write " + path).Message();
  }
}

namespace {

// The Unix path of a Windows one, under Wine; "" elsewhere.
std::string UnixPath(const std::string& path) {
  using ToUnix = char*(CDECL*)(const wchar_t*);
  const auto toUnix = reinterpret_cast<ToUnix>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name"));
  if (!toUnix) return {};
  char* unix = toUnix(platform::Widen(path).c_str());
  if (!unix) return {};
  std::string result = unix;
  HeapFree(GetProcessHeap(), 0, unix);
  return result;
}

// Runs a Unix program under Wine, which starts it without waiting, until `done` holds or
// five seconds have passed.
bool RunUnix(const std::wstring& program, const std::string& arguments, auto done) {
  std::wstring commandLine = program + L" " + platform::Widen(arguments);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      nullptr, &startup, &process)) {
    return false;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  for (int i = 0; i < 500 && !done(); ++i) Sleep(10);
  return done();
}

bool Present(const std::string& path) {
  return GetFileAttributesW(platform::Widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

bool MakeLink(const std::string& link, const std::string& target, bool directory) {
  const DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE |
                      (directory ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0);
  CreateSymbolicLinkW(platform::Widen(link).c_str(), platform::Widen(target).c_str(), flags);
  // Wine 8 reports success but makes no link.
  if (Present(link)) return true;
  const std::string unixLink = UnixPath(link);
  const std::string unixTarget = UnixPath(target);
  if (unixLink.empty() || unixTarget.empty()) return false;
  return RunUnix(L"Z:\\bin\\ln", "-s \"" + unixTarget + "\" \"" + unixLink + "\"",
                 [&] { return Present(link); });
}

void RemoveLink(const std::string& link) {
  const std::string unixLink = UnixPath(link);
  if (unixLink.empty()) {
    const std::wstring wide = platform::Widen(link);
    RemoveDirectoryW(wide.c_str()) || DeleteFileW(wide.c_str());
  } else if (Present(link)) {
    RunUnix(L"Z:\\bin\\rm", "-f \"" + unixLink + "\"", [&] { return !Present(link); });
  }
}

}  // namespace tests
