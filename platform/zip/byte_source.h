// The random-access byte source that the zip reader works through, and an in-memory one.
// A Windows file implementation lives elsewhere; this header stays free of <windows.h>.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "platform/error.h"

namespace platform::zip {

class ByteSource {
 public:
  virtual ~ByteSource() = default;

  // The number of bytes in the source; fixed while it is open.
  virtual uint64_t Size() const = 0;
  // Reads exactly `count` bytes (possibly 0) at `offset` into `buffer`, or fails; a range
  // that reaches past Size() fails.
  virtual Error ReadAt(uint64_t offset, void* buffer, size_t count) = 0;
  // Releases the source and reports the failure of doing so. Called at most once; the
  // destructor releases quietly what Close has not.
  virtual Error Close() = 0;
};

// A source over bytes held in memory, for tests and fuzzing.
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::string bytes) : bytes_(std::move(bytes)) {}

  uint64_t Size() const override { return bytes_.size(); }
  Error ReadAt(uint64_t offset, void* buffer, size_t count) override;
  Error Close() override { return {}; }

 private:
  std::string bytes_;
};

}  // namespace platform::zip
