/*
 * Resolves a path through the system and returns it cleaned, as UTF-8.
 */
#include "platform/path.h"
#include "platform/strings.h"
#include "platform/win.h"

namespace platform::path {

Error Absolute(std::string_view path, std::string& absolute) {
  // An empty path is passed on as it is, because Clean would turn it into ".".
  const std::wstring wide = Widen(path.empty() ? std::string() : Clean(path));
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = GetFullPathNameW(wide.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(),
                                    nullptr);
    if (length == 0) return LastError("GetFullPathName " + std::string(path));
    // On success the length excludes the terminator; otherwise it is the size needed, and the call
    // is repeated.
    if (length < buffer.size()) {
      buffer.resize(length);
      break;
    }
    buffer.resize(length);
  }
  absolute = Clean(Narrow(buffer));
  return {};
}

}  // namespace platform::path
