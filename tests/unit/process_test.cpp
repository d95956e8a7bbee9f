// The process runner, with this program itself as the child: started with one
// argument "child-...", main plays the child's part instead of running the tests
// (a helper program beside it might not be reachable when Wine runs a copy).
#include "platform/process.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/strings.h"
#include "platform/win.h"
#include "tests/helpers/handle_kind.h"
#include "tests/unit/temp_dir.h"

namespace {

constexpr size_t kBigOutput = 1024 * 1024 + 17;

// Bytes of every value, larger than any pipe buffer.
std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 7) & 0xff);
  return bytes;
}

std::string CurrentDirectory() {
  wchar_t path[MAX_PATH];
  const DWORD length = GetCurrentDirectoryW(MAX_PATH, path);
  return platform::Narrow({path, length});
}

// The child's parts: "child-big" writes the big pattern; "child-exit=<code>" writes
// "ok" and exits with the code; "child-sleep" sleeps for ten seconds; "child-handles"
// describes its standard handles, its working directory and the variable
// PROCESS_TEST_VALUE. Each also writes to standard error, which the runner drops.
int RunChild(std::string_view part) {
  platform::console::WriteError("to standard error");
  if (part == "child-sleep") {
    Sleep(10 * 1000);
    return 0;
  }
  if (part == "child-big") {
    platform::console::WriteOutput(Pattern(kBigOutput));
    return 0;
  }
  if (part.starts_with("child-exit=")) {
    platform::console::WriteOutput("ok");
    return static_cast<int>(std::strtoul(part.substr(11).data(), nullptr, 0));
  }
  wchar_t value[64] = L"";
  GetEnvironmentVariableW(L"PROCESS_TEST_VALUE", value, 64);
  platform::console::WriteOutput(
      std::string(tests::HandleKind(STD_INPUT_HANDLE)) + " " + tests::HandleKind(STD_OUTPUT_HANDLE) + " " +
      tests::HandleKind(STD_ERROR_HANDLE) + "\n" + CurrentDirectory() + "\n" + platform::Narrow(value));
  return 0;
}

TEST(RunTest, CollectsTheWholeOutput) {
  std::string out;
  EXPECT_EQ(platform::process::Run(platform::ExecutablePath(), "child-big", out).Message(), "");
  ASSERT_EQ(out.size(), kBigOutput);
  EXPECT_TRUE(out == Pattern(kBigOutput));
}

TEST(RunTest, NonZeroExitIsAFailureThatKeepsTheOutput) {
  struct Case {
    const char* code;
    const char* message;
  };
  const Case cases[] = {
      {"0", ""},
      {"1", "exit status 1"},
      {"0x7FFFFFFF", "exit status 2147483647"},
      {"0x80000000", "exit status -2147483648"},
      {"0xC0000005", "exit status -1073741819"},
  };
  for (const Case& c : cases) {
    std::string out;
    const std::string part = std::string("child-exit=") + c.code;
    EXPECT_EQ(platform::process::Run(platform::ExecutablePath(), part, out).Message(), c.message);
    EXPECT_EQ(out, "ok") << c.code;
  }
}

TEST(RunTest, FailedStartNamesThePath) {
  tests::TempDir dir;
  tests::WriteFile(dir.Path("text.exe"), "no program");
  struct Case {
    std::string path;
    DWORD code;
  };
  const Case cases[] = {
      {dir.Path("missing.exe"), ERROR_FILE_NOT_FOUND},
      {dir.Path("text.exe"), ERROR_BAD_EXE_FORMAT},
  };
  for (const Case& c : cases) {
    std::string out = "left from before";
    EXPECT_EQ(platform::process::Run(c.path, "test", out).Message(),
              "start " + c.path + ": " + platform::SystemMessage(c.code));
    EXPECT_EQ(out, "");
  }
}

TEST(RunTest, ChildHasNullInputAndErrorAndInheritsEnvironmentAndDirectory) {
  tests::TempDir dir;
  const std::string own = platform::ExecutablePath();
  const std::string before = CurrentDirectory();
  ASSERT_TRUE(SetCurrentDirectoryW(platform::Widen(dir.Path()).c_str()));
  ASSERT_TRUE(SetEnvironmentVariableW(L"PROCESS_TEST_VALUE", L"inherited"));
  std::string out;
  const platform::Error error = platform::process::Run(own, "child-handles", out);
  SetEnvironmentVariableW(L"PROCESS_TEST_VALUE", nullptr);
  SetCurrentDirectoryW(platform::Widen(before).c_str());
  EXPECT_EQ(error.Message(), "");
  EXPECT_EQ(out, "char pipe char\n" + dir.Path() + "\ninherited");
}

TEST(StartTest, ChildInheritsNoHandleButItsStandardOnes) {
  // A pipe whose writing end we hold inheritable, as a starter's pipe would be.
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  ASSERT_TRUE(CreatePipe(&read_end, &write_end, &inherit, 0));
  platform::UniqueHandle reader(read_end);
  platform::UniqueHandle writer(write_end);

  platform::UniqueHandle child;
  const std::string own = platform::ExecutablePath();
  ASSERT_EQ(platform::process::Start(own, "child-sleep", child).Message(), "");
  writer = platform::UniqueHandle();
  // The pipe ends with our writing end unless the child holds a copy of it.
  char byte = 0;
  DWORD count = 0;
  EXPECT_FALSE(ReadFile(reader.Get(), &byte, 1, &count, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BROKEN_PIPE));
  EXPECT_EQ(WaitForSingleObject(child.Get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
  TerminateProcess(child.Get(), 0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]).starts_with("child-")) return RunChild(argv[1]);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
