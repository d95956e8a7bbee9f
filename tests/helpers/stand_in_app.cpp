// Stands in for the application's main program in end-to-end tests. Each run appends
// one JSON line to the file named by STAND_IN_LOG:
//   {"cmdline": raw command line, "cwd": working directory, "exe": own path,
//    "stdin"/"stdout"/"stderr": "none" | "console" | "char" | "disk" | "pipe" | "unknown"}
// then sleeps STAND_IN_SLEEP_MS milliseconds (default 0) and exits with STAND_IN_EXIT
// (default 0). The null device shows as "char". Exits 99 when it cannot do its part.
#include <cstdio>
#include <cwchar>
#include <optional>
#include <string>

#include "platform/strings.h"
#include "platform/win.h"
#include "tests/helpers/handle_kind.h"

namespace {

constexpr int kOwnFailure = 99;

std::optional<std::wstring> Env(const wchar_t* name) {
  DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) return std::nullopt;
  std::wstring value(size, L'\0');
  value.resize(GetEnvironmentVariableW(name, value.data(), size));
  return value;
}

// A number from the environment; a missing variable gives the fallback.
std::optional<unsigned long> EnvNumber(const wchar_t* name, unsigned long fallback) {
  std::optional<std::wstring> text = Env(name);
  if (!text) return fallback;
  wchar_t* end = nullptr;
  unsigned long value = std::wcstoul(text->c_str(), &end, 10);
  if (text->empty() || *end != L'\0') return std::nullopt;
  return value;
}

std::wstring CurrentDirectory() {
  std::wstring path(GetCurrentDirectoryW(0, nullptr), L'\0');
  path.resize(GetCurrentDirectoryW(static_cast<DWORD>(path.size()), path.data()));
  return path;
}

// A JSON string literal of UTF-8 text.
std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// Appends the line with one write, so that runs sharing the file do not interleave.
platform::Error AppendLine(const std::wstring& path, const std::string& line) {
  platform::UniqueHandle file(CreateFileW(path.c_str(), FILE_APPEND_DATA,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                          FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.Valid()) return platform::LastError("open " + platform::Narrow(path));
  DWORD written = 0;
  if (!WriteFile(file.Get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr)) {
    return platform::LastError("write " + platform::Narrow(path));
  }
  return file.Close("close " + platform::Narrow(path));
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "stand_in_app: %s\n", message.c_str());
  return kOwnFailure;
}

}  // namespace

int main() {
  std::optional<std::wstring> log = Env(L"STAND_IN_LOG");
  if (!log || log->empty()) return Fail("STAND_IN_LOG is not set");
  std::optional<unsigned long> exit_status = EnvNumber(L"STAND_IN_EXIT", 0);
  if (!exit_status) return Fail("STAND_IN_EXIT is not a number");
  std::optional<unsigned long> sleep_ms = EnvNumber(L"STAND_IN_SLEEP_MS", 0);
  if (!sleep_ms) return Fail("STAND_IN_SLEEP_MS is not a number");

  std::string line = "{\"cmdline\": " + JsonString(platform::Narrow(GetCommandLineW())) +
                     ", \"cwd\": " + JsonString(platform::Narrow(CurrentDirectory())) +
                     ", \"exe\": " + JsonString(platform::ExecutablePath()) +
                     ", \"stdin\": \"" + tests::HandleKind(STD_INPUT_HANDLE) +
                     "\", \"stdout\": \"" + tests::HandleKind(STD_OUTPUT_HANDLE) +
                     "\", \"stderr\": \"" + tests::HandleKind(STD_ERROR_HANDLE) + "\"}\n";
  if (platform::Error error = AppendLine(*log, line)) return Fail(error.Message());

  Sleep(static_cast<DWORD>(*sleep_ms));
  return static_cast<int>(*exit_status);
}
