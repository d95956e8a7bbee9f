// Start-up of the update program: the manifest URL and the daily log file.
#pragma once

#include <string>
#include <string_view>

#include "platform/log.h"

namespace updater {

// The manifest URL, set once by init before main runs.
extern std::string packageUrl;

std::string MakePackageUrl(std::string_view host, std::string_view env, std::string_view appName);

// "log_<DD>_<MM>_<YYYY>.txt" for the given date.
std::string LogFileName(const platform::log::LocalTime& date);

void init();

// The entry function; raises what leaves it, after closing the log file.
void main();

}  // namespace updater
