#include "updater/archive/entry_target.h"

#include "platform/path.h"

namespace archive {
namespace {

using platform::Error;
namespace path = platform::path;

// True when `target`, a joined and cleaned path, is `root` (a cleaned path) itself or
// lies below it.
bool Contains(std::string_view root, std::string_view target) {
  if (!target.starts_with(root)) return false;
  if (target.size() == root.size() || path::IsSeparator(root.back())) return true;
  return path::IsSeparator(target[root.size()]);
}

bool HasDeviceElement(std::string_view name) {
  while (!name.empty()) {
    size_t end = 0;
    while (end < name.size() && !path::IsSeparator(name[end])) ++end;
    if (path::IsDeviceName(name.substr(0, end))) return true;
    name.remove_prefix(end < name.size() ? end + 1 : end);
  }
  return false;
}

// The name as failure texts show it: control bytes as \xNN, so that a log line stays one
// printable line.
std::string Printable(std::string_view name) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string printable;
  for (char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) {
      printable += "\\x";
      printable += kHex[byte >> 4];
      printable += kHex[byte & 0xf];
    } else {
      printable += c;
    }
  }
  return printable;
}

Error Refused(std::string_view name, std::string_view why) {
  return Error::Of("zip entry \"" + Printable(name) + "\" " + std::string(why));
}

}  // namespace

Error EntryTarget(std::string_view name, const std::string& dstDir, const std::string& root,
                  std::string& target) {
  if (name.find('\0') != std::string_view::npos) return Refused(name, "holds a NUL byte");
  if (HasDeviceElement(name)) return Refused(name, "names a device");
  target = path::Join(dstDir, name);
  if (!Contains(root, target)) return Refused(name, "leads outside the target directory");
  return {};
}

}  // namespace archive
