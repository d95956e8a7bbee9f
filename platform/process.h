// Starting programs: by path, with one argument, standard handles on the null
// device, environment and working directory inherited.
#pragma once

#include <string>

#include "platform/error.h"
#include "platform/win.h"

namespace platform::process {

// The command line that starts `path` with the one argument `argument`.
std::wstring CommandLine(const std::string& path, const std::string& argument);

// Starts the program; `process` receives its handle.
Error Start(const std::string& path, const std::string& argument, UniqueHandle& process);

// Waits until the process ends and gives its exit status.
Error Wait(const UniqueHandle& process, DWORD& exit_status);

}  // namespace platform::process
