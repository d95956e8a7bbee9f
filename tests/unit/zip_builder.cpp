#include "tests/unit/zip_builder.h"

#include <zlib.h>

#include <initializer_list>
#include <stdexcept>
#include <utility>

namespace tests::zip {
namespace {

constexpr uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr uint32_t kCentralHeaderSignature = 0x02014b50;
constexpr uint32_t kDescriptorSignature = 0x08074b50;
constexpr uint32_t kZip64EndSignature = 0x06064b50;
constexpr uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint16_t kZip64ExtraId = 0x0001;
constexpr uint16_t kDescriptorFlag = 0x0008;
constexpr uint16_t kMethodDeflated = 8;
constexpr uint16_t kVersion20 = 20;        // version needed: deflate
constexpr uint16_t kVersion45 = 45;        // version needed: ZIP64
constexpr uint16_t kDosDate1980 = 0x0021;  // 1980-01-01
constexpr uint32_t kSaturated32 = 0xFFFFFFFF;
constexpr uint16_t kSaturated16 = 0xFFFF;
constexpr uint64_t kZip64EndRecordRest = 44;  // the ZIP64 end record's size field counts this

// Appends little-endian fields.
class Out {
 public:
  explicit Out(std::string& bytes) : bytes_(bytes) {}

  void U16(uint16_t value) { Put(value, 2); }
  void U32(uint32_t value) { Put(value, 4); }
  void U64(uint64_t value) { Put(value, 8); }
  void Bytes(std::string_view bytes) { bytes_ += bytes; }
  uint64_t Offset() const { return bytes_.size(); }

 private:
  void Put(uint64_t value, int width) {
    for (int i = 0; i < width; ++i) bytes_.push_back(static_cast<char>(value >> (8 * i) & 0xFF));
  }

  std::string& bytes_;
};

// What an entry's headers record, worked out once for both of them.
struct Recorded {
  std::string data;
  uint16_t flags = 0;
  uint32_t true_crc = 0;
  uint32_t crc = 0;
  uint64_t compressed_size = 0;
  uint64_t uncompressed_size = 0;
};

Recorded Record(const EntryDef& entry) {
  Recorded recorded;
  if (entry.data) {
    recorded.data = *entry.data;
  } else {
    recorded.data = entry.method == kMethodDeflated ? Deflate(entry.content) : entry.content;
  }
  recorded.flags = entry.flags;
  if (entry.descriptor != Descriptor::kNone) recorded.flags |= kDescriptorFlag;
  recorded.true_crc = static_cast<uint32_t>(
      crc32_z(0, reinterpret_cast<const Bytef*>(entry.content.data()), entry.content.size()));
  recorded.crc = entry.recorded_crc.value_or(recorded.true_crc);
  recorded.compressed_size = recorded.data.size();
  recorded.uncompressed_size = entry.recorded_size.value_or(entry.content.size());
  return recorded;
}

void Put(std::string& bytes, uint64_t offset, uint64_t value, int width) {
  for (int i = 0; i < width; ++i) {
    bytes.at(static_cast<size_t>(offset) + i) = static_cast<char>(value >> (8 * i) & 0xFF);
  }
}

std::string Zip64Extra(std::initializer_list<uint64_t> values) {
  std::string extra;
  Out out(extra);
  out.U16(kZip64ExtraId);
  out.U16(static_cast<uint16_t>(8 * values.size()));
  for (uint64_t value : values) out.U64(value);
  return extra;
}

void WriteLocal(Out& out, const EntryDef& entry, const Recorded& recorded) {
  // A streaming writer knows neither CRC-32 nor sizes when it writes the local header.
  bool streamed = entry.descriptor != Descriptor::kNone;
  uint64_t compressed_size = streamed ? 0 : recorded.compressed_size;
  uint64_t uncompressed_size = streamed ? 0 : recorded.uncompressed_size;
  std::string extra = entry.zip64 ? Zip64Extra({uncompressed_size, compressed_size}) : "";

  out.U32(kLocalHeaderSignature);
  out.U16(entry.zip64 ? kVersion45 : kVersion20);
  out.U16(recorded.flags);
  out.U16(entry.method);
  out.U16(0);  // time
  out.U16(kDosDate1980);
  out.U32(streamed ? 0 : recorded.crc);
  out.U32(entry.zip64 ? kSaturated32 : static_cast<uint32_t>(compressed_size));
  out.U32(entry.zip64 ? kSaturated32 : static_cast<uint32_t>(uncompressed_size));
  out.U16(static_cast<uint16_t>(entry.name.size()));
  out.U16(static_cast<uint16_t>(extra.size()));
  out.Bytes(entry.name);
  out.Bytes(extra);
}

void WriteDescriptor(Out& out, const EntryDef& entry, const Recorded& recorded) {
  if (entry.descriptor == Descriptor::kSigned) out.U32(kDescriptorSignature);
  out.U32(recorded.true_crc);
  if (entry.zip64) {
    out.U64(recorded.data.size());
    out.U64(entry.content.size());
  } else {
    out.U32(static_cast<uint32_t>(recorded.data.size()));
    out.U32(static_cast<uint32_t>(entry.content.size()));
  }
}

void WriteCentral(Out& out, const EntryDef& entry, const Recorded& recorded,
                  uint64_t local_header) {
  std::string extra =
      entry.zip64 ? Zip64Extra({recorded.uncompressed_size, recorded.compressed_size, local_header})
                  : "";
  uint16_t needed = entry.zip64 ? kVersion45 : kVersion20;
  out.U32(kCentralHeaderSignature);
  out.U16(static_cast<uint16_t>(entry.maker << 8 | needed));
  out.U16(needed);
  out.U16(recorded.flags);
  out.U16(entry.method);
  out.U16(0);  // time
  out.U16(kDosDate1980);
  out.U32(recorded.crc);
  out.U32(entry.zip64 ? kSaturated32 : static_cast<uint32_t>(recorded.compressed_size));
  out.U32(entry.zip64 ? kSaturated32 : static_cast<uint32_t>(recorded.uncompressed_size));
  out.U16(static_cast<uint16_t>(entry.name.size()));
  out.U16(static_cast<uint16_t>(extra.size()));
  out.U16(0);  // comment length
  out.U16(0);  // starting disk
  out.U16(0);  // internal attributes
  out.U32(entry.external_attributes);
  out.U32(entry.zip64 ? kSaturated32 : static_cast<uint32_t>(local_header));
  out.Bytes(entry.name);
  out.Bytes(extra);
}

}  // namespace

ZipBuilder& ZipBuilder::Add(EntryDef entry) {
  entries_.push_back(std::move(entry));
  return *this;
}

ZipBuilder& ZipBuilder::Comment(std::string comment) {
  comment_ = std::move(comment);
  return *this;
}

ZipBuilder& ZipBuilder::Zip64End() {
  zip64_end_ = true;
  return *this;
}

BuiltZip ZipBuilder::Build() const {
  BuiltZip built;
  Out out(built.bytes);
  std::vector<Recorded> recorded;
  for (const EntryDef& entry : entries_) {
    recorded.push_back(Record(entry));
    EntryLayout layout;
    layout.local_header = out.Offset();
    WriteLocal(out, entry, recorded.back());
    layout.data = out.Offset();
    layout.data_size = recorded.back().data.size();
    out.Bytes(recorded.back().data);
    layout.descriptor = out.Offset();
    if (entry.descriptor != Descriptor::kNone) WriteDescriptor(out, entry, recorded.back());
    built.entries.push_back(layout);
  }

  built.central_directory = out.Offset();
  for (size_t i = 0; i < entries_.size(); ++i) {
    built.entries[i].central_header = out.Offset();
    WriteCentral(out, entries_[i], recorded[i], built.entries[i].local_header);
  }
  built.central_directory_size = out.Offset() - built.central_directory;

  uint64_t count = entries_.size();
  if (zip64_end_) {
    built.zip64_end_record = out.Offset();
    out.U32(kZip64EndSignature);
    out.U64(kZip64EndRecordRest);
    out.U16(kVersion45);  // made by
    out.U16(kVersion45);  // needed
    out.U32(0);           // this disk
    out.U32(0);           // the directory's disk
    out.U64(count);       // on this disk
    out.U64(count);
    out.U64(built.central_directory_size);
    out.U64(built.central_directory);
    out.U32(kZip64LocatorSignature);
    out.U32(0);  // disk with the ZIP64 end record
    out.U64(built.zip64_end_record);
    out.U32(1);  // number of disks
  }

  if (comment_.size() > kSaturated16) throw std::invalid_argument("zip comment too long");
  built.end_record = out.Offset();
  out.U32(kEndSignature);
  out.U16(0);  // this disk
  out.U16(0);  // the directory's disk
  uint16_t count16 = zip64_end_ ? kSaturated16 : static_cast<uint16_t>(count);
  out.U16(count16);  // on this disk
  out.U16(count16);
  out.U32(zip64_end_ ? kSaturated32 : static_cast<uint32_t>(built.central_directory_size));
  out.U32(zip64_end_ ? kSaturated32 : static_cast<uint32_t>(built.central_directory));
  out.U16(static_cast<uint16_t>(comment_.size()));
  out.Bytes(comment_);
  return built;
}

std::string Deflate(std::string_view data) {
  z_stream stream{};
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) !=
      Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  std::string out(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  int status = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  if (status != Z_STREAM_END) throw std::runtime_error("deflate failed");
  return out;
}

void PutU16(std::string& bytes, uint64_t offset, uint16_t value) { Put(bytes, offset, value, 2); }
void PutU32(std::string& bytes, uint64_t offset, uint32_t value) { Put(bytes, offset, value, 4); }
void PutU64(std::string& bytes, uint64_t offset, uint64_t value) { Put(bytes, offset, value, 8); }

}  // namespace tests::zip
