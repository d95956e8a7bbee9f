// The update procedure.
#pragma once

#include <string_view>

namespace updater {

// One whole update run. Catches and logs every failure raised inside it.
void tryUpdate();

// Whether a manifest's version text can name a version directory: not empty, "."
// or "..", not ending in a blank or a period, and free of \ / : * ? < > | " and
// control characters.
bool isPlainDirectoryName(std::string_view name);

}  // namespace updater
