#include "tests/unit/memory.h"

#include "platform/win.h"
// After win.h, which brings in the types it needs.
#include <psapi.h>

namespace tests {

size_t PeakWorkingSet() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
  return counters.PeakWorkingSetSize;
}

}  // namespace tests
