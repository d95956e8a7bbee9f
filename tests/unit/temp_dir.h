// Test fixtures on the real file system.
#pragma once

#include <string>
#include <vector>

#include "platform/win.h"

namespace tests {

// A fresh directory under the temporary folder, removed with its contents at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The directory itself for "", else the name joined to it with a backslash.
  std::string Path(const std::string& name = "") const;

 private:
  std::string root_;
};

// The names in dir, in the order in which the file system lists them.
std::vector<std::string> ListNames(const std::string& dir);

std::string ReadFile(const std::string& path);
// Writes content from the start of the file, opened with the given disposition.
void WriteFile(const std::string& path, const std::string& content,
               DWORD disposition = CREATE_ALWAYS);

// Makes `link` a symbolic link to `target`, a folder when `directory`: the system's own
// where it makes them, else under Wine a Unix one, which Wine follows. False when
// neither can be made.
bool MakeLink(const std::string& link, const std::string& target, bool directory);

// Removes a link that MakeLink made, whatever the system under test left of it.
void RemoveLink(const std::string& link);

}  // namespace tests
