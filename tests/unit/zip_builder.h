// Builds zip archives in memory for tests: stored or deflated entries with chosen names,
// maker codes and attributes, false recorded values, data descriptors and ZIP64 records.
// Written from the APPNOTE on its own, not from the reader's constants, so that the two
// check each other.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tests::zip {

enum class Descriptor {
  kNone,
  kSigned,    // with the optional signature 0x08074b50
  kUnsigned,  // without it
};

struct EntryDef {
  std::string name = {};
  std::string content = {};
  uint16_t method = 0;  // 8 deflates `content` (raw deflate); any other stores it as it is
  uint8_t maker = 0;    // high byte of "version made by": 0 MS-DOS, 3 Unix, 11 NTFS, ...
  uint32_t external_attributes = 0;
  uint16_t flags = 0;  // further flag bits; bit 3 comes with `descriptor`
  // A data descriptor after the data, with the true CRC-32 and sizes; the local header
  // then records zeros, as streaming writers do.
  Descriptor descriptor = Descriptor::kNone;
  // Sizes (and in the central header the local header's offset) saturated in the headers
  // and given in ZIP64 extra fields; a data descriptor then has 8-byte sizes.
  bool zip64 = false;
  std::optional<uint32_t> recorded_crc = {};   // in place of the content's CRC-32, in both headers
  std::optional<uint64_t> recorded_size = {};  // in place of the content's size, in both headers
  // Written as the entry's data in place of the encoded content (the compressed size
  // follows it; CRC-32 and uncompressed size remain those of `content`).
  std::optional<std::string> data = {};
};

// Where the parts of a built archive lie, for tests that damage or cut it.
struct EntryLayout {
  uint64_t local_header = 0;
  uint64_t data = 0;
  uint64_t data_size = 0;
  uint64_t descriptor = 0;  // where a descriptor is or would be: right after the data
  uint64_t central_header = 0;
};

struct BuiltZip {
  std::string bytes;
  std::vector<EntryLayout> entries;
  uint64_t central_directory = 0;
  uint64_t central_directory_size = 0;
  uint64_t zip64_end_record = 0;  // 0 when there is none
  uint64_t end_record = 0;
};

class ZipBuilder {
 public:
  ZipBuilder& Add(EntryDef entry);
  ZipBuilder& Comment(std::string comment);
  // Writes a ZIP64 end record and locator, and saturates the counts, size and offset of
  // the end record, so that the central directory is found only through them.
  ZipBuilder& Zip64End();

  BuiltZip Build() const;

 private:
  std::vector<EntryDef> entries_;
  std::string comment_;
  bool zip64_end_ = false;
};

// Raw deflate (no zlib header), as method 8 stores it.
std::string Deflate(std::string_view data);

// Overwrite a little-endian field of built bytes.
void PutU16(std::string& bytes, uint64_t offset, uint16_t value);
void PutU32(std::string& bytes, uint64_t offset, uint32_t value);
void PutU64(std::string& bytes, uint64_t offset, uint64_t value);

}  // namespace tests::zip
