// Opens an archive from the input, lists it, joins each entry's name to a target and
// reads each file entry to its end, as the extraction does. Aborts when a result breaks
// what the reader promises: a target outside the target directory, an entry that ends
// well with another size than recorded or delivers more than one byte past it, or
// entries whose data add up to more than the archive holds.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "platform/path.h"
#include "platform/zip/byte_source.h"
#include "platform/zip/zip_reader.h"
#include "updater/archive/entry_target.h"

namespace {

using platform::Error;
using platform::zip::Archive;
using platform::zip::Entry;
using platform::zip::EntryReader;

[[noreturn]] void Broken(const char* what, const Entry& entry) {
  std::fprintf(stderr, "%s: entry of %zu name bytes\n", what, entry.name.size());
  std::abort();
}

void CheckTarget(const Entry& entry, const std::string& dst_dir, const std::string& root) {
  std::string target;
  if (archive::EntryTarget(entry.name, dst_dir, root, target)) return;
  std::string_view rest(target);
  if (!rest.starts_with(root)) Broken("target outside the target directory", entry);
  rest.remove_prefix(root.size());
  if (!rest.empty() && !rest.starts_with('\\')) Broken("target beside the target directory", entry);
  if (rest.find(std::string_view("\0", 1)) != std::string_view::npos) Broken("NUL in target", entry);
}

// Reads the entry as the extraction copies it into its file; false when it does not open.
bool ReadToTheEnd(Archive& archive, const Entry& entry) {
  std::unique_ptr<EntryReader> reader;
  if (archive.OpenEntry(entry, reader)) return false;
  char buffer[4096];
  uint64_t delivered = 0;
  while (true) {
    size_t count = 0;
    Error error = reader->Read(buffer, sizeof buffer, count);
    if (error) break;
    if (count == 0) {
      if (delivered != entry.uncompressed_size) Broken("entry ended with another size", entry);
      break;
    }
    delivered += count;
    // Written so that a recorded size of 2^64 - 1 does not wrap.
    if (delivered > entry.uncompressed_size && delivered - entry.uncompressed_size > 1) {
      Broken("entry delivered more than one byte past its size", entry);
    }
  }
  reader->Close();
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::unique_ptr<Archive> archive;
  auto source = std::make_unique<platform::zip::MemorySource>(
      std::string(reinterpret_cast<const char*>(data), size));
  if (Archive::Open(std::move(source), archive)) return 0;
  const std::string dst_dir = "C:\\target";
  const std::string root = platform::path::Clean(dst_dir);
  uint64_t compressed = 0;  // of the entries that opened
  for (const Entry& entry : archive->Entries()) {
    CheckTarget(entry, dst_dir, root);
    if (entry.is_directory) continue;
    // Every file entry is read, also after a refused name, to reach more of the reader.
    if (ReadToTheEnd(*archive, entry)) {
      compressed += entry.compressed_size;
      if (compressed > size) Broken("entries share data", entry);
    }
  }
  archive->Close();
  return 0;
}
