// Record layouts and constants of the ZIP format (PKWARE APPNOTE), the reader's failure texts
// and the bounds-checked cursor through which every record is parsed. Internal to the reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace platform::zip::format {

// Record signatures, as little-endian 32-bit values.
inline constexpr uint32_t kLocalHeaderSignature = 0x04034b50;
inline constexpr uint32_t kCentralHeaderSignature = 0x02014b50;
inline constexpr uint32_t kEndSignature = 0x06054b50;
inline constexpr uint32_t kEnd64LocatorSignature = 0x07064b50;
inline constexpr uint32_t kEnd64Signature = 0x06064b50;
inline constexpr uint32_t kDataDescriptorSignature = 0x08074b50;

// Fixed parts of the records; variable-length fields follow as noted.
inline constexpr size_t kLocalHeaderLen = 30;    // then name, extra
inline constexpr size_t kCentralHeaderLen = 46;  // then name, extra, comment
inline constexpr size_t kEndLen = 22;            // then comment
inline constexpr size_t kEnd64LocatorLen = 20;
inline constexpr size_t kEnd64Len = 56;           // then extensible data (unused)
inline constexpr size_t kMaxCommentLen = 0xFFFF;  // the end record's comment length is a u16
// Largest central header: the three u16 lengths (name, extra, comment) at their maximum.
inline constexpr uint64_t kMaxCentralHeaderLen = kCentralHeaderLen + 3 * 0xFFFF;
// Data descriptor: optional signature, CRC-32, compressed and uncompressed sizes of 4 bytes
// each, or of 8 bytes each in the ZIP64 form.
inline constexpr size_t kDataDescriptor64MaxLen = 4 + 4 + 8 + 8;

// A field holding its maximum value means "see the ZIP64 record or extra field".
inline constexpr uint16_t kZip64Count = 0xFFFF;
inline constexpr uint32_t kZip64Value = 0xFFFFFFFF;
inline constexpr uint16_t kZip64ExtraId = 0x0001;

// General-purpose flag bits.
inline constexpr uint16_t kFlagEncrypted = 0x0001;
inline constexpr uint16_t kFlagDataDescriptor = 0x0008;

inline constexpr uint16_t kMethodStored = 0;
inline constexpr uint16_t kMethodDeflated = 8;

// Maker codes: the high byte of "version made by".
inline constexpr uint8_t kMakerMsDos = 0;
inline constexpr uint8_t kMakerUnix = 3;
inline constexpr uint8_t kMakerNtfs = 11;
inline constexpr uint8_t kMakerVfat = 14;
inline constexpr uint8_t kMakerMacOsX = 19;

// MS-DOS attributes, in the low byte of the external attributes.
inline constexpr uint32_t kMsDosReadOnly = 0x01;
inline constexpr uint32_t kMsDosDirectory = 0x10;
// Unix st_mode, in the upper 16 bits of the external attributes.
inline constexpr uint32_t kUnixTypeMask = 0xF000;
inline constexpr uint32_t kUnixTypeDirectory = 0x4000;
inline constexpr uint32_t kUnixPermissionMask = 0777;

// The reader's failure texts. Each failure names what is wrong, not where it was found.
inline constexpr char kErrFormat[] = "zip: not a valid zip file";
inline constexpr char kErrLocalHeader[] = "zip: invalid local file header";
inline constexpr char kErrDataDescriptor[] = "zip: invalid data descriptor";
inline constexpr char kErrEncrypted[] = "zip: encrypted entries are not supported";
inline constexpr char kErrChecksum[] = "zip: checksum error";
inline constexpr char kErrSize[] = "zip: size mismatch";
inline constexpr char kErrDeflateCutShort[] = "zip: unexpected end of deflated data";
// Also "zip: unsupported compression method <n>", and zlib's own message after "zlib: ".

// Reads little-endian fields from a byte span, front to back. A read past the end yields
// zeros (or an empty span) and marks the cursor failed; check Ok() once after a record.
class Cursor {
 public:
  explicit Cursor(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  uint16_t U16() { return static_cast<uint16_t>(Little(2)); }
  uint32_t U32() { return static_cast<uint32_t>(Little(4)); }
  uint64_t U64() { return Little(8); }

  std::span<const uint8_t> Take(size_t count) {
    if (!Have(count)) return {};
    std::span<const uint8_t> taken = bytes_.subspan(position_, count);
    position_ += count;
    return taken;
  }

  void Skip(size_t count) { Take(count); }

  size_t Remaining() const { return ok_ ? bytes_.size() - position_ : 0; }
  bool Ok() const { return ok_; }

 private:
  bool Have(size_t count) {
    if (ok_ && count > bytes_.size() - position_) ok_ = false;
    return ok_;
  }

  uint64_t Little(size_t width) {
    uint64_t value = 0;
    std::span<const uint8_t> field = Take(width);
    for (size_t i = field.size(); i > 0; --i) value = value << 8 | field[i - 1];
    return value;
  }

  std::span<const uint8_t> bytes_;
  size_t position_ = 0;
  bool ok_ = true;
};

inline std::string_view AsText(std::span<const uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace platform::zip::format
