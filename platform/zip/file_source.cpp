#include "platform/zip/file_source.h"

#include <utility>

#include "platform/fs.h"
#include "platform/win.h"

namespace platform::zip {
namespace {

class FileSource final : public ByteSource {
 public:
  FileSource(fs::File file, uint64_t size) : file_(std::move(file)), size_(size) {}

  uint64_t Size() const override { return size_; }
  Error ReadAt(uint64_t offset, void* buffer, size_t count) override;
  Error Close() override { return file_.Close(); }

 private:
  Error Failed(std::string_view why) const {
    return Error::Of("read " + file_.Path() + ": " + std::string(why));
  }

  fs::File file_;
  uint64_t size_;
};

// A seek and plain reads rather than reads at an offset given in OVERLAPPED: under Wine
// such a read costs about 38 us against 2 us for a seek and a read, and a package of
// many small entries pays it several times an entry.
Error FileSource::ReadAt(uint64_t offset, void* buffer, size_t count) {
  if (offset > size_ || count > size_ - offset) return Failed("beyond the end of the file");
  if (count == 0) return {};
  if (Error error = file_.Seek(offset)) return error;
  auto* bytes = static_cast<char*>(buffer);
  while (count > 0) {
    size_t read = 0;
    if (Error error = file_.Read(bytes, count, read)) return error;
    // The file has shrunk since its size was taken.
    if (read == 0) return Failed("unexpected EOF");
    bytes += read;
    count -= read;
  }
  return {};
}

// The source over an open file, whose size is taken now.
Error SourceOf(fs::File file, std::unique_ptr<ByteSource>& source) {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file.Handle(), &size)) {
    Error error = LastError("size " + file.Path());
    file.Close();  // the size failure is the one to report
    return error;
  }
  source = std::make_unique<FileSource>(std::move(file), static_cast<uint64_t>(size.QuadPart));
  return {};
}

Error ArchiveOf(fs::File file, std::unique_ptr<Archive>& archive) {
  std::unique_ptr<ByteSource> source;
  if (Error error = SourceOf(std::move(file), source)) return error;
  return Archive::Open(std::move(source), archive);
}

}  // namespace

Error OpenFileSource(const std::string& path, std::unique_ptr<ByteSource>& source) {
  fs::File file;
  if (Error error = fs::File::Open(path, fs::Mode::kRead, file)) return error;
  return SourceOf(std::move(file), source);
}

Error OpenFile(const std::string& path, std::unique_ptr<Archive>& archive) {
  fs::File file;
  if (Error error = fs::File::Open(path, fs::Mode::kRead, file)) return error;
  return ArchiveOf(std::move(file), archive);
}

Error OpenFile(const fs::File& file, std::unique_ptr<Archive>& archive) {
  fs::File duplicate;
  if (Error error = file.Duplicate(duplicate)) return error;
  return ArchiveOf(std::move(duplicate), archive);
}

}  // namespace platform::zip
