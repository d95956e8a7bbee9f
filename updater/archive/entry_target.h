// Where an archive entry is written below the target directory, and the entry names that
// must not be written at all. Free of <windows.h>, like the zip reader.
#pragma once

#include <string>
#include <string_view>

#include "platform/error.h"

namespace archive {

// Sets `target` to the join of `dstDir` and the entry's `name`. Fails, naming the entry,
// when the target lies outside `root` (`dstDir` cleaned), when the name holds a NUL byte
// (Windows would cut the name there), and when an element of the name is one that Windows
// maps to a device (NUL, aux.txt, COM1, ...): what is written there lands nowhere.
platform::Error EntryTarget(std::string_view name, const std::string& dstDir,
                            const std::string& root, std::string& target);

}  // namespace archive
