/*
 * Builds the manifest URL, sends the log to a dated file in the program's directory, then answers
 * a self-test or starts the update. init must run before main, because the update fetches
 * packageUrl, which is empty until then.
 */
#include "updater/updater/startup.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "platform/command_line.h"
#include "platform/console.h"
#include "platform/error.h"
#include "platform/strings.h"
#include "updater/directory/directory.h"
#include "updater/io/writer.h"
#include "updater/updater/settings.h"
#include "updater/updater/update.h"

namespace updater {

std::string packageUrl;

// Only env and appName are lowercased: "Prod" and "Demo" give
// /update/prod/demo/autoupdate_package.json.
std::string MakePackageUrl(std::string_view host, std::string_view env, std::string_view appName) {
  return "http://" + std::string(host) + "/update/" + platform::ToLower(env) + "/" +
         platform::ToLower(appName) + "/autoupdate_package.json";
}

// Day 5, month 3 of 2024 gives log_05_03_2024.txt, so runs on one day share a name.
std::string LogFileName(const platform::log::LocalTime& date) {
  char name[32];
  std::snprintf(name, sizeof name, "log_%02d_%02d_%04d.txt", date.day, date.month, date.year);
  return name;
}

void init() { packageUrl = MakePackageUrl(UpdateHost, Env, AppName); }

void main() {
  const std::string dir = directory::GetDirOfCurrentProcess();
  const std::string logPath = dir + "\\" + LogFileName(platform::log::Now());
  io::FileWriter fWriter = io::CreateWriterToFile(logPath);
  // Closed on every way out; the result does not matter.
  platform::WithClose(
      [&] {
        platform::log::SetOutput(std::make_shared<io::FileWriter>(fWriter));
        // These checks precede the self-test, so a build left with placeholders fails it too.
        if (std::string_view(Env) == kEnvPlaceholder) platform::Raise("No env provided");
        if (std::string_view(AppName) == kAppNamePlaceholder ||
            std::string_view(AppExe) == kAppExePlaceholder) {
          platform::Raise("No AppName or AppExe provided");
        }
        const std::vector<std::string> arguments = platform::command_line::ProcessArguments();
        // The first argument is the program itself. testApp in verify.cpp compares the whole
        // output with "ok", so nothing may be added, not even a line break.
        if (arguments.size() > 1 && arguments[1] == "test") {
          platform::console::WriteOutput("ok");
          return;
        }
        tryUpdate();
      },
      [&] {
        fWriter.Close();
        return platform::Error();
      });
}

}  // namespace updater
