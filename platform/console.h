// Raw writes to the standard handles. A missing or broken handle is ignored: a
// program of the windowed subsystem may have none.
#pragma once

#include <string_view>

namespace platform::console {

void WriteOutput(std::string_view bytes);
void WriteError(std::string_view bytes);

}  // namespace platform::console
