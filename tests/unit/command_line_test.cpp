/*
 * Checks how a command line is cut into arguments and that quoting an argument survives that cut.
 * A table pairs whole lines with their expected pieces, then a second test passes each quoted
 * argument back through the splitter, so both sides must agree on quotes and backslashes.
 */
#include "platform/command_line.h"

#include <gtest/gtest.h>

namespace platform::command_line {
namespace {

using Arguments = std::vector<std::wstring>;

TEST(CommandLineTest, Split) {
  struct Case {
    const wchar_t* line;
    Arguments expected;
  };
  const Case cases[] = {
      {L"", {}},
      {L"  \t ", {}},
      {L"quorvel", {L"quorvel"}},
      {L"\"C:\\Program Files\\App\\quorvel.exe\" test", {L"C:\\Program Files\\App\\quorvel.exe", L"test"}},
      {L"  a\t b  ", {L"a", L"b"}},
      {L"a \"\"", {L"a", L""}},
      {L"a \"b c\"d", {L"a", L"b cd"}},
      {L"a b\\c\\\\", {L"a", L"b\\c\\\\"}},
      {L"a \\\"b", {L"a", L"\"b"}},
      {L"a \\\\\"b c\"", {L"a", L"\\b c"}},
      {L"a \\\\\\\"b", {L"a", L"\\\"b"}},
      {L"a \"b\"\"c\"", {L"a", L"b\"c"}},
      {L"a \"open", {L"a", L"open"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Split(c.line), c.expected) << c.line;
}

TEST(CommandLineTest, QuotedArgumentsSplitBackUnchanged) {
  const std::wstring arguments[] = {L"",       L"--uninstallApplication", L"C:\\Program Files\\x",
                                    L"a\"b",   L"tail\\",                 L"sp ace\\",
                                    L"\\\"q\\", L"tab\there"};
  for (const std::wstring& argument : arguments) {
    const Arguments split = Split(L"prog " + Quote(argument));
    // A fatal check, since split[1] below would be out of range if the argument vanished.
    ASSERT_EQ(split.size(), 2u) << argument;
    EXPECT_EQ(split[1], argument);
  }
  EXPECT_EQ(Quote(L""), L"\"\"");
  EXPECT_EQ(Quote(L"test"), L"test");
  EXPECT_EQ(Quote(L"C:\\Program Files\\App\\4.0.0\\Quorvel.exe"),
            L"\"C:\\Program Files\\App\\4.0.0\\Quorvel.exe\"");
}

}  // namespace
}  // namespace platform::command_line
