/*
 * Checks the text of a log line and the way it reaches the output. The format cases give
 * FormatLine a fixed time, while the print case installs a recording writer and a clock it can
 * set. Both outlast the test, so it puts others in their place before it compares.
 */
#include "platform/log.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using platform::log::LocalTime;

constexpr LocalTime kFifthOfMarch{2024, 3, 5, 14, 7, 9};

TEST(LogTest, FormatLine) {
  struct Case {
    const char* message;
    const char* line;
  };
  const Case cases[] = {
      {"New version available 4.1.0", "2024/03/05 14:07:09 New version available 4.1.0\n"},
      {"ends with a line feed\n", "2024/03/05 14:07:09 ends with a line feed\n"},
      {"first\nsecond", "2024/03/05 14:07:09 first\nsecond\n"},
      {"", "2024/03/05 14:07:09 \n"},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::log::FormatLine(kFifthOfMarch, c.message), c.line);
  EXPECT_EQ(platform::log::FormatLine({2031, 12, 24, 0, 0, 0}, "x"), "2031/12/24 00:00:00 x\n");
}

// Keeps each write as a string of its own, then reports an error, so one test shows both that a
// line is not split and that Print goes on after a failure.
class Recorder : public platform::ByteWriter {
 public:
  platform::WriteResult Write(std::string_view p) override {
    writes.emplace_back(p);
    return {0, platform::Error::Of("disk full")};
  }
  std::vector<std::string> writes;
};

TEST(LogTest, EachLineIsOneWriteAtTheTimeOfWriting) {
  // Static, so that the clock's lambda can read it without a capture.
  static LocalTime now;
  auto recorder = std::make_shared<Recorder>();
  platform::log::SetOutput(recorder);
  platform::log::SetClock([] { return now; });

  now = kFifthOfMarch;
  platform::log::Print("one\ntwo");
  now = {2024, 3, 6, 0, 0, 1};  // a run that passes midnight
  platform::log::Print("three");  // a failed write is ignored

  platform::log::SetClock(platform::log::Now);
  platform::log::SetOutput(std::make_shared<Recorder>());
  EXPECT_EQ(recorder->writes, (std::vector<std::string>{"2024/03/05 14:07:09 one\ntwo\n",
                                                        "2024/03/06 00:00:01 three\n"}));
}

}  // namespace
