// Build-time settings of the launch program, compiled in per build.
#pragma once

namespace launcher {

extern const char AppName[];
extern const char Version[];

inline constexpr char kAppNamePlaceholder[] = "no_project_provided";
inline constexpr char kVersionPlaceholder[] = "no_version_provided";

}  // namespace launcher
