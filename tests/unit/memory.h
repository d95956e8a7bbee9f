// What the test process has used of memory.
#pragma once

#include <cstddef>

namespace tests {

// The most memory the process has held in its working set so far.
size_t PeakWorkingSet();

}  // namespace tests
