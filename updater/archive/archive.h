#pragma once

#include <memory>
#include <string>

#include "platform/error.h"

namespace platform::fs {
class File;
}  // namespace platform::fs

namespace platform::zip {
class ByteSource;
}  // namespace platform::zip

namespace archive {

struct ExtractManager {
  // Makes `dstDir` a real directory with its parents (a link there goes itself) and
  // empties it, then writes the archive's entries into it in central-directory order: a
  // directory entry is created with its parents, its failure ignored; a file entry is
  // created new, a file or link at its path removed itself first; its folder must exist
  // already. No link is followed: `dstDir` and each folder below it that the call makes
  // or writes through is held, so that it can be neither renamed nor removed, until the
  // call ends; a link found at a folder fails the file entry inside it.
  // An entry whose name leads outside `dstDir` ends the call with an error value, as
  // does the first file entry that fails; what was written stays.
  // Errors of the reader and the file system come back unchanged. A failed close of a
  // written file or of an entry's reader is raised with its error; a failed close of the
  // archive, done last, as "Err closing zip reader : <message>". Either takes the place
  // of a failure in flight or of the result.
  platform::Error ExtractArchive(const std::string& archiveFilename,
                                 const std::string& dstDir) const;
  // The same for an archive open already, read through that open file, not by its name.
  platform::Error ExtractArchive(const platform::fs::File& archiveFile,
                                 const std::string& dstDir) const;
  // The same for an archive read from `source`, which the call takes and closes.
  platform::Error ExtractArchive(std::unique_ptr<platform::zip::ByteSource> source,
                                 const std::string& dstDir) const;
};

}  // namespace archive
