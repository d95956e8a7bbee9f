// Keeps update runs against one application root apart.
#pragma once

#include <string>

#include "platform/win.h"

namespace updater {

// Takes the run lock of the application root: the file <root>\updater.lock, opened
// without sharing and deleted by the system with its handle, so that a killed run
// leaves nothing behind. Returns no handle when another run holds it; raises every
// other failure to open it.
platform::UniqueHandle lockRoot(const std::string& programDirectory);

}  // namespace updater
