/*
 * Splits a wide command line into arguments and quotes single arguments so that splitting restores
 * them. Both directions count a run of backslashes first, because its meaning depends on the
 * character after it.
 */
#include "platform/command_line.h"

namespace platform::command_line {
namespace {

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

}  // namespace

std::vector<std::wstring> Split(std::wstring_view line) {
  std::vector<std::wstring> arguments;
  size_t i = 0;
  for (;;) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    if (i >= line.size()) return arguments;

    std::wstring argument;
    bool quoted = false;
    // A quote left open takes in the blanks up to the end of the line.
    while (i < line.size() && (quoted || !IsBlank(line[i]))) {
      size_t backslashes = 0;
      while (i < line.size() && line[i] == L'\\') {
        ++backslashes;
        ++i;
      }
      if (i < line.size() && line[i] == L'"') {
        // 2n backslashes and a quote: n backslashes, the quote toggles quoting;
        // 2n+1: n backslashes and a literal quote.
        argument.append(backslashes / 2, L'\\');
        if (backslashes % 2 == 1) {
          argument += L'"';
        } else if (quoted && i + 1 < line.size() && line[i + 1] == L'"') {
          argument += L'"';  // "" inside quotes is a literal quote
          ++i;
        } else {
          quoted = !quoted;
        }
        ++i;
      } else {
        argument.append(backslashes, L'\\');
        if (i < line.size() && (quoted || !IsBlank(line[i]))) argument += line[i++];
      }
    }
    // Also reached with an empty argument, when the line holds just a pair of quotes there.
    arguments.push_back(std::move(argument));
  }
}

std::wstring Quote(std::wstring_view argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring_view::npos) {
    return std::wstring(argument);
  }
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      // One backslash before a quote becomes three: two for itself, one to escape the quote.
      out.append(backslashes * 2 + 1, L'\\');
    } else {
      out.append(backslashes, L'\\');
    }
    backslashes = 0;
    out += c;
  }
  // The closing quote comes next: without the doubling, Split would read a final single backslash
  // and that quote as a literal quote.
  out.append(backslashes * 2, L'\\');
  out += L'"';
  return out;
}

}  // namespace platform::command_line
