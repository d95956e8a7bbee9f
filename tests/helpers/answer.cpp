// Stands in for a package program in the tests: writes ANSWER_OUTPUT to standard
// output ANSWER_REPEAT times (default once, all in one write), ANSWER_ERROR to
// standard error, and exits with ANSWER_EXIT (default 0; decimal, or hexadecimal
// after "0x"). Unset texts write nothing. Exits 99 when a number is malformed.
#include <cwchar>
#include <optional>
#include <string>

#include "platform/console.h"
#include "platform/strings.h"
#include "platform/win.h"

namespace {

constexpr int kOwnFailure = 99;

std::wstring Env(const char* name) { return platform::Widen(platform::EnvironmentVariable(name)); }

// A number from the environment; an unset variable gives the fallback.
std::optional<unsigned long> EnvNumber(const char* name, unsigned long fallback) {
  const std::wstring text = Env(name);
  if (text.empty()) return fallback;
  wchar_t* end = nullptr;
  const unsigned long value = std::wcstoul(text.c_str(), &end, 0);
  if (*end != L'\0') return std::nullopt;
  return value;
}

}  // namespace

int main() {
  const std::optional<unsigned long> repeat = EnvNumber("ANSWER_REPEAT", 1);
  const std::optional<unsigned long> exit_code = EnvNumber("ANSWER_EXIT", 0);
  if (!repeat || !exit_code) return kOwnFailure;

  const std::string piece = platform::EnvironmentVariable("ANSWER_OUTPUT");
  std::string output;
  output.reserve(piece.size() * *repeat);
  for (unsigned long i = 0; i < *repeat; ++i) output += piece;
  platform::console::WriteOutput(output);
  platform::console::WriteError(platform::EnvironmentVariable("ANSWER_ERROR"));
  return static_cast<int>(*exit_code);
}
