#include "platform/http/gzip.h"

#include <zlib.h>

#include <algorithm>
#include <new>

namespace platform::http {
namespace {

// Output is decoded into the text's tail through windows of this size, so that
// growing the text zero-fills little more than what is decoded.
constexpr size_t kWindow = 256 * 1024;

// Makes room for `needed` bytes (at most `limit`) in `out`. Capacities are the limit halved
// again and again, the smallest that holds `needed`: each growth copies what the text holds
// into a fresh one twice as large, so that while both are held they take no more than the
// limit. A fresh text reserves exactly; a text that has a capacity may round a reserve up
// to twice it (libstdc++ does), past the limit.
void Reserve(std::string& out, size_t needed, size_t limit) {
  if (out.capacity() >= needed) return;
  size_t capacity = limit;
  while (capacity / 2 >= needed) capacity /= 2;
  std::string grown;
  grown.reserve(capacity);
  grown.append(out);
  out.swap(grown);
}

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
      // Below the limit, decode into the text's tail; at the limit, into a one-byte probe
      // that tells a body too large without growing the text.
      const size_t at = out.size();
      char probe = 0;
      char* target = &probe;
      size_t space = 1;
      if (at < limit) {
        space = std::min(kWindow, limit - at);
        Reserve(out, at + space, limit);
        out.resize(at + space);
        target = out.data() + at;
      }
      stream_->next_out = reinterpret_cast<Bytef*>(target);
      stream_->avail_out = static_cast<uInt>(space);
      int status = inflate(stream_.get(), Z_NO_FLUSH);
      const size_t produced = space - stream_->avail_out;
      if (at >= limit) {
        if (produced > 0) {
          error_ = Error::Of("gzip: decoded body larger than " + std::to_string(limit) + " bytes");
          return error_;
        }
      } else {
        out.resize(at + produced);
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
