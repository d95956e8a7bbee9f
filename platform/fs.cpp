#include "platform/fs.h"

#include <algorithm>
#include <cstdio>
#include <random>
#include <utility>

#include "platform/path.h"
#include "platform/strings.h"

namespace platform::fs {
namespace {

constexpr char kClosed[] = "file already closed";

Error ClosedError(std::string_view operation, const std::string& path) {
  return Error::Of(std::string(operation) + " " + path + ": " + kClosed);
}

bool IsMissing(DWORD code) { return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND; }

// The attributes that SetFileAttributesW takes, of those given.
DWORD Settable(DWORD attributes) {
  constexpr DWORD kSettable = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN |
                              FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | FILE_ATTRIBUTE_OFFLINE |
                              FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM |
                              FILE_ATTRIBUTE_TEMPORARY;
  attributes &= kSettable;
  return attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
}

// A directory itself, not a link to one (a junction or a directory symbolic link).
bool IsRealDirectory(DWORD attributes) {
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// Deletes one file, empty directory or link, read-only or not; a missing one counts
// as deleted. A failed deletion leaves the attributes as they were.
Error RemoveOne(const std::string& path, DWORD attributes) {
  const std::wstring wide = Widen(path);
  // SetFileAttributesW follows links, so a link's own read-only bit stays.
  const bool clear =
      (attributes & FILE_ATTRIBUTE_READONLY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
  if (clear) SetFileAttributesW(wide.c_str(), Settable(attributes & ~FILE_ATTRIBUTE_READONLY));
  // Both calls remove a link itself, not its target.
  const BOOL removed = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryW(wide.c_str())
                                                               : DeleteFileW(wide.c_str());
  if (removed) return {};
  const DWORD code = GetLastError();
  if (IsMissing(code)) return {};
  if (clear) SetFileAttributesW(wide.c_str(), Settable(attributes));
  return ErrorFromCode(code, "remove " + path);
}

// Marks the open file to be deleted with its last handle, or takes the mark back.
bool MarkDeleted(HANDLE handle, bool remove) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = remove;
  return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition);
}

// Deletes the file or link at path itself, through one handle, so that what is looked at
// is what goes; a real directory stays and fails.
Error RemoveNonDirectory(const std::string& path) {
  const std::string context = "remove " + path;
  UniqueHandle handle(CreateFileW(Widen(path).c_str(), DELETE | FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING,
                                  FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                                  nullptr));
  if (!handle.Valid()) return LastError(context);
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle.Get(), &info)) return LastError(context);
  if (IsRealDirectory(info.dwFileAttributes)) return Error::Of(context + ": a directory");
  if (!MarkDeleted(handle.Get(), true)) return LastError(context);
  return handle.Close(context);
}

Error RemoveTree(const std::string& path, DWORD attributes) {
  if (!IsRealDirectory(attributes)) return RemoveOne(path, attributes);
  File listing;
  if (Error error = File::Open(path, Mode::kList, listing)) {
    // Gone meanwhile, or empty though not listable: nothing is left below it.
    return RemoveOne(path, attributes) ? error : Error();
  }
  std::vector<Entry> entries;
  Error first = listing.ReadEntries(entries);
  Error closed = listing.Close();
  if (!first) first = closed;
  for (const Entry& entry : entries) {
    Error error = RemoveTree(path::Join(path, entry.name), entry.attributes);
    if (!first) first = error;
  }
  Error removed = RemoveOne(path, attributes);
  return first ? first : removed;
}

// What the locked modes promise of the file that was opened: no link, and for
// kDirectoryLocked a directory.
Error CheckLocked(HANDLE handle, Mode mode, const std::string& path) {
  if (mode != Mode::kReadLocked && mode != Mode::kDirectoryLocked) return {};
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) return LastError("open " + path);
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    return Error::Of("open " + path + ": a link, which is not followed");
  }
  if (mode == Mode::kDirectoryLocked && !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return Error::Of("open " + path + ": not a directory");
  }
  return {};
}

// Fills buffer from the file as far as it goes; count is short only at the end.
Error ReadPiece(File& file, std::vector<char>& buffer, size_t& count) {
  count = 0;
  while (count < buffer.size()) {
    size_t read = 0;
    if (Error error = file.Read(buffer.data() + count, buffer.size() - count, read)) return error;
    if (read == 0) break;
    count += read;
  }
  return {};
}

}  // namespace

Error File::Open(const std::string& path, Mode mode, File& file) {
  DWORD access = GENERIC_READ | GENERIC_WRITE;
  DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
  DWORD disposition = 0;
  DWORD flags = FILE_ATTRIBUTE_NORMAL;
  switch (mode) {
    case Mode::kRead:
      access = GENERIC_READ;
      disposition = OPEN_EXISTING;
      break;
    case Mode::kCreate:
      disposition = CREATE_ALWAYS;
      break;
    case Mode::kCreateWriteOnly:
      access = GENERIC_WRITE;
      disposition = CREATE_ALWAYS;
      break;
    case Mode::kCreateNewWriteOnly:
      access = GENERIC_WRITE;
      disposition = CREATE_NEW;  // never opens what stands there, a link included
      break;
    case Mode::kAppend:
      // Append access alone: every write lands at the end of the file.
      access = GENERIC_READ | FILE_APPEND_DATA;
      disposition = OPEN_ALWAYS;
      break;
    case Mode::kUpdate:
      disposition = OPEN_EXISTING;
      break;
    case Mode::kList:
      access = FILE_LIST_DIRECTORY;
      share |= FILE_SHARE_DELETE;
      disposition = OPEN_EXISTING;
      flags = FILE_FLAG_BACKUP_SEMANTICS;  // needed to open a directory
      break;
    case Mode::kCreateNewLocked:
      // For MoveOver and SetDeleteOnClose. Not FILE_FLAG_DELETE_ON_CLOSE: that would
      // delete the file under its new name too.
      access |= DELETE;
      share = FILE_SHARE_READ;
      disposition = CREATE_NEW;  // never opens what stands there, a link included
      break;
    case Mode::kReadLocked:
      access = GENERIC_READ;
      share = FILE_SHARE_READ;
      disposition = OPEN_EXISTING;
      flags = FILE_FLAG_OPEN_REPARSE_POINT;  // a link itself, refused below
      break;
    case Mode::kDirectoryLocked:
      // Without data access (listing) the system records no sharing for the handle,
      // and the missing FILE_SHARE_DELETE would keep nobody from renaming it.
      access = FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES;
      disposition = OPEN_EXISTING;
      flags = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;
      break;
  }
  const std::wstring wide = Widen(path);
  UniqueHandle handle(
      CreateFileW(wide.c_str(), access, share, nullptr, disposition, flags, nullptr));
  if (!handle.Valid()) return LastError("open " + path);
  const bool created = disposition != OPEN_EXISTING && GetLastError() != ERROR_ALREADY_EXISTS;
  if (Error error = CheckLocked(handle.Get(), mode, path)) return error;
  file.created_ = created;
  file.handle_ = std::move(handle);
  file.path_ = path;
  return {};
}

Error File::Duplicate(File& copy) const {
  if (!IsOpen()) return ClosedError("duplicate", path_);
  HANDLE process = GetCurrentProcess();
  HANDLE duplicate = nullptr;
  if (!DuplicateHandle(process, handle_.Get(), process, &duplicate, 0, FALSE,
                       DUPLICATE_SAME_ACCESS)) {
    return LastError("duplicate " + path_);
  }
  copy.handle_ = UniqueHandle(duplicate);
  copy.path_ = path_;
  copy.created_ = false;
  return {};
}

Error File::Read(void* buffer, size_t capacity, size_t& count) {
  count = 0;
  if (!IsOpen()) return ClosedError("read", path_);
  DWORD read = 0;
  const DWORD request = capacity > MAXDWORD ? MAXDWORD : static_cast<DWORD>(capacity);
  if (!ReadFile(handle_.Get(), buffer, request, &read, nullptr)) {
    DWORD code = GetLastError();
    if (code == ERROR_BROKEN_PIPE) return {};  // the writing end is closed: end of data
    return ErrorFromCode(code, "read " + path_);
  }
  count = read;
  return {};
}

Error File::Write(std::string_view bytes, size_t& count) {
  count = 0;
  if (!IsOpen()) return ClosedError("write", path_);
  DWORD written = 0;
  const DWORD request = bytes.size() > MAXDWORD ? MAXDWORD : static_cast<DWORD>(bytes.size());
  if (!WriteFile(handle_.Get(), bytes.data(), request, &written, nullptr)) {
    count = written;
    return LastError("write " + path_);
  }
  count = written;
  if (written < bytes.size()) return Error::Of("write " + path_ + ": short write");
  return {};
}

Error File::Seek(uint64_t offset) {
  if (!IsOpen()) return ClosedError("seek", path_);
  LARGE_INTEGER distance;
  distance.QuadPart = static_cast<LONGLONG>(offset);
  if (!SetFilePointerEx(handle_.Get(), distance, nullptr, FILE_BEGIN)) {
    return LastError("seek " + path_);
  }
  return {};
}

Error File::Resize(uint64_t size) {
  if (!IsOpen()) return ClosedError("truncate", path_);
  FILE_END_OF_FILE_INFO end;
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
  if (!SetFileInformationByHandle(handle_.Get(), FileEndOfFileInfo, &end, sizeof end)) {
    return LastError("truncate " + path_);
  }
  return {};
}

Error File::MoveOver(const std::string& path) {
  if (!IsOpen()) return ClosedError("rename", path_);
  // Renamed through the handle: another file at the old name cannot stand in for it.
  const std::wstring target = Widen(path);
  std::vector<char> buffer(sizeof(FILE_RENAME_INFO) + target.size() * sizeof(wchar_t));
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  rename->ReplaceIfExists = TRUE;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
  std::copy(target.begin(), target.end(), rename->FileName);
  if (!SetFileInformationByHandle(handle_.Get(), FileRenameInfo, rename,
                                  static_cast<DWORD>(buffer.size()))) {
    return LastError("rename " + path_ + " to " + path);
  }
  path_ = path;
  return {};
}

Error File::ReadEntries(std::vector<Entry>& entries) {
  if (!IsOpen()) return ClosedError("list", path_);
  // Records of variable length, aligned to 8 bytes.
  std::vector<LONGLONG> buffer(64 * 1024 / sizeof(LONGLONG));
  const DWORD bytes = static_cast<DWORD>(buffer.size() * sizeof(LONGLONG));
  for (;;) {
    if (!GetFileInformationByHandleEx(handle_.Get(), FileIdBothDirectoryInfo, buffer.data(),
                                      bytes)) {
      const DWORD code = GetLastError();
      // The first request on a directory without any entry, not even "." (a
      // drive's root), finds no file.
      if (code == ERROR_NO_MORE_FILES || code == ERROR_FILE_NOT_FOUND) return {};
      return ErrorFromCode(code, "list " + path_);
    }
    const char* record = reinterpret_cast<const char*>(buffer.data());
    for (;;) {
      const auto* info = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(record);
      std::string name = Narrow({info->FileName, info->FileNameLength / sizeof(wchar_t)});
      if (name != "." && name != "..") entries.push_back({std::move(name), info->FileAttributes});
      if (info->NextEntryOffset == 0) break;
      record += info->NextEntryOffset;
    }
  }
}

Error File::SetDeleteOnClose(bool remove) {
  if (!IsOpen()) return ClosedError("delete", path_);
  if (!MarkDeleted(handle_.Get(), remove)) return LastError("delete " + path_);
  return {};
}

Error File::Close() {
  if (!IsOpen()) return ClosedError("close", path_);
  return handle_.Close("close " + path_);
}

Error ReadAttributes(const std::string& path, DWORD& attributes) {
  attributes = GetFileAttributesW(Widen(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return LastError("stat " + path);
  return {};
}

Error SetReadOnly(const std::string& path, bool readOnly) {
  DWORD attributes = 0;
  if (Error error = ReadAttributes(path, attributes)) return error;
  const DWORD changed =
      readOnly ? attributes | FILE_ATTRIBUTE_READONLY : attributes & ~FILE_ATTRIBUTE_READONLY;
  if (!SetFileAttributesW(Widen(path).c_str(), Settable(changed))) {
    return LastError("chmod " + path);
  }
  return {};
}

Error RemoveAll(const std::string& path) {
  const std::wstring wide = Widen(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD code = GetLastError();
    if (IsMissing(code)) return {};
    return ErrorFromCode(code, "remove " + path);
  }
  return RemoveTree(path, attributes);
}

Error MakeDirectory(const std::string& path) {
  if (!CreateDirectoryW(Widen(path).c_str(), nullptr)) return LastError("mkdir " + path);
  return {};
}

Error SameContent(File& a, File& b, bool& same) {
  constexpr size_t kPiece = 256 * 1024;
  std::vector<char> pieceA(kPiece);
  std::vector<char> pieceB(kPiece);
  if (Error error = a.Seek(0)) return error;
  if (Error error = b.Seek(0)) return error;
  for (;;) {
    size_t countA = 0;
    size_t countB = 0;
    if (Error error = ReadPiece(a, pieceA, countA)) return error;
    if (Error error = ReadPiece(b, pieceB, countB)) return error;
    same = countA == countB && std::equal(pieceA.begin(), pieceA.begin() + countA, pieceB.begin());
    if (!same || countA < kPiece) return {};
  }
}

std::string TemporaryPathBeside(const std::string& path) {
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, ".%08x.tmp", static_cast<unsigned>(std::random_device()()));
  return path + suffix;
}

Error CreateNew(const std::string& path, File& file) {
  File created;
  if (Error error = File::Open(TemporaryPathBeside(path), Mode::kCreateNewLocked, created)) {
    return error;
  }
  if (Error error = created.MoveOver(path)) {
    created.SetDeleteOnClose(true);  // the failure to report is the move's
    return error;
  }
  file = std::move(created);
  return {};
}

Error CreateReplacing(const std::string& path, File& file) {
  Error error = File::Open(path, Mode::kCreateNewWriteOnly, file);
  if (!error) return error;
  // A link's own attributes; nothing there means the creation failed for another reason.
  const DWORD attributes = GetFileAttributesW(Widen(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || IsRealDirectory(attributes)) return error;
  if (Error removed = RemoveNonDirectory(path)) return removed;
  return File::Open(path, Mode::kCreateNewWriteOnly, file);
}

Error MakeRealDirectory(const std::string& path, File& directory) {
  DWORD attributes = 0;
  if (!ReadAttributes(path, attributes) && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    if (Error error = RemoveOne(path, attributes)) return error;
  }
  // An existing directory is the normal case; whatever else stands there fails the open.
  MakeDirectory(path);
  return File::Open(path, Mode::kDirectoryLocked, directory);
}

Error MakeDirectories(const std::string& path) {
  const std::wstring wide = Widen(path);
  auto isDirectory = [](DWORD attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
  };
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (isDirectory(attributes)) return {};
  // A shorter parent: a root or "." ends the climb.
  const std::string parent = path::Dir(path);
  if (attributes == INVALID_FILE_ATTRIBUTES && parent.size() < path.size()) {
    if (Error error = MakeDirectories(parent)) return error;
  }
  Error error = MakeDirectory(path);
  // For a path ending in '\' or "\." the parent is the directory itself, made above.
  if (error && isDirectory(GetFileAttributesW(wide.c_str()))) return {};
  return error;
}

}  // namespace platform::fs
