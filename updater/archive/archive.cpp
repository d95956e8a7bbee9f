#include "updater/archive/archive.h"

#include <memory>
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

Error ExtractDirectory(const zip::Entry& entry, const std::string& dstDir,
                       const std::string& root) {
  std::string target;
  if (Error error = EntryTarget(entry.name, dstDir, root, target)) return error;
  // A folder that cannot be made shows up at the open of a file entry inside it.
  directory::CreateDirectory(target, entry.mode);
  return {};
}

Error ExtractFile(zip::Archive& archive, const zip::Entry& entry, const std::string& dstDir,
                  const std::string& root, std::vector<char>& buffer) {
  std::unique_ptr<zip::EntryReader> rc;
  if (Error error = archive.OpenEntry(entry, rc)) return error;
  return platform::WithClose(
      [&] {
        std::string target;
        if (Error error = EntryTarget(entry.name, dstDir, root, target)) return error;
        // The creation mode has no effect on Windows: the file is never made read-only.
        fs::File file;
        if (Error error = fs::File::Open(target, fs::Mode::kCreateWriteOnly, file)) return error;
        return platform::WithClose([&] { return fs::Pump(*rc, file, buffer); },
                                   [&] { return file.Close(); });
      },
      [&] { return rc->Close(); });
}

Error ExtractEntries(zip::Archive& archive, const std::string& dstDir) {
  const std::string root = path::Clean(dstDir);
  std::vector<char> buffer(kCopyPiece);
  for (const zip::Entry& entry : archive.Entries()) {
    Error error = entry.is_directory ? ExtractDirectory(entry, dstDir, root)
                                     : ExtractFile(archive, entry, dstDir, root, buffer);
    if (error) return error;
  }
  return {};
}

// Empties and creates dstDir, then opens the archive by `open` and writes its entries.
template <class Open>
Error Extract(Open open, const std::string& dstDir) {
  if (file::Exists(dstDir)) {
    if (Error error = directory::RemoveDirectory(dstDir)) return error;
  }
  if (Error error = directory::CreateDirectory(dstDir, 0755)) return error;
  std::unique_ptr<zip::Archive> archive;
  if (Error error = open(archive)) return error;
  return platform::WithClose([&] { return ExtractEntries(*archive, dstDir); },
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

}  // namespace archive
