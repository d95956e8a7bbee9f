#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/byte_writer.h"
#include "platform/fs.h"

namespace io {

// An output over a file opened for appending. Copies share the open file; it is
// closed only by Close, never when a FileWriter is dropped.
struct FileWriter : platform::ByteWriter {
  std::shared_ptr<platform::fs::File> file;

  // Hands all of p to the file in one write request.
  platform::WriteResult Write(std::string_view p) override;
  platform::Error Close();
};

// Opens filename for reading and appending, created empty when missing; raises the
// open's failure.
FileWriter CreateWriterToFile(const std::string& filename);

}  // namespace io
