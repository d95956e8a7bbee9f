/*
 * Adapts an appending file to ByteWriter; opening raises its failure, Write and Close return
 * theirs.
 */
#include "updater/io/writer.h"

namespace io {

platform::WriteResult FileWriter::Write(std::string_view p) {
  platform::WriteResult result;
  result.err = file->Write(p, result.n);
  return result;
}

platform::Error FileWriter::Close() { return file->Close(); }

FileWriter CreateWriterToFile(const std::string& filename) {
  FileWriter writer;
  // Write and Close need file set; a default-made FileWriter holds null.
  writer.file = std::make_shared<platform::fs::File>();
  platform::RaiseIf(platform::fs::File::Open(filename, platform::fs::Mode::kAppend, *writer.file));
  return writer;
}

}  // namespace io
