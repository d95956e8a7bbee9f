// UTF-8 inside the programs, UTF-16 only at the Win32 call.
#pragma once

#include <string>
#include <string_view>

namespace platform {

std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view utf16);

// Each character replaced by its lower-case form under the Unicode simple case
// mapping; nothing else changes.
std::string ToLower(std::string_view utf8);

}  // namespace platform
