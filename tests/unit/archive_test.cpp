/*
 * Checks how the updater unpacks zip archives into a target folder, and how its byte source reads
 * ranges of a file. The archive tests describe entries, build them into a zip with a builder, run
 * ExtractManager on the result, and then compare the returned or raised failure and the folder
 * tree left on disk. Two ways lead into the extractor: by path, where the fixture also proves that
 * the archive file was closed, and through an in-memory source that lets a test change the target
 * between two reads. Extraction empties the target first, so one test can extract several archives
 * in a row. The byte source tests at the end need no zip at all.
 */
#include "updater/archive/archive.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "platform/path.h"
#include "platform/strings.h"
#include "platform/win.h"
// After win.h, which brings in the types it needs.
#include <winioctl.h>

#include "platform/zip/byte_source.h"
#include "platform/zip/file_source.h"
#include "tests/unit/memory.h"
#include "tests/unit/temp_dir.h"
#include "tests/unit/zip_builder.h"

namespace {

using platform::Error;
using platform::Widen;
using tests::TempDir;
using tests::zip::EntryDef;
using tests::zip::ZipBuilder;

constexpr uint32_t kDosReadOnly = 0x01;
constexpr uint32_t kDosDirectory = 0x10;
// The same attribute word means different things to different makers, so an entry's maker and its
// external attributes have to be chosen together.
constexpr uint8_t kMakerDos = 0;
constexpr uint8_t kMakerUnix = 3;
constexpr uint8_t kMakerMacintosh = 7;  // a maker without permission rules

// Unix makers keep the file mode in the upper 16 bits of the external attributes: 040755, which is
// 0x41ED, becomes 0x41ED0000.
uint32_t UnixMode(uint32_t st_mode) { return st_mode << 16; }

// Numbered lines make a lost, repeated or misplaced piece show up in a comparison, which a
// constant filler would hide. The text depends on nothing but the size, and a shorter text is a
// prefix of a longer one: Text(100) equals the first 100 bytes of Text(1000).
std::string Text(size_t size) {
  std::string text;
  for (size_t i = 0; text.size() < size; ++i) text += "line " + std::to_string(i) + " of text\n";
  text.resize(size);
  return text;
}

uint32_t Crc(const std::string& bytes) {
  return static_cast<uint32_t>(
      crc32_z(0, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
}

// Raw deflate of `data`, flushed to a byte boundary but not finished: more blocks may follow.
std::string DeflateUnfinished(const std::string& data) {
  // Negative window bits select raw deflate without the zlib header and trailer, the form in which
  // a zip entry stores its data.
  z_stream stream{};
  deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  // deflate is called just once below, so the output must fit in one go. The 16 bytes beyond the
  // bound leave room for the empty block that a sync flush appends.
  std::string out(deflateBound(&stream, static_cast<uLong>(data.size())) + 16, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  // A sync flush puts out all pending data and ends on a whole byte without marking a block as
  // final. A decoder therefore goes on to whatever bytes are appended, such as kBadBlock.
  deflate(&stream, Z_SYNC_FLUSH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// A final block of the reserved type 3.
constexpr char kBadBlock[] = "\x07";

DWORD Attributes(const std::string& path) { return GetFileAttributesW(Widen(path).c_str()); }

bool IsDirectory(const std::string& path) {
  DWORD attributes = Attributes(path);
  // INVALID_FILE_ATTRIBUTES has all bits set, so without the first comparison a missing path would
  // count as a folder.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Everything below `dir`, sorted, relative to it; folders end in a backslash.
void List(const std::string& dir, const std::string& prefix, std::vector<std::string>& found) {
  WIN32_FIND_DATAW entry;
  HANDLE find = FindFirstFileW(Widen(dir + "\\*").c_str(), &entry);
  // A folder that is missing or cannot be opened lists as empty. Tests that expect an empty target
  // therefore check IsDirectory as well.
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    const std::string name = platform::Narrow(entry.cFileName);
    // Following these two would recurse into the same folder and its parent without end.
    if (name == "." || name == "..") continue;
    if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      found.push_back(prefix + name + "\\");
      List(dir + "\\" + name, prefix + name + "\\", found);
    } else {
      found.push_back(prefix + name);
    }
  } while (FindNextFileW(find, &entry));
  // An open search keeps its folder in use, which would get in the way of tests that remove the
  // folder afterwards.
  FindClose(find);
}

// The search returns names in the file system's order, so they are sorted by bytes. Expected lists
// must follow that order: capitals come before small letters, and a folder "d\" before its content
// "d\f".
std::vector<std::string> Tree(const std::string& dir) {
  std::vector<std::string> found;
  List(dir, "", found);
  std::sort(found.begin(), found.end());
  return found;
}

using Names = std::vector<std::string>;

// The system refuses to delete a file that is still open.
void ExpectClosedAndDelete(const std::string& path) {
  // Deleting fails for a missing file too, so this also proves that the file was there. The file
  // is gone afterwards; read its content first.
  EXPECT_TRUE(DeleteFileW(Widen(path).c_str())) << path << " is still open";
}

EntryDef File(std::string name, std::string content = "1") {
  return {.name = std::move(name), .content = std::move(content)};
}

// Nothing is added to the name. The caller supplies the trailing slash that makes the entry a
// folder.
EntryDef Folder(std::string name) { return {.name = std::move(name)}; }

// Entries keep the order given, which matters because extraction handles them in sequence and
// stops at the first failure.
ZipBuilder Zip(const std::vector<EntryDef>& entries) {
  ZipBuilder builder;
  for (const EntryDef& entry : entries) builder.Add(entry);
  return builder;
}

// An archive in memory that calls `meddle` before each read until it returns true: another
// process at work in the target while the extraction runs.
class MeddledSource final : public platform::zip::ByteSource {
 public:
  MeddledSource(std::string bytes, std::function<bool()> meddle)
      : bytes_(std::move(bytes)), meddle_(std::move(meddle)) {}

  uint64_t Size() const override { return bytes_.Size(); }
  Error ReadAt(uint64_t offset, void* buffer, size_t count) override {
    // Once `meddle` has returned true it is not called again. It runs before the bytes are handed
    // over, so its changes are in place when the extractor goes on with the data of this read.
    if (!done_) done_ = meddle_();
    return bytes_.ReadAt(offset, buffer, count);
  }
  Error Close() override { return bytes_.Close(); }

 private:
  platform::zip::MemorySource bytes_;
  std::function<bool()> meddle_;
  bool done_ = false;
};

class ExtractArchiveTest : public ::testing::Test {
 protected:
  // Writes the archive beside the target and extracts it; on every way out the archive
  // must have been closed.
  Error Extract(const ZipBuilder& builder) {
    // Build() runs anew for each call, and the file replaces an archive left by an earlier case.
    tests::WriteFile(archive_, builder.Build().bytes);
    try {
      Error error = archive::ExtractManager{}.ExtractArchive(archive_, target_);
      // Deleting the archive also clears the temporary folder, so that tests listing all of it
      // find nothing but what the extraction made.
      ExpectClosedAndDelete(archive_);
      return error;
    } catch (...) {
      // A decoding failure is raised, not returned. The check has to run on this path too before
      // the exception goes on to the test.
      ExpectClosedAndDelete(archive_);
      throw;
    }
  }

  // Extracts with `meddle` run once, at the first read after the target's `name` exists:
  // that file has just been created and its content is about to be written.
  Error ExtractMeddled(const ZipBuilder& builder, const std::string& name,
                       std::function<void()> meddle) {
    bool ran = false;
    auto source = std::make_unique<MeddledSource>(builder.Build().bytes, [&] {
      // Polled before each read. While the file is missing, the reads belong to the archive's
      // directory or to earlier entries, and false asks for another call.
      if (Attributes(Target(name)) == INVALID_FILE_ATTRIBUTES) return false;
      meddle();
      ran = true;
      return true;
    });
    Error error = archive::ExtractManager{}.ExtractArchive(std::move(source), target_);
    // Without this, a test whose moment never came would pass although nothing had been meddled
    // with.
    EXPECT_TRUE(ran) << name << " was never created";
    return error;
  }

  std::string Target(const std::string& name) const { return target_ + "\\" + name; }

  // Fills the target with files, a read-only one among them, and nested folders.
  void FillTarget() {
    // A failed ASSERT leaves just this helper; the calling test goes on. The folders are made one
    // by one because CreateDirectoryW creates no parents, and it fails if the target already
    // exists.
    ASSERT_TRUE(CreateDirectoryW(Widen(target_).c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(Widen(Target("sub")).c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(Widen(Target("sub\\deep")).c_str(), nullptr));
    tests::WriteFile(Target("old.txt"), "old");
    tests::WriteFile(Target("sub\\deep\\f.txt"), "f");
    tests::WriteFile(Target("read-only.txt"), "r");
    // Set after the content is written, since a read-only file cannot be opened for writing.
    // DeleteFileW refuses such a file as well, so emptying the target has to deal with the
    // attribute.
    ASSERT_TRUE(
        SetFileAttributesW(Widen(Target("read-only.txt")).c_str(), FILE_ATTRIBUTE_READONLY));
  }

  // Declared before the two paths because members are initialized in this order and both paths are
  // made from it. The archive lies beside the target, so emptying the target cannot remove it.
  // Neither path exists until a test or Extract creates it.
  TempDir temp_;
  std::string archive_ = temp_.Path("archive.zip");
  std::string target_ = temp_.Path("out");
};

TEST_F(ExtractArchiveTest, EmptyArchiveLeavesAnEmptiedTarget) {
  FillTarget();
  Error error = Extract(ZipBuilder());
  EXPECT_FALSE(error) << error.Message();
  EXPECT_TRUE(IsDirectory(target_));
  EXPECT_EQ(Tree(target_), Names{});
}

TEST_F(ExtractArchiveTest, ExistingTargetIsEmptiedBeforeTheEntriesAreWritten) {
  FillTarget();
  // The entries reuse the old names "sub" and "old.txt". "sub\deep" and "read-only.txt" have no
  // entry, so they would still be listed if the old content had merely been overlaid.
  Error error = Extract(Zip({Folder("sub/"), File("sub/new.txt", "new"), File("old.txt", "x")}));
  EXPECT_FALSE(error) << error.Message();
  EXPECT_EQ(Tree(target_), (Names{"old.txt", "sub\\", "sub\\new.txt"}));
  EXPECT_EQ(tests::ReadFile(Target("old.txt")), "x");
}

TEST_F(ExtractArchiveTest, MissingTargetIsCreatedWithItsParents) {
  // Neither "a" nor "a\b" exists at this point.
  target_ = temp_.Path("a\\b\\out");
  Error error = Extract(Zip({File("x.txt", "hello")}));
  EXPECT_FALSE(error) << error.Message();
  EXPECT_EQ(tests::ReadFile(Target("x.txt")), "hello");
}

TEST_F(ExtractArchiveTest, UnreadableArchiveReturnsTheReadersFailureAndLeavesAnEmptyTarget) {
  struct Case {
    const char* what;
    const char* bytes;  // nullptr: no archive file at all
  };
  for (const Case& c : {Case{"missing", nullptr}, Case{"empty", ""},
                        Case{"text", "This is a text file, not a zip archive, long enough."}}) {
    SCOPED_TRACE(c.what);
    FillTarget();
    if (c.bytes != nullptr) tests::WriteFile(archive_, c.bytes);
    // What the reader says of this file on its own.
    std::unique_ptr<platform::zip::Archive> reader;
    // Comparing with the reader's own message for the same path keeps system error texts out of
    // the test. The "missing" case needs a path without a file, so it comes first, before any
    // archive is written.
    const Error expected = platform::zip::OpenFile(archive_, reader);
    ASSERT_TRUE(expected);

    Error error = archive::ExtractManager{}.ExtractArchive(archive_, target_);
    EXPECT_EQ(error.Message(), expected.Message());
    EXPECT_TRUE(IsDirectory(target_));
    EXPECT_EQ(Tree(target_), Names{});
    if (c.bytes != nullptr) ExpectClosedAndDelete(archive_);
    // FillTarget creates the target itself and would fail on an existing one in the next round.
    // RemoveDirectoryW succeeds on an empty folder alone.
    ASSERT_TRUE(RemoveDirectoryW(Widen(target_).c_str()));
  }
}

TEST_F(ExtractArchiveTest, TargetThatIsAFileFailsAndStays) {
  tests::WriteFile(target_, "a file");
  Error error = Extract(Zip({File("x.txt")}));
  EXPECT_TRUE(error);
  EXPECT_EQ(tests::ReadFile(target_), "a file");
}

TEST_F(ExtractArchiveTest, EntriesBecomeFoldersAndFiles) {
  struct Case {
    std::vector<EntryDef> entries;
    Names tree;
  };
  // A folder entry creates its missing parents, as "a/b/c/" does here with "a" and "a/b", and a
  // repeated folder is no error. In the last two cases "d/f" can be written only if "d" became a
  // folder from its attributes alone.
  const std::vector<Case> cases = {
      {{Folder("a/"), File("a/b.txt")}, {"a\\", "a\\b.txt"}},
      {{Folder("a/b/c/"), File("a/b/x")}, {"a\\", "a\\b\\", "a\\b\\c\\", "a\\b\\x"}},
      {{Folder("a/"), Folder("a/")}, {"a\\"}},
      // A trailing backslash does not make a folder.
      {{File("a\\")}, {"a"}},
      // Folders by the maker's attributes, without a trailing slash.
      {{{.name = "d", .maker = kMakerDos, .external_attributes = kDosDirectory}, File("d/f")},
       {"d\\", "d\\f"}},
      {{{.name = "d", .maker = kMakerUnix, .external_attributes = UnixMode(040755)}, File("d/f")},
       {"d\\", "d\\f"}},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(::testing::Message() << "case " << i);
    // The cases share one target. Because each extraction empties it first, the tree below belongs
    // to the current case.
    Error error = Extract(Zip(cases[i].entries));
    EXPECT_FALSE(error) << error.Message();
    EXPECT_EQ(Tree(target_), cases[i].tree);
  }
}

TEST_F(ExtractArchiveTest, FileEntryBeforeItsFolderFailsAtItsOpen) {
  // A file entry does not create its parent. "a/b.txt" therefore fails although "a/" follows
  // later, and neither "a/" nor "last.txt" is reached.
  Error error = Extract(Zip({File("first.txt"), File("a/b.txt"), Folder("a/"), File("last.txt")}));
  // The open's own failure, as the system gives it for this path.
  platform::fs::File file;
  // Run after the extraction, while folder "a" is still missing, so this open meets the same
  // condition as the extractor's and creates nothing.
  const Error expected = platform::fs::File::Open(platform::path::Join(target_, "a/b.txt"),
                                                  platform::fs::Mode::kCreateNewWriteOnly, file);
  ASSERT_TRUE(expected);
  EXPECT_EQ(error.Message(), expected.Message());
  EXPECT_EQ(Tree(target_), Names{"first.txt"});
}

TEST_F(ExtractArchiveTest, EveryFileIsWrittenPlainAndWritable) {
  // Modes 0100444 and 0120777 are a regular file without write permission and a symbolic link;
  // neither the permission nor the link type may carry over.
  const std::vector<EntryDef> entries = {
      {.name = "dos-read-only", .content = "a", .external_attributes = kDosReadOnly},
      {.name = "unix-read-only", .content = "b", .maker = kMakerUnix,
       .external_attributes = UnixMode(0100444)},
      {.name = "other-maker", .content = "c", .maker = kMakerMacintosh,
       .external_attributes = kDosReadOnly},
      // A symbolic link becomes a file holding the link's target.
      {.name = "link", .content = "dos-read-only", .maker = kMakerUnix,
       .external_attributes = UnixMode(0120777)},
  };
  Error error = Extract(Zip(entries));
  EXPECT_FALSE(error) << error.Message();
  for (const EntryDef& entry : entries) {
    SCOPED_TRACE(entry.name);
    const std::string path = Target(entry.name);
    EXPECT_EQ(tests::ReadFile(path), entry.content);
    const DWORD kept =
        FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
    // Just these three attributes are compared, since the system may set others, such as the
    // archive bit, on a new file.
    EXPECT_EQ(Attributes(path) & kept, 0u);
    platform::fs::File file;
    // Opening for update shows that the file can really be written, beyond what its attributes
    // say.
    EXPECT_FALSE(platform::fs::File::Open(path, platform::fs::Mode::kUpdate, file));
  }
}

TEST_F(ExtractArchiveTest, LaterEntryOfTheSameNameReplacesTheEarlier) {
  // The second content is shorter on purpose: writing over the first without cutting it off would
  // leave a tail of the longer text.
  Error error = Extract(Zip({File("x", "the first and longer content"), File("x", "second")}));
  EXPECT_FALSE(error) << error.Message();
  EXPECT_EQ(tests::ReadFile(Target("x")), "second");
}

TEST_F(ExtractArchiveTest, NameClimbingAboveTheTargetIsRefused) {
  // "../outside" shares the target's name as a prefix: only a separator after it counts.
  for (const EntryDef& climbing : {File("../x"), File("a/../../x"), File("..\\x"),
                                   File("../outside"), Folder("../d/"), Folder("../outside/")}) {
    SCOPED_TRACE(climbing.name);
    // "before.txt" must survive and "after.txt" must not appear: a bad name stops the extraction
    // at its own entry and does not undo earlier ones.
    Error error = Extract(Zip({File("before.txt"), climbing, File("after.txt")}));
    EXPECT_EQ(error.Message(),
              "zip entry \"" + climbing.name + "\" leads outside the target directory");
    // Lists the whole temporary folder, not just the target, so that a file written one level up
    // would be seen.
    EXPECT_EQ(Tree(temp_.Path()), (Names{"out\\", "out\\before.txt"}));
  }
}

// Windows would write these elsewhere: to a device, or under the name before the NUL.
TEST_F(ExtractArchiveTest, DeviceAndNulNamesAreRefusedWithTheEntryNamed) {
  struct Case {
    EntryDef entry;
    std::string failure;
  };
  // Device names count in any path element, in any letter case, and with an extension or blanks
  // after them, as in "Con .log\x". "\xC2\xB9" is a superscript one in UTF-8, which counts as a
  // port digit. The names with a NUL need an explicit length, 10 for "q.txt", the NUL and ".exe",
  // because a plain literal would end at the NUL. The message shows control characters as hex
  // escapes.
  const std::vector<Case> cases = {
      {File(std::string("q.txt\0.exe", 10)), "zip entry \"q.txt\\x00.exe\" holds a NUL byte"},
      {File(std::string("\0", 1)), "zip entry \"\\x00\" holds a NUL byte"},
      {File("NUL"), "zip entry \"NUL\" names a device"},
      {File("aux.txt"), "zip entry \"aux.txt\" names a device"},
      {File("sub/com1"), "zip entry \"sub/com1\" names a device"},
      {File("Con .log\\x"), "zip entry \"Con .log\\x\" names a device"},
      {File("lpt\xC2\xB9"), "zip entry \"lpt\xC2\xB9\" names a device"},
      {Folder("prn/"), "zip entry \"prn/\" names a device"},
      {File("tab\there/nul"), "zip entry \"tab\\x09here/nul\" names a device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failure);
    // "sub/" is there so that "sub/com1" has a parent and can be refused for nothing but its name.
    Error error = Extract(Zip({File("before.txt"), Folder("sub/"), c.entry, File("after.txt")}));
    EXPECT_EQ(error.Message(), c.failure);
    EXPECT_EQ(Tree(temp_.Path()), (Names{"out\\", "out\\before.txt", "out\\sub\\"}));
  }
  // Names that only resemble devices are files like any other.
  const Names plain = {"COM10", "auxiliary", "con_x", "lpt", "null.txt"};
  std::vector<EntryDef> entries;
  for (const std::string& name : plain) entries.push_back(File(name));
  Error error = Extract(Zip(entries));
  EXPECT_FALSE(error) << error.Message();
  // The plain names are listed in byte order, capitals first, and can be compared with the tree as
  // they are.
  EXPECT_EQ(Tree(target_), plain);
}

TEST_F(ExtractArchiveTest, NameThatStaysBelowTheTargetLandsThere) {
  // A leading slash or backslash counts from the target, not from the drive's root, and ".." is
  // resolved in the name itself: "a/../x" needs no folder "a" and leaves none behind.
  for (const EntryDef& entry : {File("a/../x"), File("/x"), File("\\x"), File("./x")}) {
    SCOPED_TRACE(entry.name);
    Error error = Extract(Zip({entry}));
    EXPECT_FALSE(error) << error.Message();
    EXPECT_EQ(Tree(temp_.Path()), (Names{"out\\", "out\\x"}));
  }
  Error error = Extract(Zip({Folder("/d/"), Folder("a/../e/")}));
  EXPECT_FALSE(error) << error.Message();
  EXPECT_EQ(Tree(target_), (Names{"d\\", "e\\"}));
}

TEST_F(ExtractArchiveTest, ContentMismatchIsReturnedAfterTheWholeFileIsWritten) {
  // Larger than one piece of the copy.
  const std::string content = Text(2'500'000);
  struct Case {
    EntryDef entry;
    const char* error;
  };
  // Flipping one bit of the right checksum guarantees a wrong one. The sizes are off by one in
  // both directions, the smallest mismatch there is.
  const std::vector<Case> cases = {
      {{.name = "x", .content = content, .recorded_crc = Crc(content) ^ 1}, "zip: checksum error"},
      {{.name = "x", .content = content, .recorded_size = content.size() + 1},
       "zip: size mismatch"},
      {{.name = "x", .content = content, .recorded_size = content.size() - 1},
       "zip: size mismatch"},
      // Decoding went well: a returned error, not a raised one.
      {{.name = "x", .content = content, .method = 8, .recorded_crc = Crc(content) ^ 1},
       "zip: checksum error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    Error error = Extract(Zip({c.entry, File("after.txt")}));
    EXPECT_EQ(error.Message(), c.error);
    // This holds for the size recorded one too small as well: up to one byte past the recorded
    // size is written, and 2,499,999 + 1 is the whole content. Comparing inside EXPECT_TRUE keeps
    // megabytes of text out of a failure message.
    EXPECT_TRUE(tests::ReadFile(Target("x")) == content);
    EXPECT_EQ(Tree(target_), Names{"x"});
  }
}

TEST_F(ExtractArchiveTest, FoldersInUseCanBeNeitherRenamedNorRemovedUntilTheEnd) {
  // The target, a folder of a directory entry, its parent made with it, and an empty one.
  const Names held = {"", "d", "d\\e", "empty"};
  // Both folder entries come before "d/e/a", so all four folders exist when the callback runs.
  // "d/e/b" still has to be written afterwards.
  Error error = ExtractMeddled(
      Zip({Folder("empty/"), Folder("d/e/"), File("d/e/a", "a"), File("d/e/b", "b")}),
      "d\\e\\a", [&] {
        for (const std::string& name : held) {
          SCOPED_TRACE(name);
          const std::wstring path = Widen(name.empty() ? target_ : Target(name));
          EXPECT_FALSE(MoveFileExW(path.c_str(), Widen(temp_.Path("moved")).c_str(), 0));
          // A folder with content could not be removed anyway. For "empty" the refusal can only
          // come from the extraction holding it.
          EXPECT_FALSE(RemoveDirectoryW(path.c_str()));
        }
      });
  EXPECT_FALSE(error) << error.Message();
  EXPECT_EQ(Tree(target_), (Names{"d\\", "d\\e\\", "d\\e\\a", "d\\e\\b", "empty\\"}));
  // Let go when the extraction ends.
  EXPECT_TRUE(RemoveDirectoryW(Widen(Target("empty")).c_str()));
}

// A hard link planted at an entry's path, to a file of the user's choice: written through,
// the extraction would overwrite that file with administrator rights.
TEST_F(ExtractArchiveTest, HardLinkPlantedAtALaterEntryGoesAndItsFileKeepsItsData) {
  const std::string outside = temp_.Path("outside.txt");
  tests::WriteFile(outside, "the user's file");
  // The links are planted while "sub/a" is being written, after the target was emptied and before
  // "sub/b" and "c" are reached. One lies in a subfolder, the other directly in the target.
  Error error = ExtractMeddled(
      Zip({Folder("sub/"), File("sub/a", "a"), File("sub/b", "entry b"), File("c", "entry c")}),
      "sub\\a", [&] {
        for (const char* name : {"sub\\b", "c"}) {
          // The new name comes first, the existing file second. Both lie in the temporary folder
          // because a hard link cannot cross volumes.
          EXPECT_TRUE(CreateHardLinkW(Widen(Target(name)).c_str(), Widen(outside).c_str(), nullptr))
              << name;
        }
      });
  EXPECT_FALSE(error) << error.Message();
  EXPECT_EQ(tests::ReadFile(outside), "the user's file");
  // The entry's text here and the old text in the outside file together show that the name now
  // belongs to a separate file.
  EXPECT_EQ(tests::ReadFile(Target("sub\\b")), "entry b");
  EXPECT_EQ(tests::ReadFile(Target("c")), "entry c");
}

// A deflated entry of 16 MiB of zeros that declares 10 bytes.
TEST_F(ExtractArchiveTest, EntryLongerThanItsSizeWritesOneBytePastIt) {
  Error error = Extract(Zip({{.name = "bomb", .content = std::string(size_t{16} << 20, '\0'),
                              .method = 8, .recorded_size = 10},
                             File("after.txt")}));
  EXPECT_EQ(error.Message(), "zip: size mismatch");
  // The one extra byte, 11 instead of 10, is enough to prove the entry too long, so the rest of
  // the 16 MiB never reaches the disk.
  EXPECT_EQ(tests::ReadFile(Target("bomb")), std::string(11, '\0'));
  EXPECT_EQ(Tree(target_), Names{"bomb"});
}

// Twenty entries on one local entry: the archive is refused before anything is written.
TEST_F(ExtractArchiveTest, EntriesSharingTheirDataAreRefused) {
  ZipBuilder builder;
  builder.Add(File("first.txt"));
  for (int i = 0; i < 20; ++i) {
    builder.Add({.name = "zeros" + std::to_string(i), .content = std::string(1 << 20, '\0'),
                 .method = 8});
  }
  tests::zip::BuiltZip built = builder.Build();
  // Entry 0 is "first.txt" and entry 1 is "zeros0". Entries 2 to 20 are redirected to the local
  // header of entry 1, which makes twenty entries with one set of data.
  for (size_t i = 2; i < built.entries.size(); ++i) {
    // Position of the local header's offset, a 32-bit field, within a central directory header.
    constexpr uint64_t kCentralHeaderOffset = 42;
    tests::zip::PutU32(built.bytes, built.entries[i].central_header + kCentralHeaderOffset,
                       static_cast<uint32_t>(built.entries[1].local_header));
  }
  // The bytes were changed after Build(), so the Extract helper cannot be used, and its check that
  // the archive was closed is repeated here.
  tests::WriteFile(archive_, built.bytes);
  Error error = archive::ExtractManager{}.ExtractArchive(archive_, target_);
  ExpectClosedAndDelete(archive_);
  EXPECT_EQ(error.Message(), "zip: not a valid zip file");
  // Not even "first.txt" is there, although its own entry is intact.
  EXPECT_EQ(Tree(target_), Names{});
}

TEST_F(ExtractArchiveTest, UndecodableDeflatedEntryRaisesTheDecodingFailure) {
  const std::string content = Text(3'000'000);
  const std::string deflated = tests::zip::Deflate(content);
  struct Case {
    std::string data;
    const char* failure;
    size_t decoded;  // at least this much reaches the file
  };
  // The first stream decodes completely before the bad block, so all 3,000,000 bytes must arrive.
  // The second is cut in half; how much text that half holds depends on the compression, so a
  // quarter, 750,000 bytes, is a cautious lower bound.
  const std::vector<Case> cases = {
      {DeflateUnfinished(content) + kBadBlock, "zlib: invalid block type", content.size()},
      {deflated.substr(0, deflated.size() / 2), "zip: unexpected end of deflated data",
       content.size() / 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failure);
    try {
      Extract(Zip({{.name = "x", .content = content, .method = 8, .data = c.data},
                   File("after.txt")}));
      // Reached only if Extract returns, be it with an error: a decoding failure has to be raised.
      ADD_FAILURE() << "nothing raised";
    } catch (const platform::Failure& failure) {
      EXPECT_EQ(failure.Text(), c.failure);
    }
    const std::string written = tests::ReadFile(Target("x"));
    EXPECT_GE(written.size(), c.decoded);
    // What was decoded before the failure must be the true beginning of the content, with no
    // filler after it.
    EXPECT_TRUE(content.starts_with(written));
    EXPECT_EQ(Tree(target_), Names{"x"});
    // The extracted file, too, must be closed when the failure passes through the extractor.
    ExpectClosedAndDelete(Target("x"));
  }
}

TEST_F(ExtractArchiveTest, UnsupportedMethodFailsBeforeTheFileIsCreated) {
  Error error = Extract(Zip({File("before.txt"), {.name = "x", .content = "data", .method = 12}}));
  EXPECT_EQ(error.Message(), "zip: unsupported compression method 12");
  // An entry with bad content leaves its file behind; an unknown method leaves none.
  EXPECT_EQ(Tree(target_), Names{"before.txt"});
}

TEST_F(ExtractArchiveTest, FolderTheFileSystemRefusesIsPassedOver) {
  // Wine, like Windows, refuses '<' in a name.
  Error error = Extract(Zip({Folder("bad<name/"), File("after.txt")}));
  // A folder that cannot be made is no error by itself, and the entries after it are still
  // extracted.
  EXPECT_FALSE(error) << error.Message();
  EXPECT_EQ(Tree(target_), Names{"after.txt"});

  // A file inside it then fails at its open.
  error = Extract(Zip({Folder("bad<name/"), File("bad<name/x")}));
  EXPECT_TRUE(error);
  // "after.txt" from the first extraction is gone as well, because the second one emptied the
  // target before it failed.
  EXPECT_EQ(Tree(target_), Names{});
}

TEST_F(ExtractArchiveTest, Zip64ArchiveIsExtracted) {
  const std::string content = Text(100'000);
  Error error = Extract(Zip({{.name = "d/", .zip64 = true},
                             {.name = "d/stored", .content = "stored", .zip64 = true},
                             {.name = "d/deflated", .content = content, .method = 8,
                              .descriptor = tests::zip::Descriptor::kSigned, .zip64 = true}})
                            .Zip64End());
  EXPECT_FALSE(error) << error.Message();
  EXPECT_EQ(Tree(target_), (Names{"d\\", "d\\deflated", "d\\stored"}));
  EXPECT_EQ(tests::ReadFile(Target("d\\stored")), "stored");
  EXPECT_TRUE(tests::ReadFile(Target("d\\deflated")) == content);
}

TEST_F(ExtractArchiveTest, EntriesBeyondTheSixteenBitCountAreExtracted) {
  // Folders keep the work small; the file comes last, after entry 65535.
  ZipBuilder builder;
  // The 65,536 folders and the file make 65,537 entries. Cut to 16 bits that count is 1, so a
  // reader going by it would stop long before the file. Repeating one folder name is allowed and
  // leaves a single folder on disk.
  for (int i = 0; i < 0x10000; ++i) builder.Add(Folder("d/"));
  builder.Add(File("d/last.txt", "last"));
  Error error = Extract(builder.Zip64End());
  EXPECT_FALSE(error) << error.Message();
  EXPECT_EQ(Tree(target_), (Names{"d\\", "d\\last.txt"}));
}

TEST_F(ExtractArchiveTest, LargeEntryIsStreamedWithFlatMemory) {
  // 64 MiB of zeros, deflated and checksummed in pieces: the test never holds them whole.
  constexpr size_t kSize = size_t{64} << 20;
  const std::string zeros(size_t{1} << 20, '\0');
  z_stream stream{};
  deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string deflated;
  uint32_t crc = 0;
  for (size_t done = 0; done < kSize; done += zeros.size()) {
    // Each call continues from the previous checksum, so the result covers all 64 MiB.
    crc = static_cast<uint32_t>(
        crc32_z(crc, reinterpret_cast<const Bytef*>(zeros.data()), zeros.size()));
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
    stream.avail_in = static_cast<uInt>(zeros.size());
    // The stream is finished with the last piece, when `done` is 63 MiB. This needs kSize to be a
    // multiple of the piece; otherwise the equality would never hold and the stream would stay
    // unfinished.
    const int flush = done + zeros.size() == kSize ? Z_FINISH : Z_NO_FLUSH;
    do {
      char out[65536];
      stream.next_out = reinterpret_cast<Bytef*>(out);
      stream.avail_out = sizeof out;
      deflate(&stream, flush);
      deflated.append(out, sizeof out - stream.avail_out);
    } while (stream.avail_out == 0);
  }
  deflateEnd(&stream);

  // The peak never falls, so the difference is how far the extraction raised it. Holding the 64
  // MiB entry in memory would go well past the 16 MiB allowed.
  const size_t before = tests::PeakWorkingSet();
  Error error = Extract(Zip({{.name = "big", .method = 8, .recorded_crc = crc,
                              .recorded_size = kSize, .data = deflated}}));
  EXPECT_FALSE(error) << error.Message();
  EXPECT_LT(tests::PeakWorkingSet() - before, size_t{16} << 20);
  WIN32_FILE_ATTRIBUTE_DATA data;
  ASSERT_TRUE(GetFileAttributesExW(Widen(Target("big")).c_str(), GetFileExInfoStandard, &data));
  // The size comes from the file's attributes in two 32-bit halves; reading the file back would
  // load all of it.
  EXPECT_EQ((uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow, kSize);
}

// The byte source over a file, on its own.
class FileSourceTest : public ::testing::Test {
 protected:
  // The string always has `count` bytes, zeros where nothing was read, so its content counts only
  // when `error` is clear. Each call overwrites `error`.
  std::string Read(platform::zip::ByteSource& source, uint64_t offset, size_t count,
                   Error& error) {
    std::string bytes(count, '\0');
    error = source.ReadAt(offset, bytes.data(), count);
    return bytes;
  }

  TempDir temp_;
  std::string path_ = temp_.Path("source");
};

TEST_F(FileSourceTest, ReadsExactRangesAlsoBeyondFourGiB) {
  // A sparse file of 5 GiB with a few bytes at its start and end.
  constexpr uint64_t kTail = uint64_t{5} << 30;
  {
    platform::fs::File file;
    ASSERT_FALSE(platform::fs::File::Open(path_, platform::fs::Mode::kCreate, file));
    DWORD returned = 0;
    // Marked sparse before anything is written far out, so that the gap of nearly 5 GiB takes no
    // disk space and reads as zeros.
    ASSERT_TRUE(DeviceIoControl(file.Handle(), FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0,
                                &returned, nullptr));
    size_t written = 0;
    ASSERT_FALSE(file.Write("head", written));
    LARGE_INTEGER at;
    at.QuadPart = kTail;
    ASSERT_TRUE(SetFilePointerEx(file.Handle(), at, nullptr, FILE_BEGIN));
    ASSERT_FALSE(file.Write("tail", written));
    ASSERT_FALSE(file.Close());
  }
  std::unique_ptr<platform::zip::ByteSource> source;
  ASSERT_FALSE(platform::zip::OpenFileSource(path_, source));
  EXPECT_EQ(source->Size(), kTail + 4);

  Error error;
  // The offset is 0x140000000. Cut to 32 bits it would be 0x40000000, which lies in the gap and
  // would give zeros instead of "tail".
  EXPECT_EQ(Read(*source, kTail, 4, error), "tail");
  EXPECT_FALSE(error) << error.Message();
  EXPECT_EQ(Read(*source, 1, 3, error), "ead");
  EXPECT_FALSE(error) << error.Message();
  // Straddles the end of the gap: two zeros, then "ta". The explicit length keeps the leading NULs
  // in the expected string.
  EXPECT_EQ(Read(*source, kTail - 2, 4, error), std::string("\0\0ta", 4));
  EXPECT_FALSE(error) << error.Message();
  // Reading nothing exactly at the end is allowed.
  EXPECT_EQ(Read(*source, kTail + 4, 0, error), "");
  EXPECT_FALSE(error) << error.Message();

  // The first range starts inside the file and ends one byte past it; the second starts beyond the
  // end. With the last, offset plus count wraps around to 3, so a check on the plain sum would let
  // it through.
  for (uint64_t offset : {kTail + 1, kTail + 5, uint64_t{0xFFFFFFFFFFFFFFFF}}) {
    Read(*source, offset, 4, error);
    EXPECT_EQ(error.Message(), "read " + path_ + ": beyond the end of the file");
  }
  EXPECT_FALSE(source->Close());
  ExpectClosedAndDelete(path_);
}

TEST_F(FileSourceTest, FileThatShrankAfterTheOpenGivesUnexpectedEof) {
  tests::WriteFile(path_, Text(1000));
  std::unique_ptr<platform::zip::ByteSource> source;
  ASSERT_FALSE(platform::zip::OpenFileSource(path_, source));
  tests::WriteFile(path_, Text(100));  // truncates, through a handle of its own

  Error error;
  EXPECT_EQ(Read(*source, 0, 100, error), Text(100));
  EXPECT_FALSE(error) << error.Message();
  // Of the 100 bytes asked for, 50 are left. A partial read is a failure, not a short result.
  Read(*source, 50, 100, error);
  EXPECT_EQ(error.Message(), "read " + path_ + ": unexpected EOF");
  // Starts past the new end but within the 1000 bytes the file had at the open, hence "unexpected
  // EOF" and not "beyond the end of the file".
  Read(*source, 500, 100, error);
  EXPECT_EQ(error.Message(), "read " + path_ + ": unexpected EOF");
  EXPECT_FALSE(source->Close());
}

TEST_F(FileSourceTest, MissingFileFailsToOpen) {
  std::unique_ptr<platform::zip::ByteSource> source;
  platform::fs::File file;
  const Error expected = platform::fs::File::Open(path_, platform::fs::Mode::kRead, file);
  ASSERT_TRUE(expected);
  EXPECT_EQ(platform::zip::OpenFileSource(path_, source).Message(), expected.Message());
  // After a failed open the caller's pointer stays empty.
  EXPECT_FALSE(source);
}

}  // namespace
