/*
 * Converts text between UTF-8 and UTF-16, and lower-cases UTF-8 by a round trip through UTF-16.
 */
#include "platform/strings.h"

#include "platform/win.h"

namespace platform {

std::wstring Widen(std::string_view utf8) {
  // The API rejects a length of zero, so empty text is answered here.
  if (utf8.empty()) return {};
  // The first call only measures. Because the input length is explicit, no terminator is counted
  // or written.
  int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), length);
  return out;
}

std::string Narrow(std::wstring_view utf16) {
  if (utf16.empty()) return {};
  int length = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr,
                                   0, nullptr, nullptr);
  std::string out(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), out.data(), length,
                      nullptr, nullptr);
  return out;
}

std::string ToLower(std::string_view utf8) {
  std::wstring wide = Widen(utf8);
  if (wide.empty()) return {};
  // Simple case mapping keeps the number of UTF-16 units, so a buffer of the input's size is
  // enough.
  std::wstring lower(wide.size(), L'\0');
  int length = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, wide.data(),
                             static_cast<int>(wide.size()), lower.data(),
                             static_cast<int>(lower.size()), nullptr, nullptr, 0);
  lower.resize(static_cast<size_t>(length));
  return Narrow(lower);
}

}  // namespace platform
