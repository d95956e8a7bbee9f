#include "platform/http/gzip.h"

#include <zlib.h>

#include <algorithm>
#include <new>

namespace platform::http {
namespace {

// Output is decoded into the text's tail through windows of this size, so that
// growing the text zero-fills little more than what is decoded.
constexpr size_t kWindow = 256 * 1024;

}  // namespace

GzipDecoder::GzipDecoder() : stream_(std::make_unique<z_stream>()) {
  // 16 + MAX_WBITS: a gzip wrapper, not a zlib one.
  if (inflateInit2(stream_.get(), 16 + MAX_WBITS) != Z_OK) {
    error_ = Error::Of("gzip: cannot start decoder");
  }
}

GzipDecoder::~GzipDecoder() { inflateEnd(stream_.get()); }

Error GzipDecoder::Decode(std::string_view input, std::string& out, size_t limit) {
  if (error_) return error_;
  stream_->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
  stream_->avail_in = static_cast<uInt>(input.size());
  try {
    bool more = stream_->avail_in > 0;
    while (more) {
      if (!in_member_) {
        inflateReset(stream_.get());
        in_member_ = true;
      }
      // One byte beyond the limit tells a body that is too large.
      size_t at = out.size();
      size_t room = std::min(kWindow, limit + 1 - at);
      if (out.capacity() - at < room) {
        out.reserve(std::min(limit + 1, std::max(out.capacity() * 2, at + room)));
      }
      out.resize(at + room);
      stream_->next_out = reinterpret_cast<Bytef*>(out.data() + at);
      stream_->avail_out = static_cast<uInt>(room);
      int status = inflate(stream_.get(), Z_NO_FLUSH);
      out.resize(at + room - stream_->avail_out);
      if (out.size() > limit) {
        out.resize(limit);
        error_ = Error::Of("gzip: decoded body larger than " + std::to_string(limit) + " bytes");
        return error_;
      }
      if (status == Z_STREAM_END) {
        in_member_ = false;
      } else if (status != Z_OK && status != Z_BUF_ERROR) {
        error_ = Error::Of(std::string("gzip: ") + (stream_->msg ? stream_->msg : "invalid data"));
        return error_;
      }
      // A full window may leave decoded bytes waiting inside zlib: take them now, so
      // that a stream cut short still yields all that it held.
      more = stream_->avail_in > 0 || (in_member_ && stream_->avail_out == 0);
    }
  } catch (const std::bad_alloc&) {
    error_ = Error::Of("gzip: out of memory for the decoded body");
  }
  return error_;
}

Error GzipDecoder::Finish() {
  if (!error_ && in_member_) error_ = Error::Of("gzip: unexpected end of stream");
  return error_;
}

}  // namespace platform::http
