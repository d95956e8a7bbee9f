// Files and directories of the Windows file system. Every open of a file shares it
// for reading and writing (not for deletion), so another handle may open it
// meanwhile; the locked modes share reading only.
// Error texts name the operation and the path: "open C:\x: <system message>".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "platform/win.h"

namespace platform::fs {

enum class Mode {
  kRead,                // read; the file must exist
  kCreate,              // read and write; created when missing, truncated when present
  kCreateNewWriteOnly,  // write; a new file: fails when anything is there, a link included
  kAppend,              // read and append at the end; created when missing
  kUpdate,              // read and write; the file must exist and is kept as it is
  kList,                // a directory, for ReadEntries; shared for deletion too
  kDirectoryThroughLinks,  // a directory, links followed; nobody may rename or remove it
  // Locked modes: while the file is open nobody else may write, delete or rename it.
  kCreateNewLocked,     // read, write, MoveOver; a new file: fails when anything is there
  // kReadLocked and kDirectoryLocked open the file itself, never through a link: they fail
  // for a link, also for one that the system follows all the same (Wine's Unix links).
  kReadLocked,          // read
  kDirectoryLocked,     // a directory; fails for a file too
};

// One entry of a directory: its name and its FILE_ATTRIBUTE_* bits.
struct Entry {
  std::string name;
  DWORD attributes = 0;
};

// An open file. Dropping it closes it quietly; Close reports.
class File {
 public:
  File() = default;
  File(File&& other) noexcept = default;
  File& operator=(File&& other) noexcept = default;

  static Error Open(const std::string& path, Mode mode, File& file);

  bool IsOpen() const { return handle_.Valid(); }
  const std::string& Path() const { return path_; }
  HANDLE Handle() const { return handle_.Get(); }
  // A second handle to the same open file, with the same access, sharing its position.
  Error Duplicate(File& copy) const;
  // Renames the open file (kCreateNewLocked) to `path` in one step, replacing a file
  // or link that stands there, the link itself and never what it points to; fails for
  // a directory, and while others hold the file at `path` open. Path() follows.
  Error MoveOver(const std::string& path);

  // Reads up to `capacity` bytes; `count` is 0 at the end of the file.
  Error Read(void* buffer, size_t capacity, size_t& count);
  // One write request of the system; `count` is what it wrote.
  Error Write(std::string_view bytes, size_t& count);
  // Moves the position to `offset` bytes from the start.
  Error Seek(uint64_t offset);
  // Makes the file `size` bytes long, cutting or growing it; the position stays.
  Error Resize(uint64_t size);
  // Appends the entries of an open directory, all but "." and "..", in the order in
  // which the file system lists them; on failure those read before it stay.
  Error ReadEntries(std::vector<Entry>& entries);
  // Marks the file to be deleted with its last handle, also when the process dies,
  // or takes the mark back.
  Error SetDeleteOnClose(bool remove);
  Error Close();

 private:
  UniqueHandle handle_;
  std::string path_;
};

// Moves everything from `from` (anything with Read like File's) to its end into
// `to`, through `buffer`: read a piece, write all of it, repeat. `count` receives
// the number of bytes moved.
template <class Reader>
Error Pump(Reader& from, File& to, std::vector<char>& buffer, uint64_t* count = nullptr) {
  if (count) *count = 0;
  for (;;) {
    size_t read = 0;
    if (Error error = from.Read(buffer.data(), buffer.size(), read)) return error;
    if (read == 0) return {};
    size_t written = 0;
    if (Error error = to.Write({buffer.data(), read}, written)) return error;
    if (count) *count += read;
  }
}

// Whether the two open files hold the same bytes, each read from its start.
Error SameContent(File& a, File& b, bool& same);

// The FILE_ATTRIBUTE_* bits of path; a link's own, not its target's.
Error ReadAttributes(const std::string& path, DWORD& attributes);

// Sets or clears the read-only attribute of path and keeps its other attributes.
Error SetReadOnly(const std::string& path, bool readOnly);

// Removes path with everything below it. A missing path (or parent) counts as
// removed; a read-only file or directory loses that attribute first; a link
// (symbolic link, junction) at path or below it is removed itself, never followed, or
// where the system cannot do that (Wine's Unix link to a directory) stays and fails,
// naming it. A directory is held while its entries go, so that it can be neither
// renamed nor replaced meanwhile; its entries are removed past failures, then the
// directory. When path is a directory, its entry named `last` (letter case aside)
// goes after all others, and stays when one of them fails. The result is the first
// failure.
Error RemoveAll(const std::string& path, std::string_view last = {});

// Opens the directory path, links followed, and holds it (kDirectoryThroughLinks).
// `resolved` receives the path with every link resolved, in DOS form where it has one
// (C:\..., \\server\share\...), or path itself where no link leads there (the two may
// differ in short names and letter case): a path below it leads where it led at the
// open, whatever happens to links meanwhile.
Error HoldResolved(const std::string& path, File& directory, std::string& resolved);

// Creates the one directory path; its parent must exist, and an existing path fails.
Error MakeDirectory(const std::string& path);

// A free name for a temporary file beside path: path with a random suffix.
std::string TemporaryPathBeside(const std::string& path);

// Creates the new file path and holds it open (kCreateNewLocked): made under a temporary
// name beside it, then moved over whatever file or link stands at path, which goes
// itself, never followed, and so does a link planted there meanwhile.
Error CreateNew(const std::string& path, File& file);

// Creates the new file path for writing (kCreateNewWriteOnly), in one step when nothing
// stands there. A file or link that stands there is removed itself, never followed (a
// link's target and a hard link's other names keep their data), and the creation is
// tried once more, again as a new file: a link planted meanwhile makes it fail. A
// directory at path fails with the creation's error.
Error CreateReplacing(const std::string& path, File& file);

// Makes path a real directory and holds it in `directory` (kDirectoryLocked): a link
// standing at path is removed as RemoveAll removes it, and the directory is created
// when missing. Fails when something else stands there or a link came back meanwhile.
Error MakeRealDirectory(const std::string& path, File& directory);

// Creates the directory path with every missing parent; an existing directory is
// success, a file at path or at a parent a failure. Parents made before a failure stay.
Error MakeDirectories(const std::string& path);

}  // namespace platform::fs
