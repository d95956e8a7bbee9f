/*
 * Fetches the process's command line from Windows, has Split cut it up and converts each argument
 * with Narrow.
 */
#include "platform/command_line.h"
#include "platform/strings.h"
#include "platform/win.h"

namespace platform::command_line {

std::vector<std::string> ProcessArguments() {
  const wchar_t* line = GetCommandLineW();
  if (line == nullptr || *line == L'\0') return {ExecutablePath()};
  std::vector<std::string> arguments;
  for (const std::wstring& argument : Split(line)) arguments.push_back(Narrow(argument));
  return arguments;
}

}  // namespace platform::command_line

