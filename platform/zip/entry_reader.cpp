// An entry's content: stored or inflated data, its size and CRC-32 checked at the end.
#include <zlib.h>

#include <algorithm>
#include <array>
#include <climits>
#include <span>
#include <utility>
#include <vector>

#include "platform/zip/zip_format.h"
#include "platform/zip/zip_reader.h"

namespace platform::zip {

using namespace format;

namespace internal {

class Decoder {
 public:
  virtual ~Decoder() = default;
  // Reads up to `capacity` (> 0) bytes of data; count 0 with success is the end of the data.
  // Bytes decoded before a failure are delivered first; the failure comes with count 0.
  virtual Error Read(uint8_t* buffer, size_t capacity, size_t& count) = 0;
  // The failure of decoding, if any: what the entry reader's Close reports.
  virtual Error DecodingFailure() const = 0;
};

}  // namespace internal

namespace {

// Compressed input is read in chunks this large: big enough that the source's per-call
// cost (a ReadFile under Wine) vanishes next to inflate's own work.
constexpr size_t kInputChunk = size_t{256} * 1024;

// Stored data: read straight into the caller's buffer.
class StoredDecoder final : public internal::Decoder {
 public:
  StoredDecoder(ByteSource& source, uint64_t offset, uint64_t size)
      : source_(source), offset_(offset), left_(size) {}

  Error Read(uint8_t* buffer, size_t capacity, size_t& count) override {
    count = 0;
    size_t piece = static_cast<size_t>(std::min<uint64_t>(capacity, left_));
    if (piece == 0) return {};
    if (Error error = source_.ReadAt(offset_, buffer, piece)) return error;
    offset_ += piece;
    left_ -= piece;
    count = piece;
    return {};
  }

  // Reading stored data decodes nothing, so there is nothing to fail.
  Error DecodingFailure() const override { return {}; }

 private:
  ByteSource& source_;
  uint64_t offset_;
  uint64_t left_;
};

// Deflated data: zlib's raw inflate from one input buffer into the caller's buffer.
class DeflatedDecoder final : public internal::Decoder {
 public:
  DeflatedDecoder(ByteSource& source, uint64_t offset, uint64_t size)
      : source_(source),
        offset_(offset),
        left_(size),
        input_(static_cast<size_t>(std::min<uint64_t>(size, kInputChunk))) {}

  ~DeflatedDecoder() override {
    if (initialized_) inflateEnd(&stream_);
  }

  Error Init() {
    int status = inflateInit2(&stream_, -MAX_WBITS);
    if (status != Z_OK) return ZlibError(status);
    initialized_ = true;
    return {};
  }

  Error Read(uint8_t* buffer, size_t capacity, size_t& count) override {
    count = 0;
    if (failure_ || ended_) return failure_;
    uInt room = static_cast<uInt>(std::min<size_t>(capacity, UINT_MAX));
    stream_.next_out = buffer;
    stream_.avail_out = room;
    while (true) {
      if (stream_.avail_in == 0 && left_ > 0) {
        if (Error error = Refill()) {
          failure_ = error;
          break;
        }
      }
      int status = inflate(&stream_, Z_NO_FLUSH);
      count = room - stream_.avail_out;
      if (status == Z_STREAM_END) {
        ended_ = true;
        break;
      }
      if (status != Z_OK && status != Z_BUF_ERROR) {
        failure_ = ZlibError(status);
        break;
      }
      if (count > 0) break;
      if (stream_.avail_in == 0 && left_ == 0) {  // all input used, and the stream goes on
        failure_ = Error::Of(kErrDeflateCutShort);
        break;
      }
    }
    return count > 0 ? Error() : failure_;
  }

  Error DecodingFailure() const override { return failure_; }

 private:
  Error Refill() {
    size_t piece = static_cast<size_t>(std::min<uint64_t>(input_.size(), left_));
    if (Error error = source_.ReadAt(offset_, input_.data(), piece)) return error;
    offset_ += piece;
    left_ -= piece;
    stream_.next_in = input_.data();
    stream_.avail_in = static_cast<uInt>(piece);
    return {};
  }

  Error ZlibError(int status) const {
    return Error::Of(std::string("zlib: ") +
                     (stream_.msg != nullptr ? stream_.msg : zError(status)));
  }

  ByteSource& source_;
  uint64_t offset_;  // of the next compressed input
  uint64_t left_;    // compressed bytes not yet read
  std::vector<uint8_t> input_;
  z_stream stream_{};
  bool initialized_ = false;
  bool ended_ = false;
  Error failure_;
};

}  // namespace

Error EntryReader::Open(ByteSource& source, const Entry& entry, uint64_t data_offset,
                        bool zip64_descriptor, std::unique_ptr<EntryReader>& reader) {
  std::unique_ptr<internal::Decoder> decoder;
  if (entry.method == kMethodDeflated) {
    auto deflated = std::make_unique<DeflatedDecoder>(source, data_offset, entry.compressed_size);
    if (Error error = deflated->Init()) return error;
    decoder = std::move(deflated);
  } else {
    decoder = std::make_unique<StoredDecoder>(source, data_offset, entry.compressed_size);
  }
  reader.reset(new EntryReader(source, entry, data_offset, zip64_descriptor, std::move(decoder)));
  return {};
}

EntryReader::EntryReader(ByteSource& source, const Entry& entry, uint64_t data_offset,
                         bool zip64_descriptor, std::unique_ptr<internal::Decoder> decoder)
    : source_(source),
      entry_(entry),
      data_offset_(data_offset),
      zip64_descriptor_(zip64_descriptor),
      decoder_(std::move(decoder)) {}

EntryReader::~EntryReader() = default;

Error EntryReader::Read(void* buffer, size_t capacity, size_t& count) {
  count = 0;
  if (capacity == 0) return Error::Of("zip: read into an empty buffer");
  if (failure_ || ended_) return failure_;
  // Content beyond the recorded size fails at once rather than at the end: a hostile
  // entry may inflate to far more than it declares. One byte past the size tells it.
  if (delivered_ > entry_.uncompressed_size) {
    failure_ = Error::Of(kErrSize);
    return failure_;
  }
  const uint64_t left = entry_.uncompressed_size - delivered_;
  if (left < capacity) capacity = static_cast<size_t>(left) + 1;
  auto* bytes = static_cast<uint8_t*>(buffer);
  if (Error error = decoder_->Read(bytes, capacity, count)) {
    failure_ = error;
    return failure_;
  }
  if (count > 0) {
    crc_ = static_cast<uint32_t>(crc32_z(crc_, bytes, count));
    delivered_ += count;
    return {};
  }
  failure_ = CheckEnd();
  ended_ = !failure_;
  return failure_;
}

Error EntryReader::Close() { return decoder_->DecodingFailure(); }

Error EntryReader::CheckEnd() {
  if (delivered_ != entry_.uncompressed_size) return Error::Of(kErrSize);
  if ((entry_.flags & kFlagDataDescriptor) != 0) {
    if (Error error = CheckDataDescriptor()) return error;
  } else if (entry_.crc32 == 0) {
    return {};  // no CRC-32 was recorded
  }
  if (crc_ != entry_.crc32) return Error::Of(kErrChecksum);
  return {};
}

// The descriptor follows the data: an optional signature, the CRC-32, then the compressed
// and uncompressed sizes.
Error EntryReader::CheckDataDescriptor() {
  uint64_t offset = data_offset_ + entry_.compressed_size;  // within the source: OpenEntry checked
  std::array<uint8_t, kDataDescriptor64MaxLen> bytes;
  std::span<uint8_t> present(
      bytes.data(), static_cast<size_t>(std::min<uint64_t>(bytes.size(), source_.Size() - offset)));
  if (Error error = source_.ReadAt(offset, present.data(), present.size())) return error;
  Cursor in(present);
  uint32_t crc = in.U32();
  if (crc == kDataDescriptorSignature) crc = in.U32();
  uint64_t compressed_size = zip64_descriptor_ ? in.U64() : in.U32();
  uint64_t uncompressed_size = zip64_descriptor_ ? in.U64() : in.U32();
  if (!in.Ok()) return Error::Of(kErrDataDescriptor);
  if (crc != crc_) return Error::Of(kErrChecksum);
  if (compressed_size != entry_.compressed_size || uncompressed_size != delivered_) {
    return Error::Of(kErrSize);
  }
  return {};
}

}  // namespace platform::zip
