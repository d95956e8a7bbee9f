#include "updater/directory/directory.h"

#include "platform/command_line.h"
#include "platform/error.h"
#include "platform/path.h"

namespace directory {

std::string GetDirOfCurrentProcess() {
  const std::vector<std::string> arguments = platform::command_line::ProcessArguments();
  if (arguments.empty()) platform::Raise("no program path: the command line holds no argument");
  std::string absolute;
  platform::RaiseIf(platform::path::Absolute(platform::path::Dir(arguments[0]), absolute));
  return absolute;
}

}  // namespace directory
