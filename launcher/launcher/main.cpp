// The launch program: starts the application's main program of its own version.
#include <string>
#include <vector>

#include "launcher/launcher/settings.h"
#include "platform/command_line.h"
#include "platform/console.h"
#include "platform/error.h"
#include "platform/panic.h"
#include "platform/process.h"
#include "updater/directory/directory.h"

namespace launcher {
namespace {

void Run() {
  if (std::string_view(AppName) == kAppNamePlaceholder ||
      std::string_view(Version) == kVersionPlaceholder) {
    platform::Raise("No AppName or Version provided");
  }
  const std::vector<std::string> arguments = platform::command_line::ProcessArguments();
  if (arguments.size() > 1 && arguments[1] == "test") {
    platform::console::WriteOutput("ok");
    return;
  }
  const bool isUninstall = arguments.size() > 1 && arguments[1] == "--uninstallApplication";
  const std::string uninstallArg = isUninstall ? arguments[1] : "";

  const std::string applicationPath =
      directory::GetDirOfCurrentProcess() + "\\" + Version + "\\" + AppName + ".exe";
  platform::UniqueHandle application;
  platform::RaiseIf(platform::process::Start(applicationPath, uninstallArg, application));
  if (isUninstall) {
    // The application's exit status and a failed wait do not matter.
    DWORD exit_status = 0;
    platform::process::Wait(application, exit_status);
  }
}

}  // namespace
}  // namespace launcher

int main() { return platform::RunMain(launcher::Run); }
