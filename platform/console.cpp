/*
 * Writes bytes to a standard handle until all are out, giving up silently at the first failure.
 */
#include "platform/console.h"

#include "platform/win.h"

namespace platform::console {
namespace {

void WriteTo(DWORD which, std::string_view bytes) {
  HANDLE handle = GetStdHandle(which);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
  while (!bytes.empty()) {
    DWORD written = 0;
    if (!WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
        written == 0) {
      return;
    }
    // WriteFile may take only part of the bytes; the next round sends the rest.
    bytes.remove_prefix(written);
  }
}

}  // namespace

void WriteOutput(std::string_view bytes) { WriteTo(STD_OUTPUT_HANDLE, bytes); }
void WriteError(std::string_view bytes) { WriteTo(STD_ERROR_HANDLE, bytes); }

}  // namespace platform::console
