// Build-time settings of the update program, compiled in per build.
#pragma once

namespace updater {

extern const char AppName[];
extern const char AppExe[];
extern const char Env[];
extern const char UpdateHost[];

inline constexpr char kAppNamePlaceholder[] = "no_project_provided";
inline constexpr char kAppExePlaceholder[] = "no_exe_specified";
inline constexpr char kEnvPlaceholder[] = "no_env_provided";

}  // namespace updater
