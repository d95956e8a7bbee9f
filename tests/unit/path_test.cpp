#include "platform/path.h"

#include <gtest/gtest.h>

namespace platform::path {
namespace {

struct Case {
  const char* input;
  const char* expected;
};

// A ".." removes the name before it but stops at a root: C:\..\..\x gives C:\x, while the relative
// a\..\..\x keeps the surplus one as ..\x. A drive without a backslash is relative, so C: becomes
// C:. and not C:\.
TEST(PathTest, Clean) {
  const Case cases[] = {
      {"", "."},
      {"C:\\App\\4.0.0", "C:\\App\\4.0.0"},
      {"C:/App/4.0.0/", "C:\\App\\4.0.0"},
      {"C:\\App\\\\4.0.0\\.\\", "C:\\App\\4.0.0"},
      {"C:\\App\\4.0.1\\..\\4.0.0", "C:\\App\\4.0.0"},
      {"C:\\..\\..\\x", "C:\\x"},
      {"C:\\\\..", "C:\\"},
      {"C:\\", "C:\\"},
      {"C:", "C:."},
      {"C:a\\..", "C:."},
      {"..\\4.0.0", "..\\4.0.0"},
      {"a\\..\\..\\x", "..\\x"},
      {"\\x", "\\x"},
      {"\\\\server\\share", "\\\\server\\share\\"},
      {"\\\\server\\share\\..\\x", "\\\\server\\share\\x"},
      {"//server/share/x/", "\\\\server\\share\\x"},
      {"\\\\?\\C:\\App\\4.0.0\\..", "\\\\?\\C:\\App"},
      {"\\\\?\\C:\\..\\..", "\\\\?\\C:\\"},
      {"\\\\.\\C:\\App\\.\\", "\\\\.\\C:\\App"},
      {"\\\\?\\UNC\\server\\share\\x\\..\\..", "\\\\?\\UNC\\server\\share\\"},
  };
  for (const Case& c : cases) EXPECT_EQ(Clean(c.input), c.expected) << c.input;
}

TEST(PathTest, Dir) {
  const Case cases[] = {
      {"C:\\App\\4.0.0\\updater.exe", "C:\\App\\4.0.0"},
      {"C:/App/4.0.0/updater.exe", "C:\\App\\4.0.0"},
      {"C:\\quorvel.exe", "C:\\"},
      {"C:quorvel.exe", "C:."},
      {"quorvel", "."},
      {"..\\4.0.0\\updater.exe", "..\\4.0.0"},
      {"\\quorvel.exe", "\\"},
      {"\\\\server\\share\\quorvel.exe", "\\\\server\\share\\"},
      {"\\\\server\\share", "\\\\server\\share"},
      {"\\\\?\\Q:\\updater.exe", "\\\\?\\Q:\\"},
      {"\\\\.\\Q:\\App\\quorvel.exe", "\\\\.\\Q:\\App"},
      {"\\\\?\\UNC\\server\\share\\quorvel.exe", "\\\\?\\UNC\\server\\share\\"},
  };
  for (const Case& c : cases) EXPECT_EQ(Dir(c.input), c.expected) << c.input;
}

TEST(PathTest, VolumeName) {
  const Case cases[] = {
      {"C:\\App", "C:"},
      {"c:", "c:"},
      {"\\\\server\\share\\App", "\\\\server\\share"},
      {"\\\\?\\C:\\App", "\\\\?\\C:"},
      {"\\\\.\\C:", "\\\\.\\C:"},
      {"//?/C:/App", "//?/C:"},
      {"\\\\?\\UNC\\server\\share\\App", "\\\\?\\UNC\\server\\share"},
      {"\\\\.\\unc\\server\\share", "\\\\.\\unc\\server\\share"},
      {"\\\\?\\UNC\\server", "\\\\?\\UNC"},
      {"\\\\?\\Volume{1234}\\App", "\\\\?\\Volume{1234}"},
      {"\\\\?\\", "\\\\?"},
      {"\\\\server", ""},
      {"\\\\server\\", ""},
      {"\\\\\\x\\y", ""},
      {"\\App", ""},
      {"App", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    const std::string_view input = c.input;
    EXPECT_EQ(input.substr(0, VolumeNameLength(input)), c.expected) << c.input;
  }
}

// A rooted name or one with a drive does not replace the directory: /x and D:x both land below
// C:\t. A ".." is still resolved, so ../x gives C:\x. Two empty parts give an empty path, where
// Clean would give ".".
TEST(PathTest, JoinCleansAndKeepsNamesBelowTheTarget) {
  struct JoinCase {
    const char* dir;
    const char* name;
    const char* expected;
  };
  const JoinCase cases[] = {
      {"C:\\t", "a/b.txt", "C:\\t\\a\\b.txt"},
      {"C:\\t", "/x", "C:\\t\\x"},
      {"C:\\t", "\\x", "C:\\t\\x"},
      {"C:\\t", "a/../x", "C:\\t\\x"},
      {"C:\\t", "../x", "C:\\x"},
      {"C:\\t", "D:x", "C:\\t\\D:x"},
      {"C:\\", "x", "C:\\x"},
      {"", "a/b", "a\\b"},
      {"C:\\t", "", "C:\\t"},
      {"", "", ""},
  };
  for (const JoinCase& c : cases) {
    EXPECT_EQ(Join(c.dir, c.name), c.expected) << c.dir << " + " << c.name;
  }
}

TEST(PathTest, AbsoluteResolvesAgainstTheWorkingDirectory) {
  std::string cwd;
  // The returned error is false on success. With C:\w as working directory, the relative case
  // below must give C:\w\a\c.
  ASSERT_FALSE(Absolute(".", cwd));
  std::string absolute;
  ASSERT_FALSE(Absolute("a/./b/../c\\", absolute));
  EXPECT_EQ(absolute, Join(cwd, "a\\c"));
  ASSERT_FALSE(Absolute("C:\\\\..", absolute));
  EXPECT_EQ(absolute, "C:\\");
  // The system alone would take ".." past the drive of a device path.
  ASSERT_FALSE(Absolute("\\\\?\\C:\\\\..", absolute));
  EXPECT_EQ(absolute, "\\\\?\\C:\\");
  ASSERT_FALSE(Absolute("\\\\.\\C:\\App\\4.0.0\\..", absolute));
  EXPECT_EQ(absolute, "\\\\.\\C:\\App");
}

// Case, blanks before the first dot and everything after that dot are ignored, so "NUL .txt" is a
// device. COM and LPT need exactly one digit, which may be a superscript: COM10 fails, and so does
// COM with U+00B4, which shares its first byte with the superscripts.
TEST(PathTest, IsDeviceName) {
  struct DeviceCase {
    const char* name;
    bool device;
  };
  const DeviceCase cases[] = {
      {"CON", true},        {"nul", true},       {"Aux.txt", true},   {"aux.tar.gz", true},
      {"NUL .txt", true},   {"prn ", true},      {"COM1", true},      {"lpt9.log", true},
      {"COM0", true},       {"conin$", true},    {"CONOUT$.x", true}, {"COM\xC2\xB9", true},
      {"LPT\xC2\xB3.txt", true},
      {"COM", false},       {"COM10", false},    {"LPTX", false},     {"CONSOLE", false},
      {"nul_", false},      {"4.0.0", false},    {"", false},         {".nul", false},
      {"xaux", false},      {"COM\xC2\xB4", false},
  };
  for (const DeviceCase& c : cases) EXPECT_EQ(IsDeviceName(c.name), c.device) << c.name;
}

}  // namespace
}  // namespace platform::path
