#pragma once

#include <string>

#include "platform/error.h"

namespace file {

// Copies the file source whole to dst, created when missing, then makes dst
// read-only exactly when source is. An existing dst is opened for writing first, so a
// read-only dst or a running program's file fails before anything is written. The
// bytes go to a temporary file beside dst, which then replaces dst in one step: a
// failure or a killed process leaves dst as it was (a dst that did not exist stays
// missing). Only where others hold dst open, which keeps Windows from replacing it,
// are the bytes written into dst itself. Raises when closing one of the files fails.
platform::Error Copy(const std::string& source, const std::string& dst);

// True when the attributes of fileOrDir can be read: false for a missing, empty or
// unreachable path.
bool Exists(const std::string& fileOrDir);

}  // namespace file
