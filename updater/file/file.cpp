#include "updater/file/file.h"

#include <cstdint>
#include <vector>

#include "platform/fs.h"

namespace file {
namespace {

namespace fs = platform::fs;
using platform::Error;

constexpr size_t kBufferSize = 256 * 1024;

// Replaces the content of dst by the bytes of source. Unless dst is new, they go to
// a temporary file beside dst first, so that dst changes only once the source has
// been read whole; they are then written into dst through its open handle, which
// keeps dst's identity and works while others hold dst open.
Error ReplaceContent(fs::File& source, fs::File& dst) {
  std::vector<char> buffer(kBufferSize);
  uint64_t size = 0;
  // Nothing to spare: the caller removes a new dst after a failure.
  if (dst.Created()) return fs::Pump(source, dst, buffer);
  fs::File temporary;
  if (Error error =
          fs::File::Open(fs::TemporaryPathBeside(dst.Path()), fs::Mode::kTemporary, temporary)) {
    return error;
  }
  return platform::WithClose(
      [&]() -> Error {
        if (Error error = fs::Pump(source, temporary, buffer, &size)) return error;
        if (Error error = temporary.Seek(0)) return error;
        // Growing dst first lets a full disk fail before dst's content changes.
        if (Error error = dst.Resize(size)) return error;
        return fs::Pump(temporary, dst, buffer);
      },
      [&] { return temporary.Close(); });
}

// Copy once the source is open.
Error CopyInto(fs::File& source, const std::string& dst) {
  fs::File dstFile;
  // Opening for writing fails for a read-only file and a running program's file.
  if (Error error = fs::File::Open(dst, fs::Mode::kUpdate, dstFile)) return error;
  bool discard = false;
  Error result = platform::WithClose(
      [&]() -> Error {
        if (Error error = ReplaceContent(source, dstFile)) {
          discard = dstFile.Created();
          return error;
        }
        DWORD attributes = 0;
        if (Error error = fs::ReadAttributes(source.Path(), attributes)) return error;
        // Failing here still lets the copy succeed.
        fs::SetReadOnly(dst, (attributes & FILE_ATTRIBUTE_READONLY) != 0);
        return {};
      },
      [&] { return dstFile.Close(); });
  // A dst that this copy created does not outlive the copy's failure.
  if (discard) fs::RemoveAll(dst);
  return result;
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
