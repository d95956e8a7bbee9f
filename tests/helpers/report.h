// The report that the benchmark drivers print: "seconds <s>", "peak_working_set
// <bytes>" and, after a failure, "error: <text>"; the exit status is 1 on failure.
#pragma once

#include <cstdio>

#include "platform/error.h"
#include "platform/win.h"

#include <psapi.h>

namespace tests {

inline int Report(double seconds, const platform::Error& failure) {
  std::printf("seconds %.3f\n", seconds);
  PROCESS_MEMORY_COUNTERS memory{};
  memory.cb = sizeof(memory);
  if (K32GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof(memory))) {
    std::printf("peak_working_set %lu\n", static_cast<unsigned long>(memory.PeakWorkingSetSize));
  }
  if (failure) std::printf("error: %s\n", failure.Message().c_str());
  return failure ? 1 : 0;
}

}  // namespace tests
