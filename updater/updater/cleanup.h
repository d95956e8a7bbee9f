// Clean-up after an installed update: temporary files and the other versions.
#pragma once

#include <string>

#include "updater/updater/update_manager.h"

namespace updater {

// The marker of a completely installed version, behind its directory.
inline constexpr char kVersionMarker[] = "\\qp_versioninfo.txt";

// Creates the marker at path as an empty file, or empties it; raises a failure to
// create or to close it.
void createVersionMarker(const std::string& path);

// Empties the scratch directory beside the archive and removes the archive; every
// failure is ignored.
void cleanTemporaryFiles(const std::string& archivePath, const VersionInfo& versionInfo);

// Removes every directory of the root that holds the version marker, except the two
// given; raises the first failure.
void removeOldVersions(const std::string& curVersionDir, const std::string& NextVersionDir);

}  // namespace updater
