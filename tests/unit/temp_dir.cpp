#include "tests/unit/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>

#include "platform/strings.h"

namespace tests {
namespace {

void RemoveTree(const std::wstring& path) {
  WIN32_FIND_DATAW entry;
  HANDLE find = FindFirstFileW((path + L"\\*").c_str(), &entry);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = entry.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring child = path + L"\\" + name;
      SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
      if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(child);
      } else {
        DeleteFileW(child.c_str());
      }
    } while (FindNextFileW(find, &entry));
    FindClose(find);
  }
  RemoveDirectoryW(path.c_str());
}

}  // namespace

TempDir::TempDir() {
  static std::atomic<int> counter;
  wchar_t temp[MAX_PATH + 1];
  GetTempPathW(MAX_PATH + 1, temp);
  root_ = platform::Narrow(temp) + "unit-" + std::to_string(GetCurrentProcessId()) + "-" +
          std::to_string(counter++);
  RemoveTree(platform::Widen(root_));
  if (!CreateDirectoryW(platform::Widen(root_).c_str(), nullptr)) {
    ADD_FAILURE() << platform::LastError("create " + root_).Message();
  }
}

TempDir::~TempDir() { RemoveTree(platform::Widen(root_)); }

std::string TempDir::Path(const std::string& name) const {
  return name.empty() ? root_ : root_ + "\\" + name;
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

}  // namespace tests
