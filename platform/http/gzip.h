// Undoes gzip transfer compression (RFC 1952) into a growing text.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "platform/error.h"

struct z_stream_s;

namespace platform::http {

class GzipDecoder {
 public:
  GzipDecoder();
  GzipDecoder(const GzipDecoder&) = delete;
  GzipDecoder& operator=(const GzipDecoder&) = delete;
  ~GzipDecoder();

  // Decodes `input`, the next piece of the stream, appending to `out`, which it lets
  // grow to `limit` bytes at most: its capacity stays within the limit, and so does the
  // memory held while it grows. Members that follow one another are decoded as one
  // stream. After a failure every later call returns the same failure.
  Error Decode(std::string_view input, std::string& out, size_t limit);

  // The stream's end: fails when input stopped inside a member.
  Error Finish();

 private:
  std::unique_ptr<z_stream_s> stream_;
  bool in_member_ = false;
  Error error_;
};

}  // namespace platform::http
