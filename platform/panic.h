// The top of a program's main function: a failure that leaves the body is written
// to standard error as "panic: <text>", a line feed and a short trace, and the
// process ends with exit status 2.
#pragma once

#include <functional>

namespace platform {

constexpr int kPanicExitStatus = 2;

// Runs body; returns 0 when it returns, kPanicExitStatus after reporting a failure.
int RunMain(const std::function<void()>& body);

}  // namespace platform
