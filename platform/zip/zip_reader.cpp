// The archive: end records, central directory and local headers.
#include "platform/zip/zip_reader.h"

#include <algorithm>
#include <array>
#include <limits>
#include <span>
#include <string_view>
#include <utility>

#include "platform/zip/zip_format.h"

namespace platform::zip {
namespace {

using namespace format;

// Where the central directory lies, as the end records tell it.
struct DirectoryLocation {
  uint64_t entry_count = 0;
  uint64_t size = 0;
  uint64_t offset = 0;
  uint64_t end_record_offset = 0;  // the directory must end before this (the ZIP64 one if any)
};

bool IsMsDosMaker(uint8_t maker) {
  return maker == kMakerMsDos || maker == kMakerNtfs || maker == kMakerVfat;
}

bool IsUnixMaker(uint8_t maker) { return maker == kMakerUnix || maker == kMakerMacOsX; }

bool IsDirectory(std::string_view name, uint8_t maker, uint32_t attributes) {
  if (!name.empty() && name.back() == '/') return true;
  if (IsMsDosMaker(maker)) return (attributes & kMsDosDirectory) != 0;
  if (IsUnixMaker(maker)) return (attributes >> 16 & kUnixTypeMask) == kUnixTypeDirectory;
  return false;
}

uint32_t PermissionBits(uint8_t maker, uint32_t attributes, bool is_directory) {
  if (IsMsDosMaker(maker)) {
    uint32_t mode = is_directory ? 0777 : 0666;
    return (attributes & kMsDosReadOnly) != 0 ? mode & ~uint32_t{0222} : mode;
  }
  if (IsUnixMaker(maker)) return attributes >> 16 & kUnixPermissionMask;
  return 0;
}

// Reads the ZIP64 end locator just before the end record and, when it is there, the ZIP64
// end record it points to. Without a locator the end record's own values stand.
Error ReadEnd64(ByteSource& source, DirectoryLocation& where) {
  if (where.end_record_offset < kEnd64LocatorLen) return {};
  uint64_t locator_offset = where.end_record_offset - kEnd64LocatorLen;
  std::array<uint8_t, kEnd64LocatorLen> locator;
  if (Error error = source.ReadAt(locator_offset, locator.data(), locator.size())) return error;
  Cursor in(locator);
  if (in.U32() != kEnd64LocatorSignature) return {};
  in.Skip(4);  // disk with the ZIP64 end record
  uint64_t record_offset = in.U64();
  if (locator_offset < kEnd64Len || record_offset > locator_offset - kEnd64Len) {
    return Error::Of(kErrFormat);
  }

  std::array<uint8_t, kEnd64Len> record;
  if (Error error = source.ReadAt(record_offset, record.data(), record.size())) return error;
  in = Cursor(record);
  if (in.U32() != kEnd64Signature) return Error::Of(kErrFormat);
  // Record size, versions made by and needed, this disk, the directory's disk, and the
  // entry count on this disk.
  in.Skip(8 + 2 + 2 + 4 + 4 + 8);
  where.entry_count = in.U64();
  where.size = in.U64();
  where.offset = in.U64();
  where.end_record_offset = record_offset;
  return {};
}

// Finds the end record, scanning back over a comment of up to 65535 bytes, and follows it
// to the ZIP64 records when one of its fields is saturated.
Error FindDirectory(ByteSource& source, DirectoryLocation& where) {
  uint64_t size = source.Size();
  if (size < kEndLen) return Error::Of(kErrFormat);
  std::vector<uint8_t> tail(
      static_cast<size_t>(std::min<uint64_t>(size, kEndLen + kMaxCommentLen)));
  uint64_t tail_offset = size - tail.size();
  if (Error error = source.ReadAt(tail_offset, tail.data(), tail.size())) return error;

  std::span<const uint8_t> bytes(tail);
  for (size_t start = tail.size() - kEndLen + 1; start-- > 0;) {
    Cursor in(bytes.subspan(start));
    if (in.U32() != kEndSignature) continue;
    in.Skip(2 + 2 + 2);  // this disk, the directory's disk, entry count on this disk
    uint16_t entry_count = in.U16();
    uint32_t directory_size = in.U32();
    uint32_t directory_offset = in.U32();
    uint16_t comment_length = in.U16();
    if (comment_length > in.Remaining()) continue;  // a signature inside the comment

    where = {entry_count, directory_size, directory_offset, tail_offset + start};
    if (entry_count == kZip64Count || directory_size == kZip64Value ||
        directory_offset == kZip64Value) {
      return ReadEnd64(source, where);
    }
    return {};
  }
  return Error::Of(kErrFormat);
}

// Takes the values that the central header left saturated from its ZIP64 extra field.
Error ReadZip64Extra(std::span<const uint8_t> extra, bool need_uncompressed, bool need_compressed,
                     bool need_offset, Entry& entry) {
  Cursor fields(extra);
  while (fields.Remaining() >= 4) {
    uint16_t id = fields.U16();
    Cursor field(fields.Take(fields.U16()));
    if (id != kZip64ExtraId) continue;
    // The values present are those saturated in the header, in this order.
    if (need_uncompressed) entry.uncompressed_size = field.U64();
    if (need_compressed) entry.compressed_size = field.U64();
    if (need_offset) entry.header_offset = field.U64();
    if (!field.Ok()) return Error::Of(kErrFormat);
    return {};
  }
  if (need_uncompressed || need_compressed || need_offset) return Error::Of(kErrFormat);
  return {};
}

Error ReadCentralHeader(Cursor& in, Entry& entry) {
  if (in.U32() != kCentralHeaderSignature) return Error::Of(kErrFormat);
  uint8_t maker = static_cast<uint8_t>(in.U16() >> 8);  // version made by
  in.Skip(2);                                           // version needed
  entry.flags = in.U16();
  entry.method = in.U16();
  in.Skip(2 + 2);  // modification time and date
  entry.crc32 = in.U32();
  uint32_t compressed_size = in.U32();
  uint32_t uncompressed_size = in.U32();
  uint16_t name_length = in.U16();
  uint16_t extra_length = in.U16();
  uint16_t comment_length = in.U16();
  in.Skip(2 + 2);  // starting disk, internal attributes
  uint32_t attributes = in.U32();
  uint32_t header_offset = in.U32();
  entry.name = AsText(in.Take(name_length));
  std::span<const uint8_t> extra = in.Take(extra_length);
  in.Skip(comment_length);
  if (!in.Ok()) return Error::Of(kErrFormat);

  entry.compressed_size = compressed_size;
  entry.uncompressed_size = uncompressed_size;
  entry.header_offset = header_offset;
  if (Error error =
          ReadZip64Extra(extra, uncompressed_size == kZip64Value, compressed_size == kZip64Value,
                         header_offset == kZip64Value, entry)) {
    return error;
  }
  entry.is_directory = IsDirectory(entry.name, maker, attributes);
  entry.mode = PermissionBits(maker, attributes, entry.is_directory);
  return {};
}

Error ReadDirectory(ByteSource& source, std::vector<Entry>& entries, uint64_t& directory_offset) {
  DirectoryLocation where;
  if (Error error = FindDirectory(source, where)) return error;
  // Untrusted values: the directory must lie before the end record, and each entry takes
  // at least a fixed central header in it. Only then is anything allocated.
  if (where.offset > where.end_record_offset ||
      where.size > where.end_record_offset - where.offset ||
      where.entry_count > where.size / kCentralHeaderLen ||
      where.size > std::numeric_limits<size_t>::max()) {  // a 32-bit process holds no more
    return Error::Of(kErrFormat);
  }
  std::vector<uint8_t> directory(static_cast<size_t>(where.size));
  if (Error error = source.ReadAt(where.offset, directory.data(), directory.size())) {
    return error;
  }
  entries.reserve(static_cast<size_t>(where.entry_count));
  Cursor in(directory);
  for (uint64_t i = 0; i < where.entry_count; ++i) {
    Entry entry;
    if (Error error = ReadCentralHeader(in, entry)) return error;
    entries.push_back(std::move(entry));
  }
  directory_offset = where.offset;
  return {};
}

// Where the region of the entry whose local header is at `header_offset` ends: at the next
// local header in the file, or at the central directory.
uint64_t RegionEnd(const std::vector<uint64_t>& header_offsets, uint64_t directory_offset,
                   uint64_t header_offset) {
  auto next = std::upper_bound(header_offsets.begin(), header_offsets.end(), header_offset);
  return next == header_offsets.end() ? directory_offset : std::min(*next, directory_offset);
}

// True when `length` bytes from `offset` end at `end` or before.
bool Fits(uint64_t offset, uint64_t length, uint64_t end) {
  return offset <= end && length <= end - offset;
}

// Each entry's local header and data must lie in a region of their own: two entries sharing
// data would let a small archive write its data many times over. At least the fixed local
// header and the compressed data must fit before the next local header (the central
// directory for the last one); OpenEntry checks again with the header's name and extra.
Error CheckRegions(const std::vector<Entry>& entries, const std::vector<uint64_t>& header_offsets,
                   uint64_t directory_offset) {
  if (std::adjacent_find(header_offsets.begin(), header_offsets.end()) != header_offsets.end()) {
    return Error::Of(kErrFormat);
  }
  for (const Entry& entry : entries) {
    uint64_t end = RegionEnd(header_offsets, directory_offset, entry.header_offset);
    if (!Fits(entry.header_offset, kLocalHeaderLen, end) ||
        !Fits(entry.header_offset + kLocalHeaderLen, entry.compressed_size, end)) {
      return Error::Of(kErrFormat);
    }
  }
  return {};
}

bool HasZip64Extra(std::span<const uint8_t> extra) {
  Cursor fields(extra);
  while (fields.Remaining() >= 4) {
    uint16_t id = fields.U16();
    fields.Skip(fields.U16());
    if (id == kZip64ExtraId && fields.Ok()) return true;
  }
  return false;
}

}  // namespace

Archive::Archive(std::unique_ptr<ByteSource> source, std::vector<Entry> entries,
                 std::vector<uint64_t> header_offsets, uint64_t directory_offset)
    : source_(std::move(source)),
      entries_(std::move(entries)),
      header_offsets_(std::move(header_offsets)),
      directory_offset_(directory_offset) {}

Archive::~Archive() = default;

Error Archive::Open(std::unique_ptr<ByteSource> source, std::unique_ptr<Archive>& archive) {
  std::vector<Entry> entries;
  uint64_t directory_offset = 0;
  Error error = ReadDirectory(*source, entries, directory_offset);
  std::vector<uint64_t> header_offsets;
  if (!error) {
    header_offsets.reserve(entries.size());
    for (const Entry& entry : entries) header_offsets.push_back(entry.header_offset);
    std::sort(header_offsets.begin(), header_offsets.end());
    error = CheckRegions(entries, header_offsets, directory_offset);
  }
  if (error) {
    source->Close();  // the format or read failure is the one to report
    return error;
  }
  archive.reset(new Archive(std::move(source), std::move(entries), std::move(header_offsets),
                            directory_offset));
  return {};
}

Error Archive::OpenEntry(const Entry& entry, std::unique_ptr<EntryReader>& reader) {
  if (entry.method != kMethodStored && entry.method != kMethodDeflated) {
    return Error::Of("zip: unsupported compression method " + std::to_string(entry.method));
  }
  if ((entry.flags & kFlagEncrypted) != 0) return Error::Of(kErrEncrypted);

  uint64_t size = source_->Size();
  if (entry.header_offset > size || kLocalHeaderLen > size - entry.header_offset) {
    return Error::Of(kErrLocalHeader);
  }
  std::array<uint8_t, kLocalHeaderLen> header;
  if (Error error = source_->ReadAt(entry.header_offset, header.data(), header.size())) {
    return error;
  }
  Cursor in(header);
  if (in.U32() != kLocalHeaderSignature) return Error::Of(kErrLocalHeader);
  // Versions needed, flags, method, time, date, CRC-32 and sizes: the central header's
  // copies are the ones that count.
  in.Skip(2 + 2 + 2 + 2 + 2 + 4 + 4 + 4);
  uint16_t name_length = in.U16();
  uint16_t extra_length = in.U16();
  uint64_t extra_offset = entry.header_offset + kLocalHeaderLen + name_length;
  uint64_t data_offset = extra_offset + extra_length;
  if (data_offset > size) return Error::Of(kErrLocalHeader);
  if (!Fits(data_offset, entry.compressed_size,
            RegionEnd(header_offsets_, directory_offset_, entry.header_offset))) {
    return Error::Of(kErrFormat);
  }

  // A data descriptor holds 8-byte sizes when the local header has a ZIP64 extra field
  // (APPNOTE 4.3.9.2), or when a size needs them: a streaming writer learns the size only
  // after the local header is out, too late to give it a ZIP64 field.
  bool zip64_descriptor = false;
  if ((entry.flags & kFlagDataDescriptor) != 0) {
    std::vector<uint8_t> extra(extra_length);
    if (Error error = source_->ReadAt(extra_offset, extra.data(), extra.size())) return error;
    zip64_descriptor = HasZip64Extra(extra) || entry.compressed_size >= kZip64Value ||
                       entry.uncompressed_size >= kZip64Value;
  }
  return EntryReader::Open(*source_, entry, data_offset, zip64_descriptor, reader);
}

Error Archive::Close() { return source_->Close(); }

}  // namespace platform::zip
