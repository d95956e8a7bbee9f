/*
 * Checks the file operations of platform::fs on real files: creating a file in place of what stood
 * there, opening one that others may only read, and holding a directory where it is. The central
 * step is TryOthers, which opens the path again and tries to rename it; the Win32 errors it gets
 * show what an open handle lets others do. To show a hold, it must run before the holder is closed
 * or goes out of scope.
 */
#include "platform/fs.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/strings.h"
#include "platform/win.h"
#include "tests/unit/temp_dir.h"

namespace {

namespace fs = platform::fs;
using tests::TempDir;

// What another handle, as another process would open one, gets: the Win32 error of
// each attempt, 0 for success.
struct Attempts {
  DWORD read;
  DWORD write;
  DWORD remove;
  DWORD rename;
};

// The handle shares everything itself, so a sharing violation comes from what an existing holder
// refuses to share. It closes on return and doesn't disturb the next attempt.
DWORD OpenError(const std::string& path, DWORD access, DWORD flags = 0) {
  platform::UniqueHandle handle(CreateFileW(platform::Widen(path).c_str(), access,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                            nullptr, OPEN_EXISTING, flags, nullptr));
  return handle.Valid() ? 0 : GetLastError();
}

// The rename comes last because success moves the file away: after a call that isn't refused, it
// stands at path + ".moved". A directory can be opened only with FILE_FLAG_BACKUP_SEMANTICS, which
// callers pass in flags.
Attempts TryOthers(const std::string& path, DWORD flags = 0) {
  const std::wstring wide = platform::Widen(path);
  Attempts attempts{OpenError(path, GENERIC_READ, flags), OpenError(path, GENERIC_WRITE, flags),
                    OpenError(path, DELETE, flags), 0};
  if (!MoveFileExW(wide.c_str(), (wide + L".moved").c_str(), 0)) attempts.rename = GetLastError();
  return attempts;
}

void ExpectOnlyReading(const std::string& path, DWORD flags = 0) {
  const Attempts attempts = TryOthers(path, flags);
  EXPECT_EQ(attempts.read, 0u) << path;
  EXPECT_EQ(attempts.write, static_cast<DWORD>(ERROR_SHARING_VIOLATION)) << path;
  EXPECT_EQ(attempts.remove, static_cast<DWORD>(ERROR_SHARING_VIOLATION)) << path;
  // The exact error of the rename is left open; just its failure counts.
  EXPECT_NE(attempts.rename, 0u) << path;
}

TEST(CreateNewTest, ReplacesWhatStandsThereAndIsHeld) {
  for (const bool present : {false, true}) {
    TempDir temp;
    const std::string path = temp.Path("archive.zip");
    if (present) tests::WriteFile(path, "an older and longer file");
    fs::File file;
    ASSERT_FALSE(fs::CreateNew(path, file));
    EXPECT_EQ(file.Path(), path);
    size_t written = 0;
    ASSERT_FALSE(file.Write("new", written));
    ExpectOnlyReading(path);
    ASSERT_FALSE(file.Close());
    EXPECT_EQ(tests::ReadFile(path), "new");
    // No temporary file stays beside it.
    EXPECT_EQ(tests::ListNames(temp.Path()), std::vector<std::string>{"archive.zip"});
  }
}

TEST(CreateNewTest, DirectoryAtThePathFailsAndLeavesNothingBeside) {
  TempDir temp;
  const std::string path = temp.Path("archive.zip");
  ASSERT_TRUE(CreateDirectoryW(platform::Widen(path).c_str(), nullptr));
  fs::File file;
  const platform::Error error = fs::CreateNew(path, file);
  // The searched text has path after "to", as the target of the step that failed. What comes
  // before it is not fixed here.
  EXPECT_NE(error.Message().find(" to " + path + ": "), std::string::npos) << error.Message();
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(tests::ListNames(temp.Path()), std::vector<std::string>{"archive.zip"});
}

TEST(CreateReplacingTest, WhatStandsThereGoesItselfAndTheFileIsNew) {
  struct Case {
    const char* what;
    std::function<void(const std::string& path, const std::string& other)> plant;
  };
  const Case cases[] = {
      {"nothing", [](const std::string&, const std::string&) {}},
      {"a longer file",
       [](const std::string& path, const std::string&) { tests::WriteFile(path, "old content"); }},
      // Written through, the other file would change.
      {"a hard link",
       [](const std::string& path, const std::string& other) {
         ASSERT_TRUE(CreateHardLinkW(platform::Widen(path).c_str(), platform::Widen(other).c_str(),
                                     nullptr));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir temp;
    const std::string path = temp.Path("entry");
    const std::string other = temp.Path("other");
    // Written before plant runs, because a hard link needs an existing file to point at.
    tests::WriteFile(other, "the other file");
    c.plant(path, other);
    fs::File file;
    ASSERT_FALSE(fs::CreateReplacing(path, file));
    size_t written = 0;
    ASSERT_FALSE(file.Write("new", written));
    ASSERT_FALSE(file.Close());
    EXPECT_EQ(tests::ReadFile(path), "new");
    EXPECT_EQ(tests::ReadFile(other), "the other file");
  }
}

TEST(CreateReplacingTest, DirectoryOrMissingFolderFailsWithTheCreationsError) {
  TempDir temp;
  const std::string directory = temp.Path("directory");
  ASSERT_TRUE(CreateDirectoryW(platform::Widen(directory).c_str(), nullptr));
  tests::WriteFile(directory + "\\kept.txt", "kept");
  for (const std::string& path : {directory, temp.Path("missing\\entry")}) {
    SCOPED_TRACE(path);
    fs::File file;
    const platform::Error error = fs::CreateReplacing(path, file);
    // Both paths must report the failed creation under "open"; an error from an attempt to remove
    // the directory would hide the cause.
    EXPECT_TRUE(error.Message().starts_with("open " + path + ": ")) << error.Message();
    EXPECT_FALSE(file.IsOpen());
  }
  EXPECT_EQ(tests::ReadFile(directory + "\\kept.txt"), "kept");
}

TEST(ReadLockedTest, OthersMayOnlyReadWhileItIsOpen) {
  TempDir temp;
  const std::string path = temp.Path("updater.exe");
  tests::WriteFile(path, "program");
  {
    fs::File file;
    ASSERT_FALSE(fs::File::Open(path, fs::Mode::kReadLocked, file));
    ExpectOnlyReading(path);
  }
  // Released when closed.
  EXPECT_EQ(TryOthers(path).write, 0u);
}

TEST(ReadLockedTest, DirectoryIsRefusedByTheOpen) {
  TempDir temp;
  fs::File file;
  const platform::Error error = fs::File::Open(temp.Path(), fs::Mode::kReadLocked, file);
  // Windows refuses with this code to open a directory without FILE_FLAG_BACKUP_SEMANTICS, so the
  // refusal comes from the open itself.
  EXPECT_EQ(error.Message(),
            "open " + temp.Path() + ": " + platform::SystemMessage(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(file.IsOpen());
}

TEST(MakeRealDirectoryTest, CreatesOrKeepsTheDirectoryAndHoldsIt) {
  for (const bool present : {false, true}) {
    TempDir temp;
    const std::string path = temp.Path("Quorvel");
    if (present) {
      ASSERT_TRUE(CreateDirectoryW(platform::Widen(path).c_str(), nullptr));
      tests::WriteFile(path + "\\kept.txt", "kept");
    }
    fs::File directory;
    ASSERT_FALSE(fs::MakeRealDirectory(path, directory));
    // One name means that kept.txt survived: an existing directory is taken over with its content,
    // not made anew.
    EXPECT_EQ(tests::ListNames(path).size(), present ? 1u : 0u);
    // Its entries may change, the directory itself may be neither renamed nor removed.
    tests::WriteFile(path + "\\new.txt", "new");
    EXPECT_TRUE(DeleteFileW(platform::Widen(path + "\\new.txt").c_str()));
    const Attempts attempts = TryOthers(path, FILE_FLAG_BACKUP_SEMANTICS);
    // Removal needs DELETE access, which is refused as long as the handle in directory doesn't
    // share deletion.
    EXPECT_EQ(attempts.remove, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_NE(attempts.rename, 0u);
  }
}

TEST(MakeRealDirectoryTest, FileAtThePathFailsAndStays) {
  TempDir temp;
  const std::string path = temp.Path("Quorvel");
  tests::WriteFile(path, "a file");
  fs::File directory;
  // The reason is fixed text here, not the system's message for a Win32 code.
  EXPECT_EQ(fs::MakeRealDirectory(path, directory).Message(), "open " + path + ": not a directory");
  EXPECT_EQ(tests::ReadFile(path), "a file");
}

TEST(HoldResolvedTest, NamesTheFolderWithoutItsLinksAndHoldsIt) {
  TempDir temp;
  const std::string real = temp.Path("real");
  ASSERT_TRUE(CreateDirectoryW(platform::Widen(real).c_str(), nullptr));
  const std::string link = temp.Path("link");
  // Making a link can fail, for want of a privilege for example. The link case is then skipped
  // below, and the plain directory is still checked.
  const bool linked = tests::MakeLink(link, real, true);
  const struct {
    std::string path;
    std::string resolved;
  } cases[] = {{real, real}, {link, real}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    if (c.path == link && !linked) continue;
    fs::File held;
    std::string resolved;
    ASSERT_FALSE(fs::HoldResolved(c.path, held, resolved));
    // Letter case aside: the system writes the names as they are on disk.
    EXPECT_EQ(platform::ToLower(resolved), platform::ToLower(c.resolved));
    // The attempts go to real even when the folder was given as link, which shows that the target
    // is held and not just the link. held closes at the end of each pass, so each pass proves its
    // own hold.
    const Attempts attempts = TryOthers(real, FILE_FLAG_BACKUP_SEMANTICS);
    EXPECT_EQ(attempts.remove, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_NE(attempts.rename, 0u);
  }
  tests::RemoveLink(link);
}

}  // namespace
