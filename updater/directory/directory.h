#pragma once

#include <cstdint>
#include <string>

#include "platform/error.h"
#include "platform/win.h"

// <windows.h> defines CreateDirectory and RemoveDirectory as macros for its W
// functions, which our code calls by their W names. Undefined here, after
// <windows.h> (whose guard keeps it from defining them again), the names stay ours.
#undef CreateDirectory
#undef RemoveDirectory

namespace directory {

// The absolute directory of the running program, from the program path as its
// starter wrote it, resolved against the working directory. Raises on failure.
std::string GetDirOfCurrentProcess();

// Removes every entry of dir with everything below it, in the order in which the
// file system lists them; dir itself stays. All names are read before anything is
// removed; the first entry that cannot be removed ends the call with its failure.
// No link is followed: a link at dir fails the call, naming it, and links below it go
// as fs::RemoveAll removes them. dir is held meanwhile, so that it can be neither
// renamed nor replaced. Raises when closing the directory fails.
platform::Error RemoveDirectory(const std::string& dir);

// Creates dir with every missing parent. An existing directory is success; a file at
// dir or at a parent is a failure. mode has no effect on Windows.
platform::Error CreateDirectory(const std::string& dir, uint32_t mode);

}  // namespace directory
