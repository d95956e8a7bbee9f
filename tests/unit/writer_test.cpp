#include "updater/io/writer.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/strings.h"
#include "platform/win.h"
#include "tests/unit/temp_dir.h"

namespace {

using tests::TempDir;

TEST(WriterTest, CreatesAMissingFileAndAppendsExactly) {
  TempDir dir;
  const std::string path = dir.Path("log.txt");
  io::FileWriter writer = io::CreateWriterToFile(path);
  EXPECT_EQ(tests::ReadFile(path), "");
  const std::string line("line\0with\r\nbytes\n", 17);
  platform::WriteResult result = writer.Write(line);
  EXPECT_FALSE(result.err);
  EXPECT_EQ(result.n, line.size());
  EXPECT_EQ(tests::ReadFile(path), line);
  EXPECT_FALSE(writer.Close());
}

TEST(WriterTest, KeepsExistingBytesAndWritesAfterTheLastOne) {
  TempDir dir;
  const std::string path = dir.Path("log.txt");
  tests::WriteFile(path, "old line without line feed");
  io::FileWriter writer = io::CreateWriterToFile(path);
  writer.Write("new\n");
  // Another handle writes at the start; appends still land at the end.
  tests::WriteFile(path, "OLD", OPEN_EXISTING);
  writer.Write("last\n");
  EXPECT_FALSE(writer.Close());
  EXPECT_EQ(tests::ReadFile(path), "OLD line without line feednew\nlast\n");
}

TEST(WriterTest, OthersMayReadAndWriteButNotDelete) {
  TempDir dir;
  const std::string path = dir.Path("log.txt");
  io::FileWriter writer = io::CreateWriterToFile(path);
  writer.Write("x");
  EXPECT_EQ(tests::ReadFile(path), "x");
  EXPECT_FALSE(DeleteFileW(platform::Widen(path).c_str()));
  EXPECT_FALSE(MoveFileW(platform::Widen(path).c_str(), platform::Widen(path + ".moved").c_str()));
  EXPECT_FALSE(writer.Close());
  EXPECT_TRUE(DeleteFileW(platform::Widen(path).c_str()));
}

TEST(WriterTest, CopiesShareTheFileAndAClosedOneFails) {
  TempDir dir;
  const std::string path = dir.Path("log.txt");
  io::FileWriter first = io::CreateWriterToFile(path);
  io::FileWriter second = first;
  first.Write("a");
  second.Write("b");
  EXPECT_FALSE(second.Close());
  platform::WriteResult result = first.Write("c");
  EXPECT_TRUE(result.err);
  EXPECT_EQ(result.n, 0u);
  EXPECT_NE(result.err.Message().find(path), std::string::npos);
  EXPECT_EQ(tests::ReadFile(path), "ab");
}

TEST(WriterTest, OpenFailureIsRaisedWithOpenPathAndMessage) {
  TempDir dir;
  for (const std::string& path : {dir.Path("missing\\log.txt"), dir.Path("")}) {
    try {
      io::CreateWriterToFile(path);
      ADD_FAILURE() << "no failure for " << path;
    } catch (const platform::Failure& failure) {
      EXPECT_EQ(failure.Text().rfind("open " + path + ": ", 0), 0u) << failure.Text();
      EXPECT_GT(failure.Text().size(), ("open " + path + ": ").size());
    }
  }
}

}  // namespace
