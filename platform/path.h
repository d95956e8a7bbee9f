// Windows paths as UTF-8 text: volume names, cleaning, joining, directory part.
// All but Absolute are pure text operations and build on any host.
#pragma once

#include <string>
#include <string_view>

#include "platform/error.h"

namespace platform::path {

inline bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Length of the leading volume name: "C:", "\\server\share", or a device path's
// prefix with its device: "\\?\C:", "\\.\C:", "\\?\UNC\server\share",
// "\\?\Volume{...}"; 0 when none.
size_t VolumeNameLength(std::string_view path);

// The shortest equivalent path: '/' becomes '\', doubled separators become one,
// '.' elements go, '..' removes the element before it (above a root it is dropped),
// and no separator trails except at a root. The empty path cleans to ".".
std::string Clean(std::string_view path);

// The non-empty elements joined with '\' and cleaned; "" when all are empty.
std::string Join(std::string_view first, std::string_view second);

// Everything before the last separator, cleaned, with the volume name in front;
// "." (behind the volume name) when there is no separator.
std::string Dir(std::string_view path);

// True when Windows maps the path element `name` to a device rather than a file:
// CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM0-9 and LPT0-9 (also with the superscript
// digits 1 to 3), in any letter case, alone or before a '.' (aux.txt), trailing
// blanks ignored (nul .txt).
bool IsDeviceName(std::string_view name);

// The absolute, cleaned form of path, resolved against the working directory by
// the system; the path need not exist. A non-empty path is cleaned before the system
// sees it too, since Windows takes ".." in a \\?\ path up past its drive.
Error Absolute(std::string_view path, std::string& absolute);

}  // namespace platform::path
