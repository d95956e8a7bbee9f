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

// Appends the entries of the open directory, all but "." and "..", in listing order.
Error ListEntries(HANDLE directory, const std::string& path, std::vector<Entry>& entries) {
  // Records of variable length, aligned to 8 bytes.
  std::vector<LONGLONG> buffer(64 * 1024 / sizeof(LONGLONG));
  const DWORD bytes = static_cast<DWORD>(buffer.size() * sizeof(LONGLONG));
  for (;;) {
    if (!GetFileInformationByHandleEx(directory, FileIdBothDirectoryInfo, buffer.data(), bytes)) {
      const DWORD code = GetLastError();
      // The first request on a directory without any entry, not even "." (a
      // drive's root), finds no file.
      if (code == ERROR_NO_MORE_FILES || code == ERROR_FILE_NOT_FOUND) return {};
      return ErrorFromCode(code, "list " + path);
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

// Marks the open file to be deleted with its last handle, or takes the mark back.
bool MarkDeleted(HANDLE handle, bool remove) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = remove;
  return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition);
}

// Sets the attributes of the open file itself (a link's own when the handle is on one).
bool SetAttributes(HANDLE handle, DWORD attributes) {
  FILE_BASIC_INFO basic{};  // times of 0 stay as they are
  basic.FileAttributes = Settable(attributes);
  return SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic);
}

// The path of an open file with every link resolved, as the system writes it:
// \\?\C:\..., \\?\UNC\server\share\..., or \\?\Volume{...}\... on a volume without a letter.
Error FinalPathOf(HANDLE handle, const std::string& path, std::wstring& final) {
  for (const DWORD volume : {VOLUME_NAME_DOS, VOLUME_NAME_GUID}) {
    DWORD size = MAX_PATH;
    for (;;) {
      final.resize(size);
      const DWORD length = GetFinalPathNameByHandleW(handle, final.data(), size, volume);
      if (length == 0) break;
      if (length < size) {
        final.resize(length);
        return {};
      }
      size = length;  // what it needs, the terminating NUL included
    }
    if (volume == VOLUME_NAME_GUID) return LastError("resolve " + path);
  }
  return {};
}

// Whether two paths as the system writes them name the same file, letter case aside.
bool SamePath(std::wstring_view a, std::wstring_view b) {
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// An absolute path in the form of FinalPathOf's: "\\?\" in front, or "\\?\UNC\" for a share.
std::wstring ExtendedForm(const std::string& absolute) {
  const std::wstring wide = Widen(absolute);
  if (wide.starts_with(L"\\\\?\\") || wide.starts_with(L"\\\\.\\")) return wide;
  if (wide.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + wide.substr(2);
  return L"\\\\?\\" + wide;
}

// The last element of a path that has one.
std::wstring LastElement(std::string_view path) {
  const size_t separator = path.find_last_of("\\/");
  return Widen(separator == std::string_view::npos ? path : path.substr(separator + 1));
}

std::wstring JoinFinal(const std::wstring& dir, std::wstring_view name) {
  return dir.ends_with(L'\\') ? dir + std::wstring(name) : dir + L'\\' + std::wstring(name);
}

// Whether `handle`, opened by path with FILE_FLAG_OPEN_REPARSE_POINT, came to it through a link
// at its last element: a link that it is on itself (a reparse point), or one that the system
// followed all the same (Wine does so for its Unix links), which shows as a resolved path other
// than the one of that name in its folder. `folder` is the folder's resolved path when known;
// `final` receives the handle's.
Error ThroughLink(HANDLE handle, DWORD attributes, const std::string& path,
                  const std::wstring& folder, std::wstring& final, bool& link) {
  link = attributes & FILE_ATTRIBUTE_REPARSE_POINT;
  if (link) return {};
  if (Error error = FinalPathOf(handle, path, final)) return error;
  if (!folder.empty()) {
    link = !SamePath(final, JoinFinal(folder, LastElement(path)));
    return {};
  }
  std::string absolute;
  if (Error error = path::Absolute(path, absolute)) return error;
  // No link anywhere on the way: the common case, decided without opening the folder.
  if (SamePath(final, ExtendedForm(absolute))) return {};
  UniqueHandle parent(CreateFileW(Widen(path::Dir(absolute)).c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!parent.Valid()) return LastError("open " + path::Dir(absolute));
  std::wstring parentFinal;
  if (Error error = FinalPathOf(parent.Get(), path::Dir(absolute), parentFinal)) return error;
  link = !SamePath(final, JoinFinal(parentFinal, LastElement(absolute)));
  return {};
}

// Deletes the open file or empty directory, read-only or not. A failed deletion leaves the
// attributes as they were.
Error DeleteOpen(UniqueHandle& handle, DWORD attributes, const std::string& context) {
  const bool readOnly = attributes & FILE_ATTRIBUTE_READONLY;
  if (readOnly && !SetAttributes(handle.Get(), attributes & ~FILE_ATTRIBUTE_READONLY)) {
    return LastError(context);
  }
  if (!MarkDeleted(handle.Get(), true)) {
    const DWORD code = GetLastError();
    if (readOnly) SetAttributes(handle.Get(), attributes);
    return ErrorFromCode(code, context);
  }
  return handle.Close(context);
}

// Removes the link at path itself. `handle` is on the link itself where the system shows it as a
// reparse point; otherwise it is on what the link points to, which stays: a new file moved over
// the link replaces it and goes. A directory that such a link leads to keeps it, since no
// rename replaces a directory.
Error RemoveLink(const std::string& path, UniqueHandle handle, DWORD attributes) {
  const std::string context = "remove " + path;
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return DeleteOpen(handle, attributes, context);
  handle.Close();
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    return Error::Of(context + ": a link, which cannot be removed without what it points to");
  }
  File replacement;
  if (Error error = CreateNew(path, replacement)) return error;
  if (Error error = replacement.SetDeleteOnClose(true)) return error;
  return replacement.Close();
}

enum class Removal {
  kTree,          // a directory with everything below it
  kNoDirectory,   // a real directory fails
};

// Removes path, a link itself and never what it points to, opened as `listed` says it is
// (FILE_ATTRIBUTE_* bits; the link's own where the system shows links). `folder` is the
// resolved path of its folder, "" when not known. A directory is held while its entries go,
// so that it can be neither renamed nor replaced meanwhile: the entries' paths lead into it.
// Its entries are removed past failures, the one named `last` after all others, and only
// when they went; then the directory. The result is the first failure.
Error RemoveTree(const std::string& path, DWORD listed, const std::wstring& folder,
                 Removal removal, std::string_view last = {}, bool reopened = false) {
  const std::string context = "remove " + path;
  const bool directory = IsRealDirectory(listed) && removal == Removal::kTree;
  const std::wstring wide = Widen(path);
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | (directory ? 0 : FILE_SHARE_DELETE);
  auto open = [&](DWORD access) {
    if (directory) access |= FILE_LIST_DIRECTORY;
    return UniqueHandle(CreateFileW(wide.c_str(), access, share, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                                    nullptr));
  };
  UniqueHandle handle = open(DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES);
  // Wine refuses attribute writing on a read-only file, and lets the handle change them all
  // the same.
  if (!handle.Valid() && GetLastError() == ERROR_ACCESS_DENIED) {
    handle = open(DELETE | FILE_READ_ATTRIBUTES);
  }
  if (!handle.Valid()) {
    const DWORD code = GetLastError();
    if (IsMissing(code)) return {};
    return ErrorFromCode(code, context);
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle.Get(), &info)) return LastError(context);
  std::wstring final;
  bool link = false;
  if (Error error = ThroughLink(handle.Get(), info.dwFileAttributes, path, folder, final, link)) {
    return error;
  }
  if (link) return RemoveLink(path, std::move(handle), info.dwFileAttributes);
  if (IsRealDirectory(info.dwFileAttributes) && removal == Removal::kNoDirectory) {
    return Error::Of(context + ": a directory");
  }
  if (IsRealDirectory(info.dwFileAttributes) != directory) {
    // Another kind of file than listed stands there now: opened again for what it is.
    if (reopened) return Error::Of(context + ": changed while it was removed");
    handle.Close();
    return RemoveTree(path, info.dwFileAttributes, folder, removal, last, true);
  }
  if (directory) {
    std::vector<Entry> entries;
    Error first = ListEntries(handle.Get(), path, entries);
    const Entry* lastEntry = nullptr;
    const std::wstring lastName = Widen(last);
    for (const Entry& entry : entries) {
      if (!last.empty() && SamePath(Widen(entry.name), lastName)) {
        lastEntry = &entry;
        continue;
      }
      Error error = RemoveTree(path::Join(path, entry.name), entry.attributes, final, removal);
      if (!first) first = error;
    }
    if (!first && lastEntry) {
      first = RemoveTree(path::Join(path, lastEntry->name), lastEntry->attributes, final, removal);
    }
    if (first) return first;
  }
  return DeleteOpen(handle, info.dwFileAttributes, context);
}

// What the locked modes promise of the file that was opened: no link, and for
// kDirectoryLocked a directory.
Error CheckLocked(HANDLE handle, Mode mode, const std::string& path) {
  if (mode != Mode::kReadLocked && mode != Mode::kDirectoryLocked) return {};
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) return LastError("open " + path);
  std::wstring final;
  bool link = false;
  if (Error error = ThroughLink(handle, info.dwFileAttributes, path, {}, final, link)) {
    return error;
  }
  if (link) return Error::Of("open " + path + ": a link, which is not followed");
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
    case Mode::kDirectoryThroughLinks:
      access = FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES;
      disposition = OPEN_EXISTING;
      flags = FILE_FLAG_BACKUP_SEMANTICS;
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
  if (Error error = CheckLocked(handle.Get(), mode, path)) return error;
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
  return ListEntries(handle_.Get(), path_, entries);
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

Error RemoveAll(const std::string& path, std::string_view last) {
  const DWORD attributes = GetFileAttributesW(Widen(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD code = GetLastError();
    if (IsMissing(code)) return {};
    return ErrorFromCode(code, "remove " + path);
  }
  return RemoveTree(path, attributes, {}, Removal::kTree, last);
}

Error HoldResolved(const std::string& path, File& directory, std::string& resolved) {
  File held;
  if (Error error = File::Open(path, Mode::kDirectoryThroughLinks, held)) return error;
  std::wstring final;
  if (Error error = FinalPathOf(held.Handle(), path, final)) return error;
  std::string absolute;
  if (Error error = path::Absolute(path, absolute)) return error;
  std::wstring longForm(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetLongPathNameW(Widen(absolute).c_str(), longForm.data(),
                                          static_cast<DWORD>(longForm.size()));
    if (length == 0) return LastError("resolve " + path);
    const bool fits = length < longForm.size();
    longForm.resize(length);
    if (fits) break;
  }
  if (SamePath(final, ExtendedForm(Narrow(longForm)))) {
    resolved = path;
  } else if (final.starts_with(L"\\\\?\\UNC\\")) {
    resolved = "\\\\" + Narrow(std::wstring_view(final).substr(8));
  } else if (final.starts_with(L"\\\\?\\") && final.size() >= 6 && final[5] == L':') {
    resolved = Narrow(std::wstring_view(final).substr(4));
  } else {
    resolved = Narrow(final);
  }
  directory = std::move(held);
  return {};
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
  if (Error removed = RemoveTree(path, attributes, {}, Removal::kNoDirectory)) return removed;
  return File::Open(path, Mode::kCreateNewWriteOnly, file);
}

Error MakeRealDirectory(const std::string& path, File& directory) {
  DWORD attributes = 0;
  if (!ReadAttributes(path, attributes) && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    if (Error error = RemoveAll(path)) return error;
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
