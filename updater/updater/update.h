// The update procedure.
#pragma once

#include <string_view>

namespace updater {

// One whole update run. Catches and logs every failure raised inside it.
void tryUpdate();

// Whether a manifest's version text can name a version directory: not empty, "."
// or "..", not ending in a blank or a period, free of \ / : * ? < > | " and control
// characters, and no device name (CON, nul.txt, COM1, ...).
bool isPlainDirectoryName(std::string_view name);

}  // namespace updater
