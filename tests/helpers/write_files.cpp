// The floor for the extraction benchmark: makes the folders and files of a manifest
// with the system calls of an extraction and nothing else (no archive, no inflate, no
// checksum). The manifest's lines are "dir <name>" and "file <size> <name>", names
// relative to the target with '/' between elements; a file's bytes are the next <size>
// bytes of the content file, read in pieces of 1 MiB. Reports like extract:
//   seconds <time from the target's creation to the last file's close>
//   peak_working_set <bytes>
//   error: <text>   (on a failure)
// Usage: write_files <manifest> <content> <target>, the target not yet there.
// Exits 0 on success, 1 on a failure, 2 on bad usage.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/command_line.h"
#include "platform/error.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "platform/strings.h"
#include "platform/win.h"
#include "tests/helpers/report.h"

namespace {

using platform::Error;
namespace fs = platform::fs;

struct Item {
  bool is_directory = false;
  uint64_t size = 0;
  std::string name;
};

Error ReadExactly(fs::File& file, char* buffer, size_t size) {
  while (size > 0) {
    size_t count = 0;
    if (Error error = file.Read(buffer, size, count)) return error;
    if (count == 0) return Error::Of("the content file is shorter than the manifest says");
    buffer += count;
    size -= count;
  }
  return {};
}

Error ReadManifest(const std::string& path, std::vector<Item>& items) {
  fs::File file;
  if (Error error = fs::File::Open(path, fs::Mode::kRead, file)) return error;
  std::string text;
  char buffer[65536];
  for (size_t count = 1; count > 0;) {
    if (Error error = file.Read(buffer, sizeof buffer, count)) return error;
    text.append(buffer, count);
  }
  if (Error error = file.Close()) return error;

  for (size_t start = 0; start < text.size();) {
    size_t end = std::min(text.find('\n', start), text.size());
    std::string line = text.substr(start, end - start);
    start = end + 1;
    Item item;
    if (line.starts_with("dir ")) {
      item.is_directory = true;
      item.name = line.substr(4);
    } else if (line.starts_with("file ") && line.find(' ', 5) != std::string::npos) {
      size_t blank = line.find(' ', 5);
      item.size = std::stoull(line.substr(5, blank - 5));
      item.name = line.substr(blank + 1);
    } else {
      return Error::Of("bad manifest line: " + line);
    }
    items.push_back(std::move(item));
  }
  return {};
}

Error MakeDirectory(const std::string& path) {
  if (!CreateDirectoryW(platform::Widen(path).c_str(), nullptr)) {
    return platform::LastError("mkdir " + path);
  }
  return {};
}

Error WriteFiles(const std::vector<Item>& items, fs::File& content, const std::string& target) {
  std::vector<char> buffer(size_t{1} << 20);
  if (Error error = MakeDirectory(target)) return error;
  for (const Item& item : items) {
    const std::string path = platform::path::Join(target, item.name);
    if (item.is_directory) {
      if (Error error = MakeDirectory(path)) return error;
      continue;
    }
    fs::File file;
    if (Error error = fs::File::Open(path, fs::Mode::kCreate, file)) return error;
    for (uint64_t left = item.size; left > 0;) {
      size_t piece = static_cast<size_t>(std::min<uint64_t>(left, buffer.size()));
      if (Error error = ReadExactly(content, buffer.data(), piece)) return error;
      size_t written = 0;
      if (Error error = file.Write({buffer.data(), piece}, written)) return error;
      left -= piece;
    }
    if (Error error = file.Close()) return error;
  }
  return {};
}

}  // namespace

int main() {
  const std::vector<std::string> arguments = platform::command_line::ProcessArguments();
  if (arguments.size() != 4) {
    std::fprintf(stderr, "usage: write_files <manifest> <content> <target>\n");
    return 2;
  }
  std::vector<Item> items;
  fs::File content;
  Error failure = ReadManifest(arguments[1], items);
  if (!failure) failure = fs::File::Open(arguments[2], fs::Mode::kRead, content);

  LARGE_INTEGER frequency, start, end;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  if (!failure) failure = WriteFiles(items, content, arguments[3]);
  QueryPerformanceCounter(&end);

  return tests::Report(static_cast<double>(end.QuadPart - start.QuadPart) /
                          static_cast<double>(frequency.QuadPart),
                      failure);
}
