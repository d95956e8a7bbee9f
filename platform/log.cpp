/*
 * Writes time-stamped lines to one process-wide logger. Output, clock and mutex live together in
 * the object TheLogger returns, and the setters and Print take the mutex before touching the rest.
 * Standard error and the local time serve until a setter replaces them.
 */
#include "platform/log.h"

#include <cstdio>
#include <mutex>

#include "platform/console.h"
#include "platform/win.h"

namespace platform::log {
namespace {

class StandardError : public ByteWriter {
 public:
  WriteResult Write(std::string_view p) override {
    console::WriteError(p);
    return {p.size(), {}};
  }
};

struct Logger {
  std::mutex mutex;
  std::shared_ptr<ByteWriter> output = std::make_shared<StandardError>();
  Clock clock = Now;
};

// Built on first use, so logging also works from the initialisers of other static objects.
Logger& TheLogger() {
  static Logger logger;
  return logger;
}

}  // namespace

LocalTime Now() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  return {now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
}

std::string FormatLine(const LocalTime& time, std::string_view message) {
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d/%02d/%02d %02d:%02d:%02d ", time.year, time.month,
                time.day, time.hour, time.minute, time.second);
  std::string line = stamp;
  line += message;
  // The stamp ends in a space, so back() has a character even for an empty message.
  if (line.back() != '\n') line += '\n';
  return line;
}

void SetOutput(std::shared_ptr<ByteWriter> output) {
  Logger& logger = TheLogger();
  std::lock_guard lock(logger.mutex);
  logger.output = std::move(output);
}

void SetClock(Clock clock) {
  Logger& logger = TheLogger();
  std::lock_guard lock(logger.mutex);
  logger.clock = clock;
}

void Print(std::string_view message) {
  Logger& logger = TheLogger();
  std::lock_guard lock(logger.mutex);
  // Clock and writer run under the lock, which keeps lines whole and in order; neither may log,
  // since the mutex is not recursive.
  logger.output->Write(FormatLine(logger.clock(), message));
}

void Fatal(std::string_view message) {
  Print(message);
  ExitProcess(1);
}

}  // namespace platform::log
