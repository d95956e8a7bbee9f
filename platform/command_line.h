// Windows command lines: splitting one into arguments and quoting an argument,
// by the usual rules (blanks and tabs separate arguments outside double quotes;
// backslashes escape only double quotes).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform::command_line {

// The arguments of a command line, program path first. A command line of blanks
// and tabs alone gives an empty list.
std::vector<std::wstring> Split(std::wstring_view command_line);

// The argument as it must stand on a command line to come back unchanged from
// Split: as is when it needs no quotes, else in double quotes with the
// backslashes before a quote doubled. The empty argument is two double quotes.
std::wstring Quote(std::wstring_view argument);

// The running process's arguments in UTF-8; for an empty command line, the full
// path of the executable file alone.
std::vector<std::string> ProcessArguments();

}  // namespace platform::command_line
