#pragma once

#include <string>

#include "platform/error.h"

namespace platform::fs {
class File;
}  // namespace platform::fs

namespace archive {

struct ExtractManager {
  // Empties `dstDir` (when it exists) and creates it with its parents, then writes the
  // archive's entries into it in central-directory order: a directory entry is created
  // with its parents, its failure ignored; a file entry is created or truncated, its
  // folder must exist already. An entry whose name leads outside `dstDir` ends the call
  // with an error value, as does the first file entry that fails; what was written stays.
  // Errors of the reader and the file system come back unchanged. A failed close of a
  // written file or of an entry's reader is raised with its error; a failed close of the
  // archive, done last, as "Err closing zip reader : <message>". Either takes the place
  // of a failure in flight or of the result.
  platform::Error ExtractArchive(const std::string& archiveFilename,
                                 const std::string& dstDir) const;
  // The same for an archive open already, read through that open file, not by its name.
  platform::Error ExtractArchive(const platform::fs::File& archiveFile,
                                 const std::string& dstDir) const;
};

}  // namespace archive
