// Starting programs: by path, with one argument, standard handles on the null
// device unless captured, environment and working directory inherited. The child
// inherits its three standard handles and no other handle of ours.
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

// Runs the program and waits for it, with its standard output collected whole into
// `output`. A failed start gives Start's error; a non-zero exit gives
// "exit status <code>", the code as a signed 32-bit number, and the output as well.
Error Run(const std::string& path, const std::string& argument, std::string& output);

}  // namespace platform::process
