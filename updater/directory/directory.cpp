/*
 * Locates the running program's directory, and empties or creates directories by path; the lookup
 * raises its failures, the other two return theirs.
 */
#include "updater/directory/directory.h"

#include <vector>

#include "platform/command_line.h"
#include "platform/error.h"
#include "platform/fs.h"
#include "platform/path.h"

namespace directory {

namespace fs = platform::fs;
using platform::Error;

std::string GetDirOfCurrentProcess() {
  const std::vector<std::string> arguments = platform::command_line::ProcessArguments();
  if (arguments.empty()) platform::Raise("no program path: the command line holds no argument");
  std::string absolute;
  // A relative program path depends on the working directory at the time of this call.
  platform::RaiseIf(platform::path::Absolute(platform::path::Dir(arguments[0]), absolute));
  return absolute;
}

Error RemoveDirectory(const std::string& dir) {
  // Held, never through a link: emptying a link would empty what it points to.
  fs::File listing;
  if (Error error = fs::File::Open(dir, fs::Mode::kDirectoryLocked, listing)) return error;
  // The close also runs after an early return, and its failure is raised in place of a removal
  // error.
  return platform::WithClose(
      [&]() -> Error {
        std::vector<fs::Entry> entries;
        if (Error error = listing.ReadEntries(entries)) return error;
        for (const fs::Entry& entry : entries) {
          // Removal goes by path, not through the handle, so dir must stay held until the loop
          // ends.
          if (Error error = fs::RemoveAll(platform::path::Join(dir, entry.name))) return error;
        }
        return {};
      },
      [&] { return listing.Close(); });
}

Error CreateDirectory(const std::string& dir, uint32_t /*mode*/) {
  return fs::MakeDirectories(dir);
}

}  // namespace directory
