/*
 * Serves bounds-checked reads from bytes held in memory.
 */
#include "platform/zip/byte_source.h"

#include <cstring>

namespace platform::zip {

Error MemorySource::ReadAt(uint64_t offset, void* buffer, size_t count) {
  // Comparing with what remains after the offset avoids the overflow that offset + count could
  // have.
  if (offset > bytes_.size() || count > bytes_.size() - offset) {
    return Error::Of("read beyond the end of the data");
  }
  if (count > 0) std::memcpy(buffer, bytes_.data() + offset, count);
  return {};
}

}  // namespace platform::zip
