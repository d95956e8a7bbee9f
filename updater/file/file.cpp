#include "updater/file/file.h"

#include <cstdint>
#include <vector>

#include "platform/fs.h"

namespace file {
namespace {

namespace fs = platform::fs;
using platform::Error;

constexpr size_t kBufferSize = 256 * 1024;

// Fails as the system does for a dst that may not be written: a read-only file, a
// running program's file.
Error CheckWritable(const std::string& dst) {
  fs::File dstFile;
  if (Error error = fs::File::Open(dst, fs::Mode::kUpdate, dstFile)) return error;
  platform::RaiseIf(dstFile.Close());
  return {};
}

// Moves the complete temporary file over dst in one step. Windows refuses that while
// others hold dst open (Wine even when they share its deletion); the bytes are then
// written into dst through a handle of our own, which keeps dst's identity.
Error PutInPlace(fs::File& temporary, const std::string& dst, bool replacing, uint64_t size,
                 std::vector<char>& buffer) {
  if (Error error = temporary.SetDeleteOnClose(false)) return error;
  const Error moved = temporary.MoveOver(dst);
  if (!moved) return {};
  if (Error error = temporary.SetDeleteOnClose(true)) return error;
  fs::File dstFile;
  // The open fails as CheckWritable's did for a dst that became read-only or running.
  if (!replacing || fs::File::Open(dst, fs::Mode::kUpdate, dstFile)) return moved;
  return platform::WithClose(
      [&]() -> Error {
        if (Error error = temporary.Seek(0)) return error;
        // Growing dst first lets a full disk fail before dst's content changes.
        if (Error error = dstFile.Resize(size)) return error;
        return fs::Pump(temporary, dstFile, buffer);
      },
      [&] { return dstFile.Close(); });
}

// Copy once the source is open: the bytes go to a temporary file beside dst, which
// then takes dst's place, so that dst is at every moment the old file or the new one.
Error CopyInto(fs::File& source, const std::string& dst) {
  const bool replacing = Exists(dst);
  if (replacing) {
    if (Error error = CheckWritable(dst)) return error;
  }
  fs::File temporary;
  if (Error error = fs::File::Open(fs::TemporaryPathBeside(dst), fs::Mode::kCreateNewLocked, temporary)) {
    return error;
  }
  return platform::WithClose(
      [&]() -> Error {
        // Until it has taken dst's place, the system removes it with its handle, also
        // when the process dies.
        if (Error error = temporary.SetDeleteOnClose(true)) return error;
        std::vector<char> buffer(kBufferSize);
        uint64_t size = 0;
        if (Error error = fs::Pump(source, temporary, buffer, &size)) return error;
        if (Error error = PutInPlace(temporary, dst, replacing, size, buffer)) return error;
        DWORD attributes = 0;
        if (Error error = fs::ReadAttributes(source.Path(), attributes)) return error;
        // Failing here still lets the copy succeed.
        fs::SetReadOnly(dst, (attributes & FILE_ATTRIBUTE_READONLY) != 0);
        return {};
      },
      [&] { return temporary.Close(); });
}

}  // namespace

Error Copy(const std::string& source, const std::string& dst) {
  fs::File sourceFile;
  if (Error error = fs::File::Open(source, fs::Mode::kRead, sourceFile)) return error;
  // dst is closed inside, before source: a failing close of source replaces any other.
  return platform::WithClose([&] { return CopyInto(sourceFile, dst); },
                             [&] { return sourceFile.Close(); });
}

bool Exists(const std::string& fileOrDir) {
  DWORD attributes = 0;
  return !fs::ReadAttributes(fileOrDir, attributes);
}

}  // namespace file
