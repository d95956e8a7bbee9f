#include "updater/updater/update.h"

#include <exception>
#include <string>

#include "platform/error.h"
#include "platform/log.h"
#include "updater/version/version.h"

namespace updater {
namespace {

void run() {
  const std::string currentVersion = version::VersionManager{}.GetCurrentVersion();
  static_cast<void>(currentVersion);
}

}  // namespace

void tryUpdate() {
  try {
    run();
  } catch (const platform::Failure& failure) {
    platform::log::Print("Panic recovered in tryUpdate : " + failure.Text());
  } catch (const std::exception& exception) {
    platform::log::Print(std::string("Panic recovered in tryUpdate : ") + exception.what());
  }
}

}  // namespace updater
