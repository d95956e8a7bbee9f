/*
 * Checks a zip reader against archives built in memory, good ones as well as ones damaged at
 * chosen offsets. The path is builder bytes, Archive::Open, OpenEntry, Read until it fails or
 * returns a count of 0, then Close; the helpers ahead of the tests wrap these steps and keep the
 * failure of each apart. That matters because the tests fix the step at which a fault shows:
 * directory faults when the archive opens, local header, method and encryption faults when the
 * entry opens, and data, size and checksum faults while reading. A source that logs and can fail
 * its reads and closes is used where the reader's own requests are under test.
 */
#include "platform/zip/zip_reader.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/unit/zip_builder.h"

namespace platform::zip {
namespace {

using tests::zip::BuiltZip;
using tests::zip::Deflate;
using tests::zip::Descriptor;
using tests::zip::EntryDef;
using tests::zip::EntryLayout;
using tests::zip::PutU16;
using tests::zip::PutU32;
using tests::zip::PutU64;
using tests::zip::ZipBuilder;

// Field offsets the tests damage, from the APPNOTE.
constexpr uint64_t kEndEntryCount = 10;       // end record: total entries (u16)
constexpr uint64_t kEndDirectorySize = 12;    // u32
constexpr uint64_t kEndDirectoryOffset = 16;  // u32
// The ZIP64 offsets are written with PutU64, since these fields are 8 bytes wide; a 4-byte write
// would leave the upper half as it was.
constexpr uint64_t kZip64EndEntryCount = 32;  // ZIP64 end record: total entries (u64)
constexpr uint64_t kZip64EndDirectorySize = 40;
// The locator is 20 bytes long and lies right before the end record, so the tests reach this field
// at end_record - 20 + 8.
constexpr uint64_t kZip64LocatorRecordOffset = 8;  // ZIP64 locator: offset of the record (u64)
constexpr uint64_t kLocalExtraLength = 28;         // local header: extra length (u16)
constexpr uint64_t kCentralCompressedSize = 20;    // central header: compressed size (u32)
constexpr uint64_t kCentralNameLength = 28;        // central header: name length (u16)
// The extra field has no fixed offset: it begins at 46 plus the name length, so at 52 for an entry
// named "second".
constexpr uint64_t kCentralExtra = 46;             // central header: where name and extra begin
constexpr uint64_t kCentralHeaderOffset = 42;      // central header: local header offset (u32)

// One message serves for each structural fault found while opening an archive, and also for an
// entry whose data turns out, when it is opened, to reach into the next one.
constexpr char kFormatError[] = "zip: not a valid zip file";

// Computed with zlib directly from the plain content, so the expected value does not come from the
// reader under test.
uint32_t Crc(const std::string& bytes) {
  return static_cast<uint32_t>(
      crc32_z(0, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
}

// What the tests learn from a source the reader works through.
struct SourceLog {
  // The counts live outside the source because the archive owns the source, and a failed open
  // destroys it before the test can look.
  int closes = 0;
  uint64_t largest_read = 0;
};

// A source over memory that can fail reads from an offset on and fail its close.
class FakeSource final : public ByteSource {
 public:
  // The log is held by reference, so it must be declared before the archive that takes the source
  // and outlive it.
  FakeSource(std::string bytes, SourceLog& log) : memory_(std::move(bytes)), log_(log) {}

  // The full size is reported even when reads are set to fail, so the failure appears at a read
  // and not as a shorter file.
  uint64_t Size() const override { return memory_.Size(); }

  // The request is logged before it is judged, so an oversized read counts in largest_read even
  // when it then fails.
  Error ReadAt(uint64_t offset, void* buffer, size_t count) override {
    log_.largest_read = std::max<uint64_t>(log_.largest_read, count);
    // The limit is exclusive: with a limit of 50, a read of 10 bytes at 40 succeeds and one of 11
    // bytes fails as a whole, with no part of it delivered.
    if (offset + count > fail_reads_from) return Error::Of("read failed");
    return memory_.ReadAt(offset, buffer, count);
  }

  // The call is counted even when it is set to fail, so a test can check both the number of closes
  // and the returned error.
  Error Close() override {
    ++log_.closes;
    return close_failure;
  }

  // Public and changeable after the archive has taken the source, so a test can let the opening
  // succeed and make later reads fail. The default is the largest value, which no sum can exceed.
  uint64_t fail_reads_from = std::numeric_limits<uint64_t>::max();
  Error close_failure;

 private:
  MemorySource memory_;
  SourceLog& log_;
};

Error OpenBytes(std::string bytes, std::unique_ptr<Archive>& archive) {
  return Archive::Open(std::make_unique<MemorySource>(std::move(bytes)), archive);
}

// Uses EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value. On
// failure the test goes on with a null or unusable archive, so callers assert the pointer before
// using it.
std::unique_ptr<Archive> MustOpen(std::string bytes) {
  std::unique_ptr<Archive> archive;
  Error error = OpenBytes(std::move(bytes), archive);
  EXPECT_FALSE(error) << error.Message();
  return archive;
}

// Taken by calls with a braced list of named fields, which can form an EntryDef but not a string.
// The archive then holds this one entry, at index 0.
std::unique_ptr<Archive> MustOpen(const EntryDef& entry) {
  return MustOpen(ZipBuilder().Add(entry).Build().bytes);
}

// The whole story of reading one entry the way the extraction does: open, read pieces
// until the end or a failure, close.
struct Reading {
  // When this is set there was no reader, so the other three members keep their defaults and say
  // nothing about reading or closing.
  Error open;
  std::string content;
  Error read;  // the failure that ended the reading; empty when it reached the end
  Error close;
};

// The piece size must be above 0, since a read into an empty buffer is an error of its own.
Reading ReadEntry(Archive& archive, const Entry& entry, size_t piece = 1000) {
  Reading reading;
  std::unique_ptr<EntryReader> reader;
  reading.open = archive.OpenEntry(entry, reader);
  if (reading.open) return reading;
  std::vector<char> buffer(piece);
  while (true) {
    size_t count = 0;
    reading.read = reader->Read(buffer.data(), buffer.size(), count);
    // The failure is tested before the append, so bytes handed over together with an error would
    // be lost from content. Tests that expect all the content before a failure therefore also
    // check that the two come from separate calls.
    if (reading.read || count == 0) break;
    reading.content.append(buffer.data(), count);
  }
  // Close runs after a failed read too, because some tests check whether it repeats that failure.
  reading.close = reader->Close();
  return reading;
}

Reading ReadOnly(const EntryDef& entry, size_t piece = 1000) {
  std::unique_ptr<Archive> archive = MustOpen(entry);
  // The failure to open the archive is put where an entry's open error goes, so a test that
  // compares messages fails with a readable text and does not dereference null.
  if (!archive) return {Error::Of("archive did not open"), {}, {}, {}};
  return ReadEntry(*archive, archive->Entries().at(0), piece);
}

std::string Text(size_t size) {
  std::string text;
  for (size_t i = 0; text.size() < size; ++i) text += "line " + std::to_string(i) + " of text\n";
  text.resize(size);
  return text;
}

// Bytes that deflate poorly, so that the compressed data spans several input chunks.
std::string Noise(size_t size, uint32_t seed) {
  std::string noise(size, '\0');
  for (char& byte : noise) {
    // A linear congruential step in 32-bit unsigned arithmetic, which wraps by definition. The top
    // byte is taken because the low bits of such a generator repeat after short periods. Seed 1
    // gives 1015568748, whose top byte is 60.
    seed = seed * 1664525 + 1013904223;
    byte = static_cast<char>(seed >> 24);
  }
  return noise;
}

// A deflate stream with a stored block of "hello", then a block of the reserved type 3.
const std::string kHelloThenBadBlock = std::string("\x00\x05\x00\xfa\xff", 5) + "hello" + "\x07";

// The archive is a bare end record, the smallest valid input. It must open with an empty list,
// unlike the 22 zero bytes that are refused elsewhere because they lack the signature.
TEST(ZipArchive, EmptyArchiveHasNoEntries) {
  std::unique_ptr<Archive> archive = MustOpen(ZipBuilder().Build().bytes);
  ASSERT_TRUE(archive);
  EXPECT_TRUE(archive->Entries().empty());
  EXPECT_FALSE(archive->Close());
}

TEST(ZipArchive, StoredAndDeflatedEntriesRoundTrip) {
  const std::vector<EntryDef> entries = {
      {.name = "a.txt", .content = "hello"},
      {.name = "b/", .content = ""},
      {.name = "b/c.txt", .content = Text(100000), .method = 8},
      {.name = "empty-stored", .content = ""},
      {.name = "empty-deflated", .content = "", .method = 8},
      {.name = "noise", .content = Noise(5000, 1), .method = 8},
  };
  ZipBuilder builder;
  for (const EntryDef& entry : entries) builder.Add(entry);
  BuiltZip built = builder.Build();
  std::unique_ptr<Archive> archive = MustOpen(built.bytes);
  ASSERT_TRUE(archive);
  ASSERT_EQ(archive->Entries().size(), entries.size());

  for (size_t i = 0; i < entries.size(); ++i) {
    const Entry& entry = archive->Entries()[i];
    SCOPED_TRACE(entry.name);
    EXPECT_EQ(entry.name, entries[i].name);
    EXPECT_EQ(entry.method, entries[i].method);
    EXPECT_EQ(entry.flags, 0);
    EXPECT_EQ(entry.crc32, Crc(entries[i].content));
    EXPECT_EQ(entry.uncompressed_size, entries[i].content.size());
    EXPECT_EQ(entry.compressed_size, built.entries[i].data_size);
    // Sizes and offsets are compared with the layout the builder reports, so an error in the
    // directory parsing shows here before any data is read.
    EXPECT_EQ(entry.header_offset, built.entries[i].local_header);
    // One archive serves three full readings of each entry, so opening an entry must not use it
    // up. Pieces of 1 and 7 bytes leave decoded output waiting between calls, and the 100000 bytes
    // of text do not fit into one piece of 65536.
    for (size_t piece : {size_t{1}, size_t{7}, size_t{65536}}) {
      Reading reading = ReadEntry(*archive, entry, piece);
      EXPECT_FALSE(reading.open) << reading.open.Message();
      EXPECT_FALSE(reading.read) << reading.read.Message();
      EXPECT_FALSE(reading.close) << reading.close.Message();
      EXPECT_EQ(reading.content, entries[i].content) << "piece " << piece;
    }
  }
  EXPECT_FALSE(archive->Close());
}

TEST(ZipEntryReader, LargeDeflatedEntryStreamsInBoundedChunks) {
  // The noise hardly shrinks, which keeps the compressed data above the 786432 bytes asserted
  // below; the text adds a part that compresses well.
  std::string content = Noise(1 << 20, 2) + Text(3 << 20);
  BuiltZip built = ZipBuilder().Add({.name = "big", .content = content, .method = 8}).Build();
  ASSERT_GT(built.entries[0].data_size, 3u * 256 * 1024);  // several input chunks
  SourceLog log;
  std::unique_ptr<Archive> archive;
  ASSERT_FALSE(Archive::Open(std::make_unique<FakeSource>(built.bytes, log), archive));
  log.largest_read = 0;  // count the entry's reads only

  Reading reading = ReadEntry(*archive, archive->Entries()[0], 65536);
  EXPECT_FALSE(reading.read) << reading.read.Message();
  EXPECT_FALSE(reading.close);
  // Compared inside EXPECT_TRUE so that a mismatch does not print two strings of 4 MiB.
  EXPECT_TRUE(reading.content == content);
  // The lower bound rules out reading in tiny pieces, the upper one a single request that grows
  // with the entry.
  EXPECT_GE(log.largest_read, 64u * 1024);
  EXPECT_LE(log.largest_read, 1024u * 1024);
}

TEST(ZipArchive, NonZipInputIsNotAValidZipFile) {
  const std::vector<std::string> inputs = {
      "",
      "PK",
      std::string(21, '\0'),
      std::string(22, '\0'),
      "This is a text file, not an archive, though it is long enough to hold an end record.",
      ZipBuilder().Add({.name = "a", .content = "x"}).Build().bytes.substr(0, 40),  // local part
  };
  // An end record takes 22 bytes, so 21 zeros are too short to hold one, while 22 are long enough
  // but have no signature. The last input keeps the front of a real archive and loses its end
  // record.
  for (const std::string& input : inputs) {
    std::unique_ptr<Archive> archive;
    Error error = OpenBytes(input, archive);
    EXPECT_EQ(error.Message(), kFormatError) << "input of " << input.size() << " bytes";
    EXPECT_FALSE(archive);
  }
}

TEST(ZipArchive, EveryTruncationFails) {
  std::string bytes = ZipBuilder()
                          .Add({.name = "a.txt", .content = "hello"})
                          .Add({.name = "b.txt", .content = Text(300), .method = 8})
                          .Build()
                          .bytes;
  // Without a comment the end record is the last thing in the file, so even a cut of one byte
  // leaves it incomplete. The loop stops short of the full length, which would open.
  for (size_t length = 0; length < bytes.size(); ++length) {
    std::unique_ptr<Archive> archive;
    EXPECT_EQ(OpenBytes(bytes.substr(0, length), archive).Message(), kFormatError)
        << "cut to " << length;
  }
}

TEST(ZipArchive, FailedOpenClosesTheSource) {
  SourceLog log;
  std::unique_ptr<Archive> archive;
  Error error = Archive::Open(std::make_unique<FakeSource>("not a zip", log), archive);
  EXPECT_EQ(error.Message(), kFormatError);
  // Exactly one close: the fake source does not count its own destruction, so a reader that merely
  // dropped the source would leave this at 0.
  EXPECT_EQ(log.closes, 1);
}

TEST(ZipArchive, CloseClosesTheSourceAndReturnsItsFailure) {
  SourceLog log;
  auto source = std::make_unique<FakeSource>(ZipBuilder().Build().bytes, log);
  // Set before the move, while the test still holds the source.
  source->close_failure = Error::Of("close failed");
  std::unique_ptr<Archive> archive;
  ASSERT_FALSE(Archive::Open(std::move(source), archive));
  // A successful open must leave the source open, since entry data is read from it later.
  EXPECT_EQ(log.closes, 0);
  EXPECT_EQ(archive->Close().Message(), "close failed");
  EXPECT_EQ(log.closes, 1);
}

TEST(ZipArchive, EndRecordWithComment) {
  const std::vector<std::string> comments = {
      "a comment",
      std::string("looks like PK") + "\x05\x06" + " an end record",
      std::string(65535, 'c'),
  };
  // The second comment holds the signature of an end record, which a search from the back meets
  // before the real one. Only 18 bytes follow from there to the end, 4 of signature and 14 of
  // text, too few for a record of 22. The third is the longest that a 16-bit length allows and
  // puts the record 65557 bytes before the end of the file.
  for (const std::string& comment : comments) {
    std::unique_ptr<Archive> archive =
        MustOpen(ZipBuilder().Add({.name = "a", .content = "x"}).Comment(comment).Build().bytes);
    ASSERT_TRUE(archive) << "comment of " << comment.size() << " bytes";
    ASSERT_EQ(archive->Entries().size(), 1u);
    EXPECT_EQ(ReadEntry(*archive, archive->Entries()[0]).content, "x");
  }
}

TEST(ZipArchive, CommentLongerThanTheFileAllowsIsRefused) {
  BuiltZip built = ZipBuilder().Add({.name = "a", .content = "x"}).Comment("abc").Build();
  // Offset 20 of the end record is the comment length. The file ends 3 bytes after the record, so
  // a length of 4 points past it.
  PutU16(built.bytes, built.end_record + 20, 4);  // one byte more than is there
  std::unique_ptr<Archive> archive;
  EXPECT_EQ(OpenBytes(built.bytes, archive).Message(), kFormatError);
}

TEST(ZipArchive, Zip64EndRecordLocatesTheDirectory) {
  BuiltZip built = ZipBuilder()
                       .Add({.name = "a.txt", .content = "hello"})
                       .Add({.name = "b.txt", .content = Text(5000), .method = 8})
                       .Zip64End()
                       .Build();
  // Guards the test itself: 0 means that no ZIP64 record was built, and the writes below would
  // then hit the start of the file.
  ASSERT_NE(built.zip64_end_record, 0u);
  std::unique_ptr<Archive> archive = MustOpen(built.bytes);
  ASSERT_TRUE(archive);
  ASSERT_EQ(archive->Entries().size(), 2u);
  EXPECT_EQ(ReadEntry(*archive, archive->Entries()[0]).content, "hello");
  EXPECT_EQ(ReadEntry(*archive, archive->Entries()[1]).content, Text(5000));

  // The end record's own values are saturated: without the ZIP64 records nothing is found.
  std::string no_locator = built.bytes;
  // Overwrites the locator's signature, so the record is intact but nothing points to it.
  PutU32(no_locator, built.end_record - 20, 0x12345678);
  EXPECT_EQ(OpenBytes(no_locator, archive).Message(), kFormatError);
  std::string no_record = built.bytes;
  PutU32(no_record, built.zip64_end_record, 0x12345678);
  EXPECT_EQ(OpenBytes(no_record, archive).Message(), kFormatError);
  std::string record_beyond = built.bytes;
  // Moves the pointer to the end record, where the 22 bytes left cannot hold a ZIP64 record, whose
  // fixed part is 56 bytes.
  PutU64(record_beyond, built.end_record - 20 + kZip64LocatorRecordOffset, built.end_record);
  EXPECT_EQ(OpenBytes(record_beyond, archive).Message(), kFormatError);
}

TEST(ZipArchive, Zip64ExtraFieldGivesSizesAndOffset) {
  const std::vector<EntryDef> entries = {
      {.name = "first", .content = "first entry", .zip64 = true},
      {.name = "second", .content = Text(20000), .method = 8, .zip64 = true},
      {.name = "third", .content = "stored", .descriptor = Descriptor::kSigned, .zip64 = true},
  };
  ZipBuilder builder;
  for (const EntryDef& entry : entries) builder.Add(entry);
  // The ZIP64 end record is added as well, so both the way to the directory and the values inside
  // it come from ZIP64 structures.
  BuiltZip built = builder.Zip64End().Build();
  std::unique_ptr<Archive> archive = MustOpen(built.bytes);
  ASSERT_TRUE(archive);
  ASSERT_EQ(archive->Entries().size(), entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    const Entry& entry = archive->Entries()[i];
    SCOPED_TRACE(entry.name);
    EXPECT_EQ(entry.uncompressed_size, entries[i].content.size());
    // The headers hold saturated values here, so these matches can come only from the extra field.
    // For the third entry the local header has no sizes either, because it uses a descriptor.
    EXPECT_EQ(entry.compressed_size, built.entries[i].data_size);
    EXPECT_EQ(entry.header_offset, built.entries[i].local_header);
    Reading reading = ReadEntry(*archive, entry);
    EXPECT_FALSE(reading.read) << reading.read.Message();
    EXPECT_EQ(reading.content, entries[i].content);
  }

  // Saturated sizes without the extra field that should give them.
  std::string no_extra = built.bytes;
  const EntryLayout& second = built.entries[1];
  // Replaces the id of the extra field and leaves its length alone, so the field can still be
  // stepped over but is no longer the ZIP64 one. The saturated sizes must then be refused, not
  // taken as real.
  PutU16(no_extra, second.central_header + kCentralExtra + entries[1].name.size(), 0x9999);
  EXPECT_EQ(OpenBytes(no_extra, archive).Message(), kFormatError);
}

// The first three members after the struct opens go into the built entry; the last two are what
// the reader must make of them.
struct ModeCase {
  std::string name;
  uint8_t maker;
  uint32_t attributes;
  bool is_directory;
  uint32_t mode;
};

// For the MS-DOS family, bit 0x10 makes a directory and bit 0x01 takes the write bits away: 0x11
// turns 0777 into 0555. For Unix the type comes from st_mode and the mode keeps its low nine bits,
// so 0104755 gives 0755 without setuid. A trailing slash makes a directory for each maker tried,
// and does not alter Unix permission bits.
TEST(ZipArchive, DirectoryFlagAndPermissionBitsByMakerCode) {
  const std::vector<ModeCase> cases = {
      // MS-DOS (0), NTFS (11), VFAT (14): the MS-DOS attributes.
      {"file", 0, 0x00, false, 0666},
      {"file", 0, 0x20, false, 0666},  // archive bit
      {"file", 0, 0x01, false, 0444},
      {"dir", 0, 0x10, true, 0777},
      {"dir", 0, 0x11, true, 0555},
      {"dir/", 0, 0x00, true, 0777},
      {"file", 0, 040755u << 16, false, 0666},  // Unix bits mean nothing for this maker
      {"file", 11, 0x01, false, 0444},
      {"dir", 11, 0x10, true, 0777},
      {"file", 14, 0x00, false, 0666},
      {"dir", 14, 0x10, true, 0777},
      {"back\\", 0, 0x00, false, 0666},  // a backslash does not make a directory
      // Unix (3) and OS X (19): st_mode in the upper 16 bits.
      {"file", 3, 0100644u << 16, false, 0644},
      {"file", 3, 0100444u << 16, false, 0444},
      {"setuid", 3, 0104755u << 16, false, 0755},
      {"dir", 3, 040755u << 16, true, 0755},
      {"dir/", 3, 0100644u << 16, true, 0644},
      {"link", 3, 0120777u << 16, false, 0777},
      {"fifo", 3, 0010644u << 16, false, 0644},
      {"file", 3, 0x10, false, 0},  // the MS-DOS bit means nothing for this maker
      {"file", 19, 0100600u << 16, false, 0600},
      {"dir", 19, 040700u << 16, true, 0700},
      // Every other maker: no bits, directory by name only.
      {"dir", 10, 0x10, false, 0},
      {"dir", 7, 040755u << 16, false, 0},
      {"dir/", 7, 0x00, true, 0},
  };
  ZipBuilder builder;
  for (const ModeCase& c : cases) {
    // Many cases share a name, so the archive must keep duplicates and their order; results are
    // matched by index and not by name.
    builder.Add({.name = c.name, .maker = c.maker, .external_attributes = c.attributes});
  }
  std::unique_ptr<Archive> archive = MustOpen(builder.Build().bytes);
  ASSERT_TRUE(archive);
  ASSERT_EQ(archive->Entries().size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    const Entry& entry = archive->Entries()[i];
    SCOPED_TRACE(::testing::Message()
                 << "case " << i << ": " << cases[i].name << ", maker " << int{cases[i].maker}
                 << ", attributes 0x" << std::hex << cases[i].attributes);
    EXPECT_EQ(entry.is_directory, cases[i].is_directory);
    EXPECT_EQ(entry.mode, cases[i].mode) << std::oct << "mode 0" << entry.mode;
  }
}

TEST(ZipEntryReader, UnsupportedMethodFailsAtOpen) {
  for (uint16_t method : {1, 9, 12, 14, 93, 99}) {
    // The builder stores the content unchanged for these methods, so the method number is the one
    // thing wrong. The archive itself must still open, and the refusal must come before any byte
    // is delivered as content.
    Reading reading = ReadOnly({.name = "m", .content = "data", .method = method});
    EXPECT_EQ(reading.open.Message(),
              "zip: unsupported compression method " + std::to_string(method));
  }
}

TEST(ZipEntryReader, EncryptedEntryFailsAtOpen) {
  // Bit 0 of the flags marks encryption; the data is plain, so the refusal can rest on the flag
  // alone.
  Reading reading = ReadOnly({.name = "secret", .content = "data", .flags = 0x0001});
  EXPECT_EQ(reading.open.Message(), "zip: encrypted entries are not supported");
}

TEST(ZipEntryReader, DamagedLocalHeaderFailsAtOpen) {
  BuiltZip built = ZipBuilder()
                       .Add({.name = "a", .content = "first"})
                       .Add({.name = "b", .content = "second"})
                       .Build();
  // Only the local header of the second entry is touched. The directory stays whole, so the
  // archive opens and the first entry remains readable.
  const EntryLayout& b = built.entries[1];
  std::vector<std::string> damaged;
  damaged.push_back(built.bytes);
  damaged.back()[b.local_header] = 'X';  // signature
  damaged.push_back(built.bytes);
  // An extra field of 65535 bytes puts the start of the data beyond the end of the file, which
  // counts as a bad local header. Data that stays in the file but runs into the next entry gives
  // the format error instead.
  PutU16(damaged.back(), b.local_header + kLocalExtraLength, 0xFFFF);  // data past the end
  for (const std::string& bytes : damaged) {
    std::unique_ptr<Archive> archive = MustOpen(bytes);
    ASSERT_TRUE(archive);
    EXPECT_EQ(ReadEntry(*archive, archive->Entries()[0]).content, "first");
    EXPECT_EQ(ReadEntry(*archive, archive->Entries()[1]).open.Message(),
              "zip: invalid local file header");
  }
}

// A small archive whose entries share one local entry would write its data many times over.
TEST(ZipArchive, EntriesSharingOrOverlappingDataAreRefusedAtOpen) {
  BuiltZip shared;
  {
    ZipBuilder builder;
    // If opened, this archive would yield 20 times 100000 bytes, 2000000 in all, from a single
    // small deflated run.
    for (int i = 0; i < 20; ++i) {
      builder.Add({.name = "zeros", .content = std::string(100000, '\0'), .method = 8});
    }
    shared = builder.Build();
    for (const EntryLayout& entry : shared.entries) {
      PutU32(shared.bytes, entry.central_header + kCentralHeaderOffset,
             static_cast<uint32_t>(shared.entries[0].local_header));
    }
  }
  BuiltZip two = ZipBuilder()
                     .Add({.name = "a", .content = "first"})
                     .Add({.name = "b", .content = "second"})
                     .Build();
  const EntryLayout& a = two.entries[0];
  const EntryLayout& b = two.entries[1];
  BuiltZip zip64 = ZipBuilder().Add({.name = "a", .content = "abc", .zip64 = true}).Build();
  struct Case {
    const char* what;
    std::string bytes;
  };
  std::vector<Case> cases = {{"twenty entries on one local entry", shared.bytes}};
  // Appends a fresh copy of the archive and damages that copy, so the cases do not build on each
  // other. The offset is one in the built archive and holds for the copy as well.
  auto damaged = [&](const char* what, const BuiltZip& built, uint64_t at, uint32_t value) {
    cases.push_back({what, built.bytes});
    PutU32(cases.back().bytes, at, value);
  };
  // The first entry starts at 0, so offset 3 lies within its own local header.
  damaged("header inside the first entry", two, b.central_header + kCentralHeaderOffset, 3);
  damaged("header in the central directory", two, b.central_header + kCentralHeaderOffset,
          static_cast<uint32_t>(two.central_directory));
  damaged("header after the central directory", two, b.central_header + kCentralHeaderOffset,
          static_cast<uint32_t>(two.bytes.size() - 10));
  // Eight bytes too many, not one: the local name of one byte is not known from the directory, so
  // an overlap that small is left for the opening of the entry.
  damaged("data into the next header", two, a.central_header + kCentralCompressedSize,
          static_cast<uint32_t>(b.local_header - a.data + 8));
  // The size claimed is that of the whole second entry, header included, so data that starts after
  // the header must run past the start of the directory.
  damaged("data into the central directory", two, b.central_header + kCentralCompressedSize,
          static_cast<uint32_t>(two.central_directory - b.local_header));
  cases.push_back({"data past the end", zip64.bytes});
  // The compressed size sits in the extra field: 46 fixed bytes, 1 of name, 4 of field id and
  // length, 8 of uncompressed size, so at offset 59. The new value is 1 GiB in a tiny file.
  PutU64(cases.back().bytes, zip64.entries[0].central_header + kCentralExtra + 1 + 4 + 8, 1u << 30);
  for (const Case& c : cases) {
    SourceLog log;
    std::unique_ptr<Archive> archive;
    EXPECT_EQ(Archive::Open(std::make_unique<FakeSource>(c.bytes, log), archive).Message(),
              kFormatError)
        << c.what;
    EXPECT_EQ(log.closes, 1) << c.what;
  }
}

// What the directory alone cannot tell: the local header's name and extra field come
// before the data, which must still end before the next entry begins.
TEST(ZipEntryReader, DataReachingIntoTheNextEntryFailsAtOpen) {
  // The first name is long on purpose. Counted without it, 30 header bytes and 6 of data end at
  // 36, well before the second entry, so the archive opens. With its 11 bytes the data ends at 47,
  // one past the start of the second entry at 46, which shows once the local header is read.
  BuiltZip built = ZipBuilder()
                       .Add({.name = "a-long-name", .content = "first"})
                       .Add({.name = "b", .content = "second"})
                       .Add({.name = "c", .content = "third"})
                       .Build();
  const EntryLayout& a = built.entries[0];
  const EntryLayout& b = built.entries[1];
  struct Case {
    std::string bytes;
    size_t overlapping;  // the entry whose open fails
  };
  std::vector<Case> cases = {{built.bytes, 0}, {built.bytes, 1}};
  PutU32(cases[0].bytes, a.central_header + kCentralCompressedSize,
         static_cast<uint32_t>(a.data_size + 1));  // one byte of the next local header
  // The data now starts 4 bytes later, so its 6 bytes end inside the third entry's local header.
  PutU16(cases[1].bytes, b.local_header + kLocalExtraLength, 4);  // data moves into the next one
  for (const Case& c : cases) {
    std::unique_ptr<Archive> archive = MustOpen(c.bytes);
    ASSERT_TRUE(archive);
    const std::vector<Entry>& entries = archive->Entries();
    for (size_t i = 0; i < entries.size(); ++i) {
      Reading reading = ReadEntry(*archive, entries[i]);
      if (i == c.overlapping) {
        EXPECT_EQ(reading.open.Message(), kFormatError) << "entry " << i;
      } else {
        // The damage must stay confined to its own entry: the neighbours in the same archive still
        // open and read to the end.
        EXPECT_FALSE(reading.open || reading.read) << "entry " << i;
      }
    }
  }
}

TEST(ZipEntryReader, StoredEntryWithWrongCrcDeliversAllBytesThenFails) {
  std::unique_ptr<Archive> archive =
      MustOpen({.name = "a", .content = "hello world", .recorded_crc = 0x12345678});
  ASSERT_TRUE(archive);
  std::unique_ptr<EntryReader> reader;
  ASSERT_FALSE(archive->OpenEntry(archive->Entries()[0], reader));
  // The buffer is exactly as long as the content, so the first call returns all of it and has no
  // room to look further. The checksum failure belongs to the next call, and repeated calls must
  // return it again with a count of 0.
  char buffer[11];
  size_t count = 0;
  EXPECT_FALSE(reader->Read(buffer, sizeof buffer, count));
  EXPECT_EQ(std::string(buffer, count), "hello world");
  EXPECT_EQ(reader->Read(buffer, sizeof buffer, count).Message(), "zip: checksum error");
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(reader->Read(buffer, sizeof buffer, count).Message(), "zip: checksum error");
  EXPECT_EQ(count, 0u);
  // A stored entry does not repeat the checksum failure at Close, so a caller has to take it from
  // Read.
  EXPECT_FALSE(reader->Close());
}

TEST(ZipEntryReader, WrongCrcOfDeflatedEntryFailsAfterTheContent) {
  // The content has to arrive in calls that succeed, as the reading helper drops bytes returned
  // with an error.
  Reading reading = ReadOnly({.name = "a", .content = Text(3000), .method = 8, .recorded_crc = 1});
  EXPECT_EQ(reading.content, Text(3000));
  EXPECT_EQ(reading.read.Message(), "zip: checksum error");
  EXPECT_FALSE(reading.close);
}

// Content shorter than recorded fails after all of it; longer content stops one byte past
// the recorded size.
TEST(ZipEntryReader, WrongRecordedSizeFailsAtTheSizeOrAtTheEnd) {
  for (uint16_t method : {0, 8}) {
    for (uint64_t size : {0, 10, 12, 100000}) {
      Reading reading = ReadOnly(
          {.name = "a", .content = "hello world", .method = method, .recorded_size = size});
      SCOPED_TRACE(::testing::Message() << "method " << method << ", size " << size);
      EXPECT_FALSE(reading.open);
      // The real content has 11 bytes. A recorded size of 0 gives "h" and 10 gives all 11, each
      // one byte past the size; for 12 and 100000, substr stops at the end of the string. With
      // size 0 the single byte does not match the CRC-32 either, yet the size failure is the one
      // reported.
      EXPECT_EQ(reading.content, std::string("hello world").substr(0, size + 1));
      EXPECT_EQ(reading.read.Message(), "zip: size mismatch");
      EXPECT_FALSE(reading.close);
    }
  }
}

// A deflated bomb that declares 10 bytes stops within one read.
TEST(ZipEntryReader, EntryLongerThanItsSizeStopsWithinOneRead) {
  const std::string zeros(size_t{8} << 20, '\0');
  for (Descriptor descriptor : {Descriptor::kNone, Descriptor::kSigned}) {
    std::unique_ptr<Archive> archive = MustOpen({.name = "bomb",
                                                 .content = zeros,
                                                 .method = 8,
                                                 .descriptor = descriptor,
                                                 .recorded_size = 10});
    ASSERT_TRUE(archive);
    std::unique_ptr<EntryReader> reader;
    ASSERT_FALSE(archive->OpenEntry(archive->Entries()[0], reader));
    // The buffer has room for 1 MiB, so the count of 11 below shows that the declared size, not
    // the buffer, limits the output: 10 bytes and one more to prove the excess.
    std::vector<char> buffer(size_t{1} << 20);
    size_t count = 0;
    EXPECT_FALSE(reader->Read(buffer.data(), buffer.size(), count));
    EXPECT_EQ(count, 11u);
    EXPECT_EQ(reader->Read(buffer.data(), buffer.size(), count).Message(), "zip: size mismatch");
    EXPECT_EQ(count, 0u);
    EXPECT_FALSE(reader->Close());
  }
}

TEST(ZipEntryReader, ZeroCrcWithoutDescriptorIsNotCompared) {
  for (uint16_t method : {0, 8}) {
    // A CRC-32 of 0 in the headers is taken as not recorded, so content whose real checksum
    // differs still reads to its end.
    Reading reading =
        ReadOnly({.name = "a", .content = "hello", .method = method, .recorded_crc = 0});
    EXPECT_FALSE(reading.read) << reading.read.Message();
    EXPECT_EQ(reading.content, "hello");
  }
  // With a data descriptor the recorded CRC-32 counts, zero or not.
  Reading reading = ReadOnly(
      {.name = "a", .content = "hello", .descriptor = Descriptor::kSigned, .recorded_crc = 0});
  // The descriptor holds the true CRC-32, so the failure comes from the 0 in the central header
  // being compared as well.
  EXPECT_EQ(reading.read.Message(), "zip: checksum error");
}

TEST(ZipEntryReader, DataDescriptorsOfEveryFormAreRead) {
  for (uint16_t method : {0, 8}) {
    for (Descriptor descriptor : {Descriptor::kSigned, Descriptor::kUnsigned}) {
      for (bool zip64 : {false, true}) {
        // The eight combinations give four descriptor lengths: 16 bytes signed and 12 unsigned, or
        // 24 and 20 with 8-byte sizes. No flag tells whether the signature is there, so the reader
        // has to find out from the bytes.
        SCOPED_TRACE(::testing::Message()
                     << "method " << method << ", signed " << (descriptor == Descriptor::kSigned)
                     << ", zip64 " << zip64);
        std::unique_ptr<Archive> archive = MustOpen({.name = "d",
                                                     .content = Text(2000),
                                                     .method = method,
                                                     .descriptor = descriptor,
                                                     .zip64 = zip64});
        ASSERT_TRUE(archive);
        // Bit 3 alone: it announces the descriptor, while the use of ZIP64 sets no flag.
        EXPECT_EQ(archive->Entries()[0].flags, 0x0008);
        Reading reading = ReadEntry(*archive, archive->Entries()[0]);
        EXPECT_FALSE(reading.read) << reading.read.Message();
        EXPECT_EQ(reading.content, Text(2000));
      }
    }
  }
}

TEST(ZipEntryReader, DataDescriptorCrcAndSizesAreCompared) {
  struct Case {
    Descriptor descriptor;
    bool zip64;
    uint64_t field;  // offset within the descriptor
    size_t width;
    std::string failure;
  };
  // The order in the descriptor is signature if present, CRC-32, compressed size, uncompressed
  // size. Signed, these start at 0, 4, 8 and 12; without the signature each moves 4 lower. With
  // 8-byte sizes the signed form has them at 8 and 16, the unsigned one at 4 and 12.
  const std::vector<Case> cases = {
      {Descriptor::kSigned, false, 4, 4, "zip: checksum error"},
      {Descriptor::kSigned, false, 8, 4, "zip: size mismatch"},
      {Descriptor::kSigned, false, 12, 4, "zip: size mismatch"},
      {Descriptor::kUnsigned, false, 0, 4, "zip: checksum error"},
      {Descriptor::kUnsigned, false, 4, 4, "zip: size mismatch"},
      {Descriptor::kUnsigned, false, 8, 4, "zip: size mismatch"},
      {Descriptor::kSigned, true, 4, 4, "zip: checksum error"},
      {Descriptor::kSigned, true, 8, 8, "zip: size mismatch"},
      {Descriptor::kSigned, true, 16, 8, "zip: size mismatch"},
      {Descriptor::kUnsigned, true, 12, 8, "zip: size mismatch"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "signed " << (c.descriptor == Descriptor::kSigned)
                                      << ", zip64 " << c.zip64 << ", field " << c.field);
    BuiltZip built = ZipBuilder()
                         .Add({.name = "d",
                               .content = "hello",
                               .method = 8,
                               .descriptor = c.descriptor,
                               .zip64 = c.zip64})
                         .Build();
    uint64_t at = built.entries[0].descriptor + c.field;
    // The write has the width of the field, so neighbouring fields keep their true values and just
    // one comparison can fail.
    if (c.width == 4) {
      PutU32(built.bytes, at, 0x0BADF00D);
    } else {
      PutU64(built.bytes, at, 0x0BADF00D);
    }
    std::unique_ptr<Archive> archive = MustOpen(built.bytes);
    ASSERT_TRUE(archive);
    Reading reading = ReadEntry(*archive, archive->Entries()[0]);
    // The descriptor follows the data, so its faults are reported after the whole content has been
    // delivered.
    EXPECT_EQ(reading.content, "hello");
    EXPECT_EQ(reading.read.Message(), c.failure);
    EXPECT_FALSE(reading.close);
  }
}

TEST(ZipEntryReader, DamagedDeflateDataFailsReadAndClose) {
  // The replacement data takes 11 bytes: a 5-byte block header, "hello" and 07, whose low three
  // bits mark a last block of type 3. Size and CRC-32 stay those of "hello", so the block type is
  // the only fault, and Close must return it again.
  Reading reading =
      ReadOnly({.name = "a", .content = "hello", .method = 8, .data = kHelloThenBadBlock});
  EXPECT_FALSE(reading.open);
  EXPECT_EQ(reading.content, "hello");  // what was decoded before the damage
  EXPECT_EQ(reading.read.Message(), "zlib: invalid block type");
  EXPECT_EQ(reading.close.Message(), "zlib: invalid block type");
}

TEST(ZipEntryReader, DeflateDataCutShortFailsReadAndClose) {
  std::string content = Noise(100000, 3);
  std::string deflated = Deflate(content);
  // The compressed size follows the shortened data, so the archive is consistent and the deflate
  // stream alone is incomplete. The cases run from no data at all to a single missing byte at the
  // end.
  for (size_t kept : {size_t{0}, size_t{1}, deflated.size() / 2, deflated.size() - 1}) {
    SCOPED_TRACE(::testing::Message() << "kept " << kept << " of " << deflated.size());
    Reading reading =
        ReadOnly({.name = "a", .content = content, .method = 8, .data = deflated.substr(0, kept)});
    EXPECT_FALSE(reading.open);
    EXPECT_EQ(reading.read.Message(), "zip: unexpected end of deflated data");
    EXPECT_EQ(reading.close.Message(), "zip: unexpected end of deflated data");
    // How much gets decoded before the cut is left open, but it must be a prefix of the real
    // content; an empty result passes too.
    EXPECT_EQ(content.compare(0, reading.content.size(), reading.content), 0);
  }
}

TEST(ZipEntryReader, UnreadableDataFailsReadAndOnlyADeflatedClose) {
  for (uint16_t method : {0, 8}) {
    SCOPED_TRACE(::testing::Message() << "method " << method);
    BuiltZip built =
        ZipBuilder().Add({.name = "a", .content = Text(5000), .method = method}).Build();
    SourceLog log;
    auto source = std::make_unique<FakeSource>(built.bytes, log);
    // Taken before the move: the archive owns the object afterwards, but its address stays the
    // same, so the reference is good while the archive lives.
    FakeSource& fake = *source;
    std::unique_ptr<Archive> archive;
    ASSERT_FALSE(Archive::Open(std::move(source), archive));
    // Set after the archive is open, so its directory reads succeed. The limit lies 10 bytes into
    // the data, which lets the local header be read and makes a request for the data fail.
    fake.fail_reads_from = built.entries[0].data + 10;
    Reading reading = ReadEntry(*archive, archive->Entries()[0]);
    EXPECT_FALSE(reading.open);
    EXPECT_EQ(reading.read.Message(), "read failed");
    // Close repeats the failure for a deflated entry and reports none for a stored one.
    EXPECT_EQ(reading.close.Message(), method == 8 ? "read failed" : "");
  }
}

TEST(ZipEntryReader, ReadsAfterTheEndKeepReturningNothing) {
  std::unique_ptr<Archive> archive = MustOpen({.name = "a", .content = "abc", .method = 8});
  ASSERT_TRUE(archive);
  std::unique_ptr<EntryReader> reader;
  ASSERT_FALSE(archive->OpenEntry(archive->Entries()[0], reader));
  char buffer[16];
  size_t count = 0;
  ASSERT_FALSE(reader->Read(buffer, sizeof buffer, count));
  EXPECT_EQ(std::string(buffer, count), "abc");
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(reader->Read(buffer, sizeof buffer, count));
    EXPECT_EQ(count, 0u);
  }
  // An empty buffer is an error and not a count of 0 with success, which a loop like the one in
  // the reading helper would take for the end of the entry.
  EXPECT_TRUE(reader->Read(buffer, 0, count));
  EXPECT_FALSE(reader->Close());
}

TEST(ZipArchive, HostileCountsAndSizesFailWithoutLargeReads) {
  BuiltZip plain = ZipBuilder().Add({.name = "a", .content = "hello"}).Build();
  BuiltZip zip64 = ZipBuilder().Add({.name = "a", .content = "hello"}).Zip64End().Build();
  std::vector<std::string> hostile;
  hostile.push_back(plain.bytes);
  // One below 0xFFFF, because the full value is the mark that sends a reader to the ZIP64 records;
  // the directory size and offset below avoid 0xFFFFFFFF for the same reason.
  PutU16(hostile.back(), plain.end_record + kEndEntryCount, 0xFFFE);
  hostile.push_back(plain.bytes);
  PutU32(hostile.back(), plain.end_record + kEndDirectorySize, 0xFFFFFFF0);
  hostile.push_back(plain.bytes);
  PutU32(hostile.back(), plain.end_record + kEndDirectoryOffset, 0xFFFFFF00);
  hostile.push_back(plain.bytes);
  PutU16(hostile.back(), plain.entries[0].central_header + kCentralNameLength, 0xFFFF);
  hostile.push_back(zip64.bytes);
  // At 46 bytes for each central header, this many entries would need more bytes than 64 bits can
  // count, so a plain multiplication would wrap.
  PutU64(hostile.back(), zip64.zip64_end_record + kZip64EndEntryCount, uint64_t{1} << 62);
  hostile.push_back(zip64.bytes);
  PutU64(hostile.back(), zip64.zip64_end_record + kZip64EndDirectorySize, uint64_t{1} << 62);
  hostile.push_back(zip64.bytes);
  PutU64(hostile.back(), zip64.end_record - 20 + kZip64LocatorRecordOffset, uint64_t{1} << 62);
  for (size_t i = 0; i < hostile.size(); ++i) {
    SourceLog log;
    std::unique_ptr<Archive> archive;
    Error error = Archive::Open(std::make_unique<FakeSource>(hostile[i], log), archive);
    EXPECT_EQ(error.Message(), kFormatError) << "case " << i;
    // The fake source logs requests before serving them, so even a huge read that was refused
    // would show here.
    EXPECT_LE(log.largest_read, hostile[i].size()) << "case " << i;
  }
}

// Flip each byte of a good archive in turn. Whatever the damage, the reader must fail
// cleanly or read something; under the sanitizers this finds stray reads.
TEST(ZipArchive, EveryFlippedByteIsHandled) {
  BuiltZip built =
      ZipBuilder()
          .Add({.name = "s", .content = "stored content"})
          .Add({.name = "d", .content = Text(400), .method = 8, .descriptor = Descriptor::kSigned})
          .Add({.name = "z", .content = "zip64", .zip64 = true})
          .Zip64End()
          .Comment("comment")
          .Build();
  for (size_t i = 0; i < built.bytes.size(); ++i) {
    std::string bytes = built.bytes;
    // XOR with a value other than 0 changes the byte whatever it was, so no round tests the
    // undamaged archive.
    bytes[i] = static_cast<char>(bytes[i] ^ 0x5A);
    std::unique_ptr<Archive> archive;
    if (OpenBytes(bytes, archive)) continue;
    // The results are dropped on purpose: a flip may hit a name, a comment or an unused field and
    // still leave readable entries, so no single outcome can be expected.
    for (const Entry& entry : archive->Entries()) ReadEntry(*archive, entry, 64);
    EXPECT_FALSE(archive->Close());
  }
  // Damage inside stored content is always caught by the CRC-32.
  for (uint64_t i = 0; i < built.entries[0].data_size; ++i) {
    std::string bytes = built.bytes;
    bytes[built.entries[0].data + i] ^= 1;
    std::unique_ptr<Archive> archive = MustOpen(bytes);
    ASSERT_TRUE(archive);
    EXPECT_EQ(ReadEntry(*archive, archive->Entries()[0]).read.Message(), "zip: checksum error");
  }
}

}  // namespace
}  // namespace platform::zip
