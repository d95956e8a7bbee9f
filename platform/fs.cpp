#include "platform/fs.h"

#include "platform/strings.h"

namespace platform::fs {
namespace {

constexpr char kClosed[] = "file already closed";

Error ClosedError(std::string_view operation, const std::string& path) {
  return Error::Of(std::string(operation) + " " + path + ": " + kClosed);
}

}  // namespace

Error File::Open(const std::string& path, Mode mode, File& file) {
  DWORD access = 0;
  DWORD disposition = 0;
  switch (mode) {
    case Mode::kRead:
      access = GENERIC_READ;
      disposition = OPEN_EXISTING;
      break;
    case Mode::kCreate:
      access = GENERIC_READ | GENERIC_WRITE;
      disposition = CREATE_ALWAYS;
      break;
    case Mode::kCreateWriteOnly:
      access = GENERIC_WRITE;
      disposition = CREATE_ALWAYS;
      break;
    case Mode::kAppend:
      // Append access alone: every write lands at the end of the file.
      access = GENERIC_READ | FILE_APPEND_DATA;
      disposition = OPEN_ALWAYS;
      break;
  }
  HANDLE handle = CreateFileW(Widen(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return LastError("open " + path);
  file.handle_ = UniqueHandle(handle);
  file.path_ = path;
  return {};
}

Error File::Read(void* buffer, size_t capacity, size_t& count) {
  count = 0;
  if (!IsOpen()) return ClosedError("read", path_);
  DWORD read = 0;
  const DWORD request = capacity > MAXDWORD ? MAXDWORD : static_cast<DWORD>(capacity);
  if (!ReadFile(handle_.Get(), buffer, request, &read, nullptr)) {
    DWORD code = GetLastError();
    if (code == ERROR_BROKEN_PIPE) return {};  // the writing end is closed: end of data
    return ErrorFromCode(code, "read " + path_);
  }
  count = read;
  return {};
}

Error File::Write(std::string_view bytes, size_t& count) {
  count = 0;
  if (!IsOpen()) return ClosedError("write", path_);
  DWORD written = 0;
  const DWORD request = bytes.size() > MAXDWORD ? MAXDWORD : static_cast<DWORD>(bytes.size());
  if (!WriteFile(handle_.Get(), bytes.data(), request, &written, nullptr)) {
    count = written;
    return LastError("write " + path_);
  }
  count = written;
  if (written < bytes.size()) return Error::Of("write " + path_ + ": short write");
  return {};
}

Error File::Close() {
  if (!IsOpen()) return ClosedError("close", path_);
  return handle_.Close("close " + path_);
}

}  // namespace platform::fs
