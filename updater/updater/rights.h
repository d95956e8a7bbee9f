// Compatibility flags: the new version's programs marked to run as administrator.
#pragma once

#include <string>

#include "platform/error.h"

namespace updater {

// Flags <appDirectory>\updater.exe and <appDirectory>\makefile.exe; best effort.
void setRightsForVersion(const std::string& appDirectory);

// Writes the layer value "RUNASADMIN" for the program at path.
platform::Error setRights(const std::string& path);

}  // namespace updater
