#include "platform/win.h"

#include "platform/strings.h"

namespace platform {

std::string SystemMessage(DWORD code) {
  wchar_t* buffer = nullptr;
  DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text(buffer ? buffer : L"", length);
  if (buffer) LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) {
    text.pop_back();
  }
  if (text.empty()) return "error " + std::to_string(code);
  return Narrow(text);
}

Error ErrorFromCode(DWORD code, std::string_view context) {
  std::string message = SystemMessage(code);
  if (context.empty()) return Error::Of(std::move(message));
  return Error::Of(std::string(context) + ": " + message);
}

Error LastError(std::string_view context) { return ErrorFromCode(GetLastError(), context); }

}  // namespace platform
