// Clean-up after an installed update: temporary files and the other versions.
#pragma once

#include <string>
#include <string_view>

#include "updater/updater/update_manager.h"

namespace updater {

// The marker of a completely installed version, behind its directory.
inline constexpr char kVersionMarker[] = "\\qp_versioninfo.txt";
inline constexpr std::string_view kVersionMarkerName = std::string_view(kVersionMarker).substr(1);

// Creates the marker at path as an empty file, or empties it; raises a failure to
// create or to close it.
void createVersionMarker(const std::string& path);

// Empties the scratch directory beside the archive and removes the archive; every
// failure is ignored. Nothing is removed when the directory of the archive is a link.
void cleanTemporaryFiles(const std::string& archivePath, const VersionInfo& versionInfo);

// Removes every directory of the root that holds the version marker, except the two
// given, each one's marker last; raises the first failure.
void removeOldVersions(const std::string& curVersionDir, const std::string& NextVersionDir);

}  // namespace updater
