// Files of the Windows file system. Every open shares the file for reading and
// writing (not for deletion), so another handle may open it meanwhile. Error texts
// name the operation and the path: "open C:\x: <system message>".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "platform/win.h"

namespace platform::fs {

enum class Mode {
  kRead,             // read; the file must exist
  kCreate,           // read and write; created when missing, truncated when present
  kCreateWriteOnly,  // write; created when missing, truncated when present
  kAppend,           // read and append at the end; created when missing
};

// An open file. Dropping it closes it quietly; Close reports.
class File {
 public:
  File() = default;
  File(File&& other) noexcept = default;
  File& operator=(File&& other) noexcept = default;

  static Error Open(const std::string& path, Mode mode, File& file);

  bool IsOpen() const { return handle_.Valid(); }
  const std::string& Path() const { return path_; }
  HANDLE Handle() const { return handle_.Get(); }

  // Reads up to `capacity` bytes; `count` is 0 at the end of the file.
  Error Read(void* buffer, size_t capacity, size_t& count);
  // One write request of the system; `count` is what it wrote.
  Error Write(std::string_view bytes, size_t& count);
  Error Close();

 private:
  UniqueHandle handle_;
  std::string path_;
};

}  // namespace platform::fs
