// Our reader of zip archives (PKWARE APPNOTE): end record and central directory, also in
// their ZIP64 forms; stored and deflated entries, streamed, with their size and CRC-32
// checked at the end. Pure C++ over a ByteSource: no <windows.h>.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/zip/byte_source.h"

namespace platform::zip {

// One record of the central directory.
struct Entry {
  std::string name;  // the bytes as stored; '/' separates the elements
  // A directory entry: the name ends in '/', or the maker's attributes say directory
  // (MS-DOS attribute 0x10 for maker codes 0, 11, 14; Unix type 0040000 for 3, 19).
  bool is_directory = false;
  // Permission bits: maker codes 0, 11, 14: 0666 (0777 for a directory) less 0222 when
  // MS-DOS read-only (0x01) is set; maker codes 3, 19: the Unix bits 0777 of the upper 16 bits
  // of the external attributes; every other maker: 0.
  uint32_t mode = 0;
  uint16_t method = 0;  // 0 stored, 8 deflated; OpenEntry refuses every other
  uint16_t flags = 0;   // general-purpose bit flags (bit 0 encrypted, bit 3 data descriptor)
  uint32_t crc32 = 0;
  uint64_t compressed_size = 0;
  uint64_t uncompressed_size = 0;
  uint64_t header_offset = 0;  // of the entry's local header
};

class EntryReader;

namespace internal {
class Decoder;  // an entry's data, stored or inflated, without the checks
}  // namespace internal

class Archive {
 public:
  // Reads the end record (scanning back over a comment), the ZIP64 end locator and record
  // when the end record points there, and the central directory, once. An archive in which
  // two entries share a local header, or one entry's local header and data reach into the
  // next one's or into the central directory, is not a valid zip file. Takes `source`: on
  // success `archive` holds it; on failure the source has been closed (its close result is
  // dropped in favour of the failure) and `archive` is left as it was.
  static Error Open(std::unique_ptr<ByteSource> source, std::unique_ptr<Archive>& archive);

  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;
  ~Archive();

  // The entries in central-directory order.
  const std::vector<Entry>& Entries() const { return entries_; }

  // Opens the content of `entry` (one of Entries()) for reading. Fails for a method other
  // than stored or deflated, an encrypted entry, a damaged local header, data reaching into
  // the next entry's local header or the central directory, or a failed read. The reader
  // reads through this archive's source: close and destroy it before the archive is closed.
  Error OpenEntry(const Entry& entry, std::unique_ptr<EntryReader>& reader);

  // Closes the byte source and returns its result. Call once, last.
  Error Close();

 private:
  Archive(std::unique_ptr<ByteSource> source, std::vector<Entry> entries,
          std::vector<uint64_t> header_offsets, uint64_t directory_offset);

  std::unique_ptr<ByteSource> source_;
  std::vector<Entry> entries_;
  std::vector<uint64_t> header_offsets_;  // of the entries' local headers, ascending
  uint64_t directory_offset_;
};

// The decompressed content of one entry, read in pieces; memory stays flat whatever the
// entry's size.
class EntryReader {
 public:
  EntryReader(const EntryReader&) = delete;
  EntryReader& operator=(const EntryReader&) = delete;
  ~EntryReader();

  // Reads up to `capacity` bytes (capacity > 0) into `buffer` and sets `count` to the number
  // read. A success with count 0 is the end of the entry: its size and CRC-32 have then
  // matched the recorded ones (and the data descriptor's, when flag bit 3 is set; a recorded
  // CRC-32 of zero without a descriptor is not compared). Every byte of content is delivered
  // before a failure is reported: a mismatch found at the end fails the read after the one
  // that returned the last bytes. Content longer than the recorded size is cut one byte past
  // it: the read after the one that delivered that byte fails with the size mismatch. Once
  // a read has failed, every later read returns that first failure again, with count 0.
  Error Read(void* buffer, size_t capacity, size_t& count);

  // Reports how decoding went; releasing the reader's memory is the destructor's work.
  // Succeeds for a stored entry. For a deflated entry whose data failed to decode (damaged, cut
  // short or unreadable) it returns that same failure; otherwise it succeeds. Size and CRC-32
  // mismatches are Read's failures only.
  Error Close();

 private:
  friend class Archive;

  static Error Open(ByteSource& source, const Entry& entry, uint64_t data_offset,
                    bool zip64_descriptor, std::unique_ptr<EntryReader>& reader);
  EntryReader(ByteSource& source, const Entry& entry, uint64_t data_offset, bool zip64_descriptor,
              std::unique_ptr<internal::Decoder> decoder);

  Error CheckEnd();
  Error CheckDataDescriptor();

  ByteSource& source_;
  const Entry entry_;
  const uint64_t data_offset_;
  const bool zip64_descriptor_;  // the data descriptor holds 8-byte sizes
  std::unique_ptr<internal::Decoder> decoder_;
  uint32_t crc_ = 0;  // of the content delivered so far
  uint64_t delivered_ = 0;
  bool ended_ = false;
  Error failure_;  // the first failed read
};

}  // namespace platform::zip
