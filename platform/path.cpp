/*
 * Splits a Windows path into a volume name and the elements behind it, and rebuilds it in one
 * normal form. VolumeNameLength decides where the volume ends; Clean and Dir work on the rest
 * separately, so ".." cannot remove a server or share name. Join and Dir both finish through
 * Clean. The device name test stands apart and looks at a single element. All of it works on the
 * text alone and keeps no state between calls.
 */
#include "platform/path.h"

#include <array>
#include <vector>

namespace platform::path {

namespace {

bool IsDriveLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The end of the element that starts at `start`: the next separator or the end.
size_t ElementEnd(std::string_view path, size_t start) {
  while (start < path.size() && !IsSeparator(path[start])) ++start;
  return start;
}

// The end of "server\share" at `start`, or 0 when either name is missing.
size_t ServerShareEnd(std::string_view path, size_t start) {
  const size_t server_end = ElementEnd(path, start);
  // Requires a non-empty name on both sides of one separator. For "a\" the server ends at 1, and 2
  // >= 2 gives 0.
  if (server_end == start || server_end + 1 >= path.size() || IsSeparator(path[server_end + 1])) {
    return 0;
  }
  return ElementEnd(path, server_end + 1);
}

// Whether text equals `upper`, an upper-case ASCII text, in any letter case.
bool EqualsIgnoringCase(std::string_view text, std::string_view upper) {
  if (text.size() != upper.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Folds a to z only; other bytes, UTF-8 ones included, must match exactly.
    if ((c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c) != upper[i]) return false;
  }
  return true;
}

}  // namespace

size_t VolumeNameLength(std::string_view path) {
  if (path.size() >= 2 && path[1] == ':' && IsDriveLetter(path[0])) return 2;
  if (path.size() < 3 || !IsSeparator(path[0]) || !IsSeparator(path[1])) return 0;
  // \\?\ and \\.\ name a device: a drive (\\?\C:), a volume, or UNC\server\share.
  if (path.size() >= 4 && (path[2] == '?' || path[2] == '.') && IsSeparator(path[3])) {
    const size_t device_end = ElementEnd(path, 4);
    // The prefix alone: its separator is the root.
    if (device_end == 4) return 3;
    // "\\?\UNC\srv\share" gives 17. When the server or share is missing, the volume stops after
    // "UNC", at 7.
    if (EqualsIgnoringCase(path.substr(4, device_end - 4), "UNC") && device_end < path.size()) {
      if (const size_t share_end = ServerShareEnd(path, device_end + 1)) return share_end;
    }
    return device_end;
  }
  // \\server\share
  if (IsSeparator(path[2]) || path[2] == '.') return 0;
  // In "\\srv\share\dir" the server ends at 5 and the share at 11, so the length is 11.
  return ServerShareEnd(path, 2);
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

  // Views into the caller's path; nothing is copied until the result is built.
  std::vector<std::string_view> elements;
  size_t start = 0;
  // The bound includes rest.size(), so an empty rest or a trailing separator gives one last empty
  // element, which is dropped.
  while (start <= rest.size()) {
    size_t end = start;
    while (end < rest.size() && !IsSeparator(rest[end])) ++end;
    std::string_view element = rest.substr(start, end - start);
    if (element.empty() || element == ".") {
      // dropped
    } else if (element == "..") {
      // A ".." that is already kept cannot be cancelled by another. Unrooted "a\..\..\b" becomes
      // "..\b", while rooted "\a\..\..\b" becomes "\b".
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
  // A bare drive such as "C:", or "C:a\..", becomes "C:.", the current directory of that drive.
  if (!rooted && out == volume) out += '.';
  return out;
}

std::string Join(std::string_view first, std::string_view second) {
  if (first.empty() && second.empty()) return "";
  if (first.empty()) return Clean(second);
  if (second.empty()) return Clean(first);
  // The separator is added unconditionally, since Clean folds doubled ones. It also roots a bare
  // drive: "C:" and "a" give "C:\a".
  std::string joined(first);
  joined += '\\';
  joined += second;
  return Clean(joined);
}

std::string Dir(std::string_view path) {
  const size_t volume_length = VolumeNameLength(path);
  size_t i = path.size();
  while (i > volume_length && !IsSeparator(path[i - 1])) --i;
  // The slice keeps its last separator, so a root survives cleaning. For "C:\a\b" the scan stops
  // at 5, and "\a\" cleans to "\a".
  std::string dir = Clean(path.substr(volume_length, i - volume_length));
  // A share name alone is the share's root.
  if (dir == "." && volume_length > 2) return std::string(path.substr(0, volume_length));
  return std::string(path.substr(0, volume_length)) + dir;
}

bool IsDeviceName(std::string_view name) {
  // Cuts at the first dot, so "aux.tar.gz" is tested as "aux"; without a dot the whole name is
  // taken.
  std::string_view base = name.substr(0, name.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  for (std::string_view device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
    if (EqualsIgnoringCase(base, device)) return true;
  }
  const std::string_view stem = base.substr(0, 3);
  if (base.size() < 4 || !(EqualsIgnoringCase(stem, "COM") || EqualsIgnoringCase(stem, "LPT"))) {
    return false;
  }
  // The rest must be exactly one digit: "COM10" leaves "10" and is no device. A superscript digit
  // takes two bytes, hence the separate comparison.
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
