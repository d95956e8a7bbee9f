/*
 * Wraps Win32 calls for error texts, the program's path and environment variables, giving the
 * results as UTF-8.
 */
#include "platform/win.h"

#include "platform/strings.h"

namespace platform {

std::string SystemMessage(DWORD code) {
  wchar_t* buffer = nullptr;
  // The system allocates the buffer, hence LocalFree below. Inserts are ignored because no
  // arguments are passed for them.
  DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text(buffer ? buffer : L"", length);
  if (buffer) LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) {
    text.pop_back();
  }
  // Also covers a failed lookup, which leaves the text empty: the caller still gets the number.
  if (text.empty()) return "error " + std::to_string(code);
  return Narrow(text);
}

Error ErrorFromCode(DWORD code, std::string_view context) {
  std::string message = SystemMessage(code);
  if (context.empty()) return Error::Of(std::move(message));
  return Error::Of(std::string(context) + ": " + message);
}

std::string ExecutablePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    // A truncated path fills the buffer and returns its full size, so only a smaller length is
    // complete; otherwise 260 grows to 520 and so on.
    if (length < path.size()) {
      path.resize(length);
      return Narrow(path);
    }
    path.resize(path.size() * 2);
  }
}

std::string EnvironmentVariable(std::string_view name) {
  const std::wstring wide = Widen(name);
  DWORD size = GetEnvironmentVariableW(wide.c_str(), nullptr, 0);
  if (size == 0) return {};
  std::wstring value(size, L'\0');
  // The first call's size counts the terminator, the second call's result does not, so this drops
  // it.
  value.resize(GetEnvironmentVariableW(wide.c_str(), value.data(), size));
  return Narrow(value);
}

Error LastError(std::string_view context) { return ErrorFromCode(GetLastError(), context); }

}  // namespace platform
