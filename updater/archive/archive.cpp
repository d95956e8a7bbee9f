#include "updater/archive/archive.h"

#include <algorithm>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/fs.h"
#include "platform/path.h"
#include "platform/zip/file_source.h"
#include "platform/zip/zip_reader.h"
#include "updater/archive/entry_target.h"
#include "updater/directory/directory.h"
#include "updater/file/file.h"

namespace archive {
namespace {

using platform::Error;
namespace fs = platform::fs;
namespace path = platform::path;
namespace zip = platform::zip;

// Content moves from an entry into its file in pieces of this size.
constexpr size_t kCopyPiece = size_t{1} << 20;

// The directories that the extraction writes through, the target among them, each held
// (kDirectoryLocked) from its first use to the end of the extraction: none of them can be
// renamed, removed or replaced by a link meanwhile, so a path through them leads where
// it led when it was opened. Keyed by path.
using HeldDirectories = std::unordered_map<std::string, fs::File>;

// Holds every directory on the way from below `root` down to `dir` (cleaned, as joined),
// making the missing ones when `create`. Each is made and opened only while its parent
// is held, never through a link. Ends at the first that fails.
Error HoldDirectories(std::string_view dir, const std::string& root, bool create,
                      HeldDirectories& held) {
  for (size_t end = root.size(); end < dir.size();) {
    end = std::min(dir.find('\\', end + 1), dir.size());
    std::string prefix(dir.substr(0, end));
    if (held.contains(prefix)) continue;
    if (create) fs::MakeDirectory(prefix);  // an existing one is no failure
    fs::File directory;
    if (Error error = fs::File::Open(prefix, fs::Mode::kDirectoryLocked, directory)) {
      return error;
    }
    held.emplace(std::move(prefix), std::move(directory));
  }
  return {};
}

Error ExtractDirectory(const zip::Entry& entry, const std::string& dstDir,
                       const std::string& root, HeldDirectories& held) {
  std::string target;
  if (Error error = EntryTarget(entry.name, dstDir, root, target)) return error;
  // A folder that cannot be made shows up at the open of a file entry inside it.
  HoldDirectories(target, root, true, held);
  return {};
}

// Holds the folders of a file entry's target, which the entry does not create.
Error HoldFolders(const std::string& target, const std::string& root, HeldDirectories& held) {
  const std::string folder = path::Dir(target);
  Error error = HoldDirectories(folder, root, false, held);
  // A missing folder fails as the file's own open would.
  if (error && !file::Exists(folder)) {
    return platform::ErrorFromCode(ERROR_PATH_NOT_FOUND, "open " + target);
  }
  return error;
}

Error ExtractFile(zip::Archive& archive, const zip::Entry& entry, const std::string& dstDir,
                  const std::string& root, HeldDirectories& held, std::vector<char>& buffer) {
  std::unique_ptr<zip::EntryReader> rc;
  if (Error error = archive.OpenEntry(entry, rc)) return error;
  return platform::WithClose(
      [&] {
        std::string target;
        if (Error error = EntryTarget(entry.name, dstDir, root, target)) return error;
        if (Error error = HoldFolders(target, root, held)) return error;
        // The creation mode has no effect on Windows: the file is never made read-only.
        fs::File file;
        if (Error error = fs::CreateReplacing(target, file)) return error;
        return platform::WithClose([&] { return fs::Pump(*rc, file, buffer); },
                                   [&] { return file.Close(); });
      },
      [&] { return rc->Close(); });
}

// Writes the entries; the directories held are let go at the end, before the archive
// is closed.
Error ExtractEntries(zip::Archive& archive, const std::string& dstDir, const std::string& root,
                     HeldDirectories held) {
  std::vector<char> buffer(kCopyPiece);
  for (const zip::Entry& entry : archive.Entries()) {
    Error error = entry.is_directory ? ExtractDirectory(entry, dstDir, root, held)
                                     : ExtractFile(archive, entry, dstDir, root, held, buffer);
    if (error) return error;
  }
  return {};
}

// Creates dstDir with its parents, makes it a real directory and holds it, then empties
// it, opens the archive by `open` and writes its entries. Held before it is emptied:
// emptying a link would empty what it points to.
template <class Open>
Error Extract(Open open, const std::string& dstDir) {
  if (!file::Exists(dstDir)) {
    if (Error error = directory::CreateDirectory(dstDir, 0755)) return error;
  }
  fs::File target;
  if (Error error = fs::MakeRealDirectory(dstDir, target)) return error;
  if (Error error = directory::RemoveDirectory(dstDir)) return error;
  const std::string root = path::Clean(dstDir);
  HeldDirectories held;
  held.emplace(root, std::move(target));
  std::unique_ptr<zip::Archive> archive;
  if (Error error = open(archive)) return error;
  return platform::WithClose(
      [&] { return ExtractEntries(*archive, dstDir, root, std::move(held)); },
      [&] {
        Error error = archive->Close();
        if (!error) return error;
        return Error::Of("Err closing zip reader : " + error.Message());
      });
}

}  // namespace

Error ExtractManager::ExtractArchive(const std::string& archiveFilename,
                                     const std::string& dstDir) const {
  return Extract([&](auto& archive) { return zip::OpenFile(archiveFilename, archive); }, dstDir);
}

Error ExtractManager::ExtractArchive(const fs::File& archiveFile, const std::string& dstDir) const {
  return Extract([&](auto& archive) { return zip::OpenFile(archiveFile, archive); }, dstDir);
}

Error ExtractManager::ExtractArchive(std::unique_ptr<zip::ByteSource> source,
                                     const std::string& dstDir) const {
  return Extract([&](auto& archive) { return zip::Archive::Open(std::move(source), archive); },
                 dstDir);
}

}  // namespace archive
