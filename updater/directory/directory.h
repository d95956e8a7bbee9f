#pragma once

#include <string>

namespace directory {

// The absolute directory of the running program, from the program path as its
// starter wrote it, resolved against the working directory. Raises on failure.
std::string GetDirOfCurrentProcess();

}  // namespace directory
