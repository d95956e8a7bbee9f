#include "platform/path.h"

#include <array>
#include <vector>

namespace platform::path {

size_t VolumeNameLength(std::string_view path) {
  if (path.size() >= 2 && path[1] == ':' &&
      ((path[0] >= 'a' && path[0] <= 'z') || (path[0] >= 'A' && path[0] <= 'Z'))) {
    return 2;
  }
  // \\server\share: two separators, a server name, a separator, a share name.
  if (path.size() < 5 || !IsSeparator(path[0]) || !IsSeparator(path[1]) || IsSeparator(path[2]) ||
      path[2] == '.') {
    return 0;
  }
  size_t server_end = 3;
  while (server_end < path.size() && !IsSeparator(path[server_end])) ++server_end;
  if (server_end + 1 >= path.size() || IsSeparator(path[server_end + 1])) return 0;
  size_t share_end = server_end + 1;
  while (share_end < path.size() && !IsSeparator(path[share_end])) ++share_end;
  return share_end;
}

std::string Clean(std::string_view path) {
  const size_t volume_length = VolumeNameLength(path);
  std::string volume(path.substr(0, volume_length));
  for (char& c : volume) {
    if (c == '/') c = '\\';
  }
  std::string_view rest = path.substr(volume_length);
  // A UNC volume is always rooted.
  const bool rooted = (!rest.empty() && IsSeparator(rest[0])) || volume_length > 2;

  std::vector<std::string_view> elements;
  size_t start = 0;
  while (start <= rest.size()) {
    size_t end = start;
    while (end < rest.size() && !IsSeparator(rest[end])) ++end;
    std::string_view element = rest.substr(start, end - start);
    if (element.empty() || element == ".") {
      // dropped
    } else if (element == "..") {
      if (!elements.empty() && elements.back() != "..") {
        elements.pop_back();
      } else if (!rooted) {
        elements.push_back(element);
      }
    } else {
      elements.push_back(element);
    }
    start = end + 1;
  }

  std::string out = volume;
  if (rooted) out += '\\';
  for (size_t i = 0; i < elements.size(); ++i) {
    if (i > 0) out += '\\';
    out += elements[i];
  }
  if (out.empty()) return ".";
  if (!rooted && out == volume) out += '.';
  return out;
}

std::string Join(std::string_view first, std::string_view second) {
  if (first.empty() && second.empty()) return "";
  if (first.empty()) return Clean(second);
  if (second.empty()) return Clean(first);
  std::string joined(first);
  joined += '\\';
  joined += second;
  return Clean(joined);
}

std::string Dir(std::string_view path) {
  const size_t volume_length = VolumeNameLength(path);
  size_t i = path.size();
  while (i > volume_length && !IsSeparator(path[i - 1])) --i;
  std::string dir = Clean(path.substr(volume_length, i - volume_length));
  // A share name alone is the share's root.
  if (dir == "." && volume_length > 2) return std::string(path.substr(0, volume_length));
  return std::string(path.substr(0, volume_length)) + dir;
}

bool IsDeviceName(std::string_view name) {
  std::string_view base = name.substr(0, name.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  auto folded = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
  auto equals = [&](std::string_view text, std::string_view upper) {
    if (text.size() != upper.size()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
      if (folded(text[i]) != upper[i]) return false;
    }
    return true;
  };
  for (std::string_view device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
    if (equals(base, device)) return true;
  }
  if (base.size() < 4 || !(equals(base.substr(0, 3), "COM") || equals(base.substr(0, 3), "LPT"))) {
    return false;
  }
  const std::string_view digit = base.substr(3);
  if (digit.size() == 1) return digit[0] >= '0' && digit[0] <= '9';
  // Superscript one, two and three in UTF-8.
  const std::array<std::string_view, 3> superscripts = {"\xC2\xB9", "\xC2\xB2", "\xC2\xB3"};
  for (std::string_view superscript : superscripts) {
    if (digit == superscript) return true;
  }
  return false;
}

}  // namespace platform::path
