/*
 * Checks directory creation and removal against real files in temporary folders. Most cases follow
 * one path: a table row describes a small tree, Build makes it on disk, one call changes it, and
 * the result is read back through attributes, listings and file contents. Failures are compared by
 * their whole message, so the operation, the path and the system error must all match. Emptying a
 * directory keeps the directory itself, while RemoveAll takes the named path as well.
 */
#include "updater/directory/directory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "platform/path.h"
#include "platform/strings.h"
#include "platform/win.h"
#include "tests/unit/temp_dir.h"

namespace {

using tests::TempDir;

DWORD Attributes(const std::string& path) {
  return GetFileAttributesW(platform::Widen(path).c_str());
}

bool Present(const std::string& path) { return Attributes(path) != INVALID_FILE_ATTRIBUTES; }

bool IsDirectory(const std::string& path) {
  const DWORD attributes = Attributes(path);
  // INVALID_FILE_ATTRIBUTES has all bits set, so a missing path would pass the directory mask if
  // it were not ruled out first.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

void MakeDir(const std::string& path) {
  // A fatal failure here leaves only this helper; the calling test still goes on to its next
  // statement.
  ASSERT_TRUE(CreateDirectoryW(platform::Widen(path).c_str(), nullptr)) << path;
}

// Builds the full text of a system failure, such as "remove <path>: <system text>". The code goes
// through SystemMessage so that the comparison does not depend on the language of the system.
std::string Expected(const std::string& operation, const std::string& path, DWORD code) {
  return operation + " " + path + ": " + platform::SystemMessage(code);
}

// Opens a file the way a running program may: without sharing its deletion.
platform::UniqueHandle Hold(const std::string& path) {
  // Leaving out FILE_SHARE_DELETE is what makes a later delete fail with ERROR_SHARING_VIOLATION,
  // for as long as this handle stays open.
  platform::UniqueHandle handle(CreateFileW(platform::Widen(path).c_str(), GENERIC_READ,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                            OPEN_EXISTING, 0, nullptr));
  EXPECT_TRUE(handle.Valid()) << path;
  return handle;
}

// An entry of a test tree: a directory when the path ends in '\', else a file.
struct Node {
  std::string path;
  DWORD attributes = 0;
};

// Makes the nodes in the order given, below the temporary folder. A directory must come before
// what lies in it, because CreateDirectoryW makes one level only: "sub\" first, then "sub\b.txt".
void Build(const TempDir& dir, const std::vector<Node>& nodes) {
  for (const Node& node : nodes) {
    const std::string path = dir.Path(node.path);
    if (path.back() == '\\') {
      MakeDir(path);
    } else {
      // The content carries the node's own relative path, so a test can tell later that a file is
      // still the one made here.
      tests::WriteFile(path, "content of " + node.path);
    }
  }
  // Attributes last, once every entry has been made.
  for (const Node& node : nodes) {
    // Zero means the entry keeps the attributes it got when it was made.
    if (node.attributes) {
      ASSERT_TRUE(
          SetFileAttributesW(platform::Widen(dir.Path(node.path)).c_str(), node.attributes));
    }
  }
}

TEST(RemoveDirectoryTest, EmptiesTheTreeAndKeepsTheDirectory) {
  const struct {
    const char* name;
    std::vector<Node> nodes;
  } cases[] = {
      {"empty", {}},
      {"files", {{"a.txt"}, {"b.bin"}}},
      {"nested directories",
       {{"sub\\"}, {"sub\\b.txt"}, {"sub\\deeper\\"}, {"sub\\deeper\\c.txt"}, {"empty\\"}}},
      {"read-only and hidden",
       {{"ro.txt", FILE_ATTRIBUTE_READONLY},
        {"hidden.txt", FILE_ATTRIBUTE_HIDDEN},
        {"rodir\\", FILE_ATTRIBUTE_READONLY},
        {"rodir\\ro.txt", FILE_ATTRIBUTE_READONLY}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir temp;
    MakeDir(temp.Path("dir"));
    std::vector<Node> nodes;
    // The prefix leaves the end of the path alone, so "sub\" becomes "dir\sub\" and Build still
    // takes it for a directory.
    for (const Node& node : c.nodes) nodes.push_back({"dir\\" + node.path, node.attributes});
    Build(temp, nodes);

    // An error converts to true when something failed, so EXPECT_FALSE here asks for success.
    EXPECT_FALSE(directory::RemoveDirectory(temp.Path("dir")));
    EXPECT_TRUE(IsDirectory(temp.Path("dir")));
    EXPECT_EQ(tests::ListNames(temp.Path("dir")), std::vector<std::string>());
  }
}

TEST(RemoveDirectoryTest, FailsWhenDirIsNoDirectory) {
  TempDir temp;
  const std::string missing = temp.Path("missing");
  // Only the last part of the path is missing, which Windows reports as file not found; a missing
  // parent would give ERROR_PATH_NOT_FOUND.
  EXPECT_EQ(directory::RemoveDirectory(missing).Message(),
            Expected("open", missing, ERROR_FILE_NOT_FOUND));

  const std::string file = temp.Path("file.txt");
  tests::WriteFile(file, "stays");
  EXPECT_EQ(directory::RemoveDirectory(file).Message(), "open " + file + ": not a directory");
  EXPECT_EQ(tests::ReadFile(file), "stays");
}

TEST(RemoveDirectoryTest, StopsAtTheFirstEntryThatCannotBeRemoved) {
  TempDir temp;
  const std::string dir = temp.Path("dir");
  MakeDir(dir);
  for (const char* name : {"e1", "e2", "e3", "e4", "e5"}) {
    MakeDir(dir + "\\" + name);
    tests::WriteFile(dir + "\\" + name + "\\one.txt", "1");
    tests::WriteFile(dir + "\\" + name + "\\two.txt", "2");
  }
  // The order is taken from a listing instead of from the names, as the file system decides it.
  // The checks below rely on the removal meeting the entries in this same order: 0 and 1 before
  // the failing one, 3 and 4 after it.
  const std::vector<std::string> order = tests::ListNames(dir);
  ASSERT_EQ(order.size(), 5u);
  // In the middle entry, the first file listed is held open and read-only; the removal
  // goes on to the other file of that entry, then stops.
  const std::string failing = dir + "\\" + order[2];
  const std::string heldName = tests::ListNames(failing)[0];
  const std::string held = failing + "\\" + heldName;
  ASSERT_TRUE(SetFileAttributesW(platform::Widen(held).c_str(), FILE_ATTRIBUTE_READONLY));
  platform::UniqueHandle holder = Hold(held);

  // The message must name the held file itself, not the entry or the directory above it.
  EXPECT_EQ(directory::RemoveDirectory(dir).Message(),
            Expected("remove", held, ERROR_SHARING_VIOLATION));
  EXPECT_FALSE(Present(dir + "\\" + order[0]));
  EXPECT_FALSE(Present(dir + "\\" + order[1]));
  EXPECT_EQ(tests::ListNames(failing), std::vector<std::string>{heldName});
  // The file was read-only before the attempt, and a failed removal must leave it so.
  EXPECT_TRUE(Attributes(held) & FILE_ATTRIBUTE_READONLY);
  for (size_t i = 3; i < order.size(); ++i) {
    // Both files still being there shows that the removal never reached this entry.
    EXPECT_EQ(tests::ListNames(dir + "\\" + order[i]).size(), 2u) << order[i];
  }
  EXPECT_TRUE(IsDirectory(dir));
}

// What a removal leaves of a link to a folder or a file outside: the link goes itself, or
// the removal fails naming it; what it points to stays whole.
TEST(RemovalTest, LinksAreNeverFollowed) {
  const struct {
    const char* name;
    const char* link;  // below the test's folder
    // Selects the target: the folder "target", or the file "target\kept.txt".
    bool toFolder;
    bool empty;        // RemoveDirectory of "dir", else RemoveAll of `removed`
    const char* removed;
  } cases[] = {
      {"emptying a link to a folder", "dir", true, true, "dir"},
      {"removing a link to a folder", "dir", true, false, "dir"},
      {"removing a link to a file", "dir", false, false, "dir"},
      {"emptying a folder with a link to a folder", "dir\\to-folder", true, true, "dir"},
      {"emptying a folder with a link to a file", "dir\\to-file", false, true, "dir"},
      {"removing a folder with a link to a folder", "dir\\sub\\to-folder", true, false, "dir"},
      {"removing a folder with a link to a file", "dir\\sub\\to-file", false, false, "dir"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir temp;
    Build(temp, {{"target\\"}, {"target\\sub\\"}, {"target\\kept.txt"},
                 {"target\\sub\\deep.txt", FILE_ATTRIBUTE_READONLY}});
    // When the link is to be "dir" itself, that name must stay free. The std::string makes this a
    // comparison of text, not of pointers.
    if (std::string(c.link) != "dir") Build(temp, {{"dir\\"}, {"dir\\sub\\"}, {"dir\\f.txt"}});
    const std::string link = temp.Path(c.link);
    const std::string target = temp.Path(c.toFolder ? "target" : "target\\kept.txt");
    // The skip returns from the whole test, so the remaining cases do not run either.
    if (!tests::MakeLink(link, target, c.toFolder)) GTEST_SKIP() << "no links on this system";

    const std::string removed = temp.Path(c.removed);
    const platform::Error error = c.empty ? directory::RemoveDirectory(removed)
                                          : platform::fs::RemoveAll(removed);
    // Both outcomes are accepted here; the checks on the target below hold for either.
    if (error) {
      // Only a link to a folder may stay (Wine cannot remove its Unix ones), and it is named.
      EXPECT_NE(error.Message().find(link + ": "), std::string::npos) << error.Message();
      EXPECT_TRUE(c.toFolder) << error.Message();
    } else {
      // RemoveDirectory called on the link itself has to fail, since success would mean it had
      // worked through the link.
      EXPECT_FALSE(c.empty && c.link == std::string("dir")) << "a link is never emptied";
      EXPECT_FALSE(Present(link));
    }
    std::vector<std::string> names = tests::ListNames(temp.Path("target"));
    // Sorted because the listing order is up to the file system.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"kept.txt", "sub"}));
    // A removal that went through the link could clear this attribute even if it then failed to
    // delete the file.
    EXPECT_TRUE(Attributes(temp.Path("target\\sub\\deep.txt")) & FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(tests::ReadFile(temp.Path("target\\kept.txt")), "content of target\\kept.txt");
    EXPECT_EQ(tests::ReadFile(temp.Path("target\\sub\\deep.txt")),
              "content of target\\sub\\deep.txt");
    // After a failed removal the link may still stand, so it is taken away here in each round.
    tests::RemoveLink(link);
  }
}

TEST(RemoveAllTest, CountsMissingAsRemovedAndRemovesThePathItself) {
  const struct {
    const char* name;
    std::vector<Node> nodes;
    const char* removed;
  } cases[] = {
      {"missing", {}, "missing"},
      {"below a missing directory", {}, "missing\\below"},
      {"read-only file", {{"ro.txt", FILE_ATTRIBUTE_READONLY}}, "ro.txt"},
      {"tree", {{"top\\"}, {"top\\sub\\"}, {"top\\sub\\f.txt"}, {"top\\g.txt"}}, "top"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir temp;
    Build(temp, c.nodes);
    EXPECT_FALSE(platform::fs::RemoveAll(temp.Path(c.removed)));
    // An empty listing shows that the named path went with its contents and, in the missing cases,
    // that nothing was created.
    EXPECT_EQ(tests::ListNames(temp.Path()), std::vector<std::string>());
  }
}

TEST(CreateDirectoryTest, CreatesMissingParentsAndAcceptsAnExistingDirectory) {
  const struct {
    const char* name;
    std::vector<Node> nodes;
    const char* dir;
    uint32_t mode;
  } cases[] = {
      {"existing", {{"dir\\"}, {"dir\\inside.txt"}}, "dir", 0755},
      {"several missing parents", {}, "a\\b\\c", 0755},
      {"below an existing one", {{"a\\"}}, "a\\b", 0},
      {"read-only mode", {}, "ro", 0444},
      // The parent step of these makes the directory itself.
      {"trailing separator", {}, "new1\\new2\\", 0755},
      {"trailing dot", {}, "new1\\new2\\.", 0755},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir temp;
    Build(temp, c.nodes);
    EXPECT_FALSE(directory::CreateDirectory(temp.Path(c.dir), c.mode));
    // Climbs from the requested directory to the top of the relative path, so "a\b\c" also checks
    // "a\b" and "a". The paths in the table must stay relative, because "." is what ends the loop.
    for (std::string made = c.dir; made != "."; made = platform::path::Dir(made)) {
      EXPECT_TRUE(IsDirectory(temp.Path(made))) << made;
      // Modes 0444 and 0 have no write bits, yet the directory must not become read-only.
      EXPECT_FALSE(Attributes(temp.Path(made)) & FILE_ATTRIBUTE_READONLY) << made;
    }
    // What stood there before the call must survive it, such as "dir\inside.txt".
    for (const Node& node : c.nodes) EXPECT_TRUE(Present(temp.Path(node.path))) << node.path;
  }
}

TEST(CreateDirectoryTest, FailsWhereAFileStandsOrANameIsInvalid) {
  const struct {
    const char* name;
    const char* dir;
    const char* failing;  // the path in the message
    DWORD code;
    const char* made;  // parents that stay
  } cases[] = {
      {"file at dir", "file", "file", ERROR_ALREADY_EXISTS, nullptr},
      {"file at a parent", "file\\sub\\deeper", "file", ERROR_ALREADY_EXISTS, nullptr},
      {"invalid name below new parents", "new\\deeper\\bad<name", "new\\deeper\\bad<name",
       ERROR_INVALID_NAME, "new\\deeper"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir temp;
    tests::WriteFile(temp.Path("file"), "stays");
    // The path named is the one that stopped the creation, not always the one asked for:
    // "file\sub\deeper" fails at "file", as a file stands where a parent is needed.
    EXPECT_EQ(directory::CreateDirectory(temp.Path(c.dir), 0755).Message(),
              Expected("mkdir", temp.Path(c.failing), c.code));
    EXPECT_EQ(tests::ReadFile(temp.Path("file")), "stays");
    // Null where the failure comes before any parent is made. For the invalid name, "new" and
    // "new\deeper" were already created and are not taken back.
    if (c.made) {
      EXPECT_TRUE(IsDirectory(temp.Path(c.made)));
    }
  }
}

}  // namespace
