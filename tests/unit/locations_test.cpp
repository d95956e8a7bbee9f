// The program-location operations, seen from a child: this program starts itself
// with a chosen program path on its command line, and the child, given the
// arguments "locations-child <file>", writes what the three operations give there.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/command_line.h"
#include "platform/error.h"
#include "platform/strings.h"
#include "platform/win.h"
#include "tests/unit/temp_dir.h"
#include "updater/application/application.h"
#include "updater/directory/directory.h"
#include "updater/version/version.h"

namespace {

// Writes "<directory>|<version>|<root>" to `file`, or the text of a raised failure.
int RunChild(const std::string& file) {
  std::string result;
  try {
    result = directory::GetDirOfCurrentProcess() + "|" +
             version::VersionManager{}.GetCurrentVersion() + "|" +
             application::ApplicationManager{}.GetDirectory();
  } catch (const platform::Failure& failure) {
    result = "raised: " + failure.Text();
  }
  tests::WriteFile(file, result);
  return 0;
}

// What the child reports when its command line starts with `program_path`.
std::string Locations(const std::string& program_path) {
  tests::TempDir dir;
  const std::string file = dir.Path("locations.txt");
  std::wstring command_line = platform::Widen(program_path + " locations-child \"" + file + "\"");
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(platform::Widen(platform::ExecutablePath()).c_str(), command_line.data(),
                      nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
    return platform::LastError("start").Message();
  }
  platform::UniqueHandle process(info.hProcess);
  platform::UniqueHandle thread(info.hThread);
  WaitForSingleObject(process.Get(), INFINITE);
  return tests::ReadFile(file);
}

TEST(LocationsTest, DeviceNamespaceProgramPathsKeepTheirVolume) {
  struct Case {
    const char* program_path;
    const char* expected;  // directory|version|root
  };
  const Case cases[] = {
      {"C:\\App\\4.0.0\\updater.exe", "C:\\App\\4.0.0|4.0.0|C:\\App"},
      {"\\\\?\\Q:\\App\\4.0.0\\updater.exe", "\\\\?\\Q:\\App\\4.0.0|4.0.0|\\\\?\\Q:\\App"},
      {"\\\\.\\Q:\\App\\4.0.0\\updater.exe", "\\\\.\\Q:\\App\\4.0.0|4.0.0|\\\\.\\Q:\\App"},
      {"\\\\?\\Q:\\updater.exe", "\\\\?\\Q:\\||\\\\?\\Q:\\"},
      {"\"\\\\?\\Q:\\Program Files\\App\\4.0.0\\updater.exe\"",
       "\\\\?\\Q:\\Program Files\\App\\4.0.0|4.0.0|\\\\?\\Q:\\Program Files\\App"},
      {"\\\\?\\UNC\\server\\share\\App\\4.0.0\\updater.exe",
       "\\\\?\\UNC\\server\\share\\App\\4.0.0|4.0.0|\\\\?\\UNC\\server\\share\\App"},
      {"\\\\?\\UNC\\server\\share\\updater.exe",
       "\\\\?\\UNC\\server\\share\\||\\\\?\\UNC\\server\\share\\"},
  };
  for (const Case& c : cases) EXPECT_EQ(Locations(c.program_path), c.expected) << c.program_path;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments = platform::command_line::ProcessArguments();
  if (arguments.size() == 3 && arguments[1] == "locations-child") return RunChild(arguments[2]);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
