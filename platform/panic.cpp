/*
 * Runs a program's body and turns an exception that leaves it into a report on standard error and
 * an exit status.
 */
#include "platform/panic.h"

#include <exception>
#include <string>

#include "platform/console.h"
#include "platform/error.h"

namespace platform {
namespace {

void Report(const std::string& text, const std::string& trace) {
  console::WriteError("panic: " + text + "\n\n" + trace);
}

}  // namespace

int RunMain(const std::function<void()>& body) {
  try {
    body();
    return 0;
  } catch (const Failure& failure) {
    const std::source_location& where = failure.Where();
    Report(failure.Text(), std::string("raised in ") + where.function_name() + "\n\tat " +
                               where.file_name() + ":" + std::to_string(where.line()) + "\n");
  } catch (const std::exception& exception) {
    // A standard exception carries no source location, so the trace can only name the runtime.
    Report(exception.what(), "raised by the C++ runtime\n");
  }
  return kPanicExitStatus;
}

}  // namespace platform
