#pragma once

#include <string>

#include "platform/error.h"

namespace file {

// Copies the file source whole to dst, created when missing, then makes dst
// read-only exactly when source is. dst is opened for writing first, so a read-only
// dst or a running program's file fails before anything is written. dst keeps its
// old content until the source has been read whole; a failure before then leaves dst
// as it was (a dst that did not exist stays missing). Raises when closing one of the
// files fails.
platform::Error Copy(const std::string& source, const std::string& dst);

// True when the attributes of fileOrDir can be read: false for a missing, empty or
// unreachable path.
bool Exists(const std::string& fileOrDir);

}  // namespace file
