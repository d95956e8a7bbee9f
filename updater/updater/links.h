// Switching the root over to a new version: the root entry program and update.vbs.
#pragma once

#include <string>

namespace updater {

// Copies <appDir>\launcher.exe over <appDir>\..\<AppExe>; raises the copy's error.
void makeLinks(const std::string& appDir);

// Writes <appDirectory>\update.vbs, which starts <appDirectory>\updater.exe hidden and
// without waiting, and copies it into the root; a failed root copy is ignored.
void linkUpdaterLauncher(const std::string& appDirectory);

// The update script's text for a version directory.
std::string updateScript(const std::string& appDirectory);

}  // namespace updater
