/*
 * Checks how file::Copy and file::Exists treat real files in a temporary directory. The copy tests
 * set up a source and a destination, run the copy, then read back content, attributes and the
 * names in the directory, so that a leftover temporary file shows as well as a wrong byte.
 * Failures come from missing paths, a read-only destination, a running program and a breaking
 * pipe, and dst must then be as it was. Hard links and second handles tell a replaced file from
 * one rewritten in place.
 */
#include "updater/file/file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/fs.h"
#include "platform/strings.h"
#include "platform/win.h"
#include "tests/unit/temp_dir.h"

namespace {

using tests::TempDir;

// A path whose attributes can't be read counts as read-only, because INVALID_FILE_ATTRIBUTES has
// all bits set, this one included. Ask only about files that are there.
bool IsReadOnly(const std::string& path) {
  return (GetFileAttributesW(platform::Widen(path).c_str()) & FILE_ATTRIBUTE_READONLY) != 0;
}

void MakeReadOnly(const std::string& path) {
  ASSERT_TRUE(SetFileAttributesW(platform::Widen(path).c_str(), FILE_ATTRIBUTE_READONLY));
}

bool Present(const std::string& path) {
  return GetFileAttributesW(platform::Widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The names in dir, sorted: shows what a copy left behind.
std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names = tests::ListNames(dir);
  std::sort(names.begin(), names.end());
  return names;
}

std::string Expected(const std::string& operation, const std::string& path, DWORD code) {
  return operation + " " + path + ": " + platform::SystemMessage(code);
}

// Bytes of every value, longer than the copy buffer and not a multiple of it.
std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  // Because 131 is odd, i * 131 alone runs through all 256 values but repeats every 256 bytes.
  // Adding i / 7 stretches the period to 896 bytes, which doesn't divide 256 KiB, so blocks of
  // that size written in the wrong order show. For example, i = 2 gives 262 & 0xff = 6, and i = 7
  // gives 918 & 0xff = 150.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 7) & 0xff);
  return bytes;
}

TEST(CopyTest, GivesDstTheWholeSource) {
  struct Case {
    const char* name;
    std::string source;
    std::optional<std::string> dst;
  };
  // The length 7 keeps the null byte and the z behind it, which a plain literal would cut off. The
  // long pattern has 786,449 bytes, three times 256 KiB and 17 more, so it ends in a partial
  // piece.
  const Case cases[] = {
      {"new dst", std::string("abc\r\n\0z", 7), std::nullopt},
      {"new dst, several buffers", Pattern(3 * 256 * 1024 + 17), std::nullopt},
      {"longer dst is cut", "new", std::string("old content, longer than the new")},
      {"shorter dst grows, several buffers", Pattern(3 * 256 * 1024 + 17), std::string("old")},
      {"empty source", "", std::string("old")},
      {"empty source, new dst", "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string source = dir.Path("source.bin");
    const std::string dst = dir.Path("dst.bin");
    tests::WriteFile(source, c.source);
    if (c.dst) tests::WriteFile(dst, *c.dst);

    EXPECT_FALSE(file::Copy(source, dst));
    EXPECT_EQ(tests::ReadFile(dst), c.source);
    EXPECT_EQ(tests::ReadFile(source), c.source);
    EXPECT_FALSE(IsReadOnly(dst));
    EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"dst.bin", "source.bin"}));
  }
}

TEST(CopyTest, OntoItselfKeepsTheContent) {
  TempDir dir;
  const std::string path = dir.Path("same.txt");
  tests::WriteFile(path, "content");
  // A copy that emptied dst before it had read the source would lose the content here.
  EXPECT_FALSE(file::Copy(path, path));
  EXPECT_EQ(tests::ReadFile(path), "content");
}

TEST(CopyTest, DstIsReadOnlyExactlyWhenSourceIs) {
  for (bool readOnly : {true, false}) {
    for (bool dstExists : {false, true}) {
      SCOPED_TRACE(std::string(readOnly ? "read-only" : "writable") + " source, " +
                   (dstExists ? "existing" : "new") + " dst");
      TempDir dir;
      const std::string source = dir.Path("source.txt");
      const std::string dst = dir.Path("dst.txt");
      tests::WriteFile(source, "bytes");
      if (readOnly) MakeReadOnly(source);
      if (dstExists) tests::WriteFile(dst, "old");

      EXPECT_FALSE(file::Copy(source, dst));
      EXPECT_EQ(tests::ReadFile(dst), "bytes");
      EXPECT_EQ(IsReadOnly(dst), readOnly);
      EXPECT_EQ(IsReadOnly(source), readOnly);
    }
  }
}

TEST(CopyTest, AFailedOpenLeavesDstAsItWas) {
  enum class Dst { kAbsent, kWritable, kReadOnly };
  struct Case {
    const char* name;
    bool sourceExists;
    Dst dst;
    const char* dstName;
    const char* failing;  // "source", "dst" or "beside dst": the temporary file
    DWORD code;
  };
  const Case cases[] = {
      {"missing source", false, Dst::kAbsent, "dst.txt", "source", ERROR_FILE_NOT_FOUND},
      {"missing source, existing dst", false, Dst::kWritable, "dst.txt", "source",
       ERROR_FILE_NOT_FOUND},
      {"dst folder missing", true, Dst::kAbsent, "missing\\dst.txt", "beside dst",
       ERROR_PATH_NOT_FOUND},
      {"read-only dst", true, Dst::kReadOnly, "dst.txt", "dst", ERROR_ACCESS_DENIED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string source = dir.Path("source.txt");
    const std::string dst = dir.Path(c.dstName);
    if (c.sourceExists) tests::WriteFile(source, "new");
    if (c.dst != Dst::kAbsent) tests::WriteFile(dst, "old");
    if (c.dst == Dst::kReadOnly) MakeReadOnly(dst);

    const platform::Error error = file::Copy(source, dst);
    const std::string failing = c.failing;
    if (failing == "beside dst") {
      const std::string message = error.Message();
      const std::string end = ": " + platform::SystemMessage(c.code);
      // The rest of the temporary file's name isn't known here, so the message is checked at both
      // ends. rfind with position 0 gives 0 just when the text starts with the prefix, which is
      // "open ", dst and a dot.
      EXPECT_EQ(message.rfind("open " + dst + ".", 0), 0u) << message;
      EXPECT_TRUE(message.ends_with(end)) << message;
    } else {
      EXPECT_EQ(error.Message(), Expected("open", failing == "source" ? source : dst, c.code));
    }
    if (c.dst == Dst::kAbsent) {
      EXPECT_FALSE(Present(dst));
    } else {
      EXPECT_EQ(tests::ReadFile(dst), "old");
      EXPECT_EQ(IsReadOnly(dst), c.dst == Dst::kReadOnly);
    }
    // The source is closed again: it can be deleted.
    if (c.sourceExists) {
      EXPECT_TRUE(DeleteFileW(platform::Widen(source).c_str()));
    }
    // With the source deleted, the directory holds dst alone or nothing; a larger count means that
    // a temporary file stayed.
    EXPECT_EQ(Names(dir.Path()).size(), c.dst == Dst::kAbsent ? 0u : 1u);
  }
}

// A copy of this test program, started but never resumed: a running program, whose
// file the system keeps from being written.
class SuspendedProgram {
 public:
  // If the start fails, the test is marked as failed and both handles stay empty, which the
  // destructor allows for.
  explicit SuspendedProgram(const std::string& path) {
    // CreateProcessW may write into its command line, so it gets a buffer of its own. The quotes
    // keep a path with spaces in one argument.
    std::wstring commandLine = L"\"" + platform::Widen(path) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(platform::Widen(path).c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                        CREATE_SUSPENDED, nullptr, nullptr, &startup, &started)) {
      ADD_FAILURE() << platform::LastError("start " + path).Message();
      return;
    }
    process_ = platform::UniqueHandle(started.hProcess);
    thread_ = platform::UniqueHandle(started.hThread);
  }
  // TerminateProcess returns before the process has ended, and the program file stays in use until
  // then. The wait lets the file be read, and the directory removed, afterwards.
  ~SuspendedProgram() {
    if (!process_.Valid()) return;
    TerminateProcess(process_.Get(), 0);
    WaitForSingleObject(process_.Get(), INFINITE);
  }

 private:
  platform::UniqueHandle process_;
  platform::UniqueHandle thread_;
};

TEST(CopyTest, ARunningProgramIsNotOverwritten) {
  TempDir dir;
  const std::string program = dir.Path("app.exe");
  ASSERT_TRUE(
      CopyFileW(platform::Widen(platform::ExecutablePath()).c_str(), platform::Widen(program).c_str(), TRUE));
  const std::string original = tests::ReadFile(program);
  const std::string source = dir.Path("launcher.exe");
  tests::WriteFile(source, "new program");
  {
    SuspendedProgram running(program);
    EXPECT_EQ(file::Copy(source, program).Message(),
              Expected("open", program, ERROR_SHARING_VIOLATION));
  }
  // Compared inside EXPECT_TRUE because EXPECT_EQ would print both whole programs on a mismatch.
  EXPECT_TRUE(tests::ReadFile(program) == original);
  EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"app.exe", "launcher.exe"}));
}

TEST(CopyTest, WritesIntoADstThatOthersHoldOpen) {
  TempDir dir;
  const std::string source = dir.Path("update.vbs");
  const std::string dst = dir.Path("root.vbs");
  tests::WriteFile(source, "new script");
  tests::WriteFile(dst, "old");
  // This handle shares reading and writing but not deletion, so dst can't be replaced under its
  // name while it is open, and the copy has to write into the existing file.
  platform::UniqueHandle other(
      CreateFileW(platform::Widen(dst).c_str(), GENERIC_READ | GENERIC_WRITE,
                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(other.Valid());

  EXPECT_FALSE(file::Copy(source, dst));
  // The same file, seen through the other handle.
  char buffer[32];
  DWORD count = 0;
  // This handle has not read yet, so its position is still 0 and it sees the new content from the
  // start.
  ASSERT_TRUE(::ReadFile(other.Get(), buffer, sizeof buffer, &count, nullptr));
  EXPECT_EQ(std::string(buffer, count), "new script");
}

TEST(CopyTest, ReplacesDstAsAWholeUnlessOthersHoldItOpen) {
  for (bool held : {false, true}) {
    SCOPED_TRACE(held ? "dst held open" : "dst not open");
    TempDir dir;
    const std::string source = dir.Path("launcher.exe");
    const std::string dst = dir.Path("entry.exe");
    // A second name of dst's file shows whether that file was rewritten or replaced.
    const std::string twin = dir.Path("twin.exe");
    tests::WriteFile(source, "new launcher");
    tests::WriteFile(dst, "old");
    ASSERT_TRUE(
        CreateHardLinkW(platform::Widen(twin).c_str(), platform::Widen(dst).c_str(), nullptr));
    platform::UniqueHandle other;
    if (held) {
      other = platform::UniqueHandle(CreateFileW(platform::Widen(dst).c_str(), GENERIC_READ,
                                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                                 OPEN_EXISTING, 0, nullptr));
      ASSERT_TRUE(other.Valid());
    }

    EXPECT_FALSE(file::Copy(source, dst));
    EXPECT_EQ(tests::ReadFile(dst), "new launcher");
    // Without FILE_SHARE_DELETE, the open handle rules out a replacement, and the new bytes must
    // go into the file that twin names as well. When dst is not held, twin still reads "old",
    // because dst's name now belongs to another file.
    EXPECT_EQ(tests::ReadFile(twin), held ? "new launcher" : "old");
    other.Close();
    EXPECT_EQ(Names(dir.Path()),
              (std::vector<std::string>{"entry.exe", "launcher.exe", "twin.exe"}));
  }
}

// A named pipe as the source: the server sends `sent`, waits until the copy has read
// it, then breaks the connection, so that the next read fails.
class BreakingPipe {
 public:
  // The thread uses the members through this, so the object must stay where it is until the
  // destructor has joined the thread.
  explicit BreakingPipe(std::string sent) {
    static std::atomic<int> counter;
    name_ = "\\\\.\\pipe\\copy-test-" + std::to_string(GetCurrentProcessId()) + "-" +
            std::to_string(counter++);
    server_ = platform::UniqueHandle(
        CreateNamedPipeW(platform::Widen(name_).c_str(), PIPE_ACCESS_OUTBOUND,
                         PIPE_TYPE_BYTE | PIPE_WAIT, 1, 65536, 65536, 0, nullptr));
    EXPECT_TRUE(server_.Valid()) << platform::LastError("pipe " + name_).Message();
    // Runs on a thread of its own because ConnectNamedPipe blocks until a client opens the pipe,
    // and the test's thread is to be that client. If the client is there first, the call returns
    // at once and the write goes ahead.
    server_thread_ = std::thread([this, sent = std::move(sent)] {
      ConnectNamedPipe(server_.Get(), nullptr);
      DWORD written = 0;
      WriteFile(server_.Get(), sent.data(), static_cast<DWORD>(sent.size()), &written, nullptr);
      FlushFileBuffers(server_.Get());  // returns once the client has read everything
      DisconnectNamedPipe(server_.Get());
    });
  }
  ~BreakingPipe() {
    // Should the copy not have connected, a client of our own lets the server go on.
    platform::UniqueHandle(CreateFileW(platform::Widen(name_).c_str(), GENERIC_READ, 0, nullptr,
                                       OPEN_EXISTING, 0, nullptr));
    // Joined before server_ closes, as the thread still uses that handle. Destroying a std::thread
    // that is still joinable would end the program.
    server_thread_.join();
  }

  const std::string& Name() const { return name_; }

 private:
  std::string name_;
  platform::UniqueHandle server_;
  std::thread server_thread_;
};

TEST(CopyTest, ASourceFailingMidwayLeavesDstAsItWas) {
  for (bool dstExists : {false, true}) {
    SCOPED_TRACE(dstExists ? "existing dst" : "new dst");
    TempDir dir;
    const std::string dst = dir.Path("dst.bin");
    if (dstExists) tests::WriteFile(dst, "old");
    platform::Error error;
    {
      // The 1000 bytes are read in full before the connection breaks, so the copy fails after it
      // has taken in data, not at the open.
      BreakingPipe source(Pattern(1000));
      error = file::Copy(source.Name(), dst);
      EXPECT_EQ(error.Message().rfind("read " + source.Name() + ": ", 0), 0u) << error.Message();
    }
    if (dstExists) {
      EXPECT_EQ(tests::ReadFile(dst), "old");
    } else {
      EXPECT_FALSE(Present(dst));
    }
    EXPECT_EQ(Names(dir.Path()).size(), dstExists ? 1u : 0u);
  }
}

TEST(ExistsTest, TellsWhetherAttributesCanBeRead) {
  TempDir dir;
  tests::WriteFile(dir.Path("file.txt"), "x");
  ASSERT_TRUE(CreateDirectoryW(platform::Widen(dir.Path("sub")).c_str(), nullptr));
  // Directories count as existing. The last path goes through a file as if it were a folder, which
  // must give false as well.
  const struct {
    std::string path;
    bool exists;
  } cases[] = {
      {dir.Path("file.txt"), true},
      {dir.Path("sub"), true},
      {dir.Path(), true},
      {dir.Path("missing.txt"), false},
      {"", false},
      {dir.Path("missing\\file.txt"), false},
      {dir.Path("file.txt\\below"), false},
  };
  for (const auto& c : cases) EXPECT_EQ(file::Exists(c.path), c.exists) << "'" << c.path << "'";
}

}  // namespace
