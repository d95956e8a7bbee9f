#include "tests/unit/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>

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

}  // namespace tests
