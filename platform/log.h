// The process-wide logger. Each message becomes one line, "YYYY/MM/DD hh:mm:ss
// <message>" and a line feed unless the message ends with one, handed to the output
// in a single Write. The output is standard error until SetOutput.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/byte_writer.h"

namespace platform::log {

struct LocalTime {
  int year, month, day, hour, minute, second;
};

using Clock = LocalTime (*)();

// The local date and time now.
LocalTime Now();

std::string FormatLine(const LocalTime& time, std::string_view message);

void SetOutput(std::shared_ptr<ByteWriter> output);
// Replaces the clock; for tests.
void SetClock(Clock clock);

// Writes one line; a failed write is ignored.
void Print(std::string_view message);
// Writes one line, then ends the process at once with exit status 1.
[[noreturn]] void Fatal(std::string_view message);

}  // namespace platform::log
