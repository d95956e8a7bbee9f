// Zip archives read from files of the Windows file system. The header stays free of
// <windows.h>, like the reader's own.
#pragma once

#include <memory>
#include <string>

#include "platform/error.h"
#include "platform/zip/byte_source.h"
#include "platform/zip/zip_reader.h"

namespace platform::fs {
class File;
}  // namespace platform::fs

namespace platform::zip {

// Opens the file at `path` for reading as a byte source. Its size is taken once, at the
// open; Close is the file's close.
Error OpenFileSource(const std::string& path, std::unique_ptr<ByteSource>& source);

// Opens the file at `path` and reads its archive's end records and central directory. On
// failure the file is closed again and the open's or the reader's error is returned.
Error OpenFile(const std::string& path, std::unique_ptr<Archive>& archive);

// The same for a file open already, read through a duplicate of its handle (never opened
// again by name); closing the archive closes the duplicate, and `file` stays open.
Error OpenFile(const fs::File& file, std::unique_ptr<Archive>& archive);

}  // namespace platform::zip
