/*
 * Declares an abstract output for bytes, whose Write returns a size together with an Error.
 */
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/error.h"

namespace platform {

struct WriteResult {
  size_t n = 0;
  Error err;
};

// A byte-stream output.
class ByteWriter {
 public:
  virtual ~ByteWriter() = default;
  virtual WriteResult Write(std::string_view p) = 0;
};

}  // namespace platform
