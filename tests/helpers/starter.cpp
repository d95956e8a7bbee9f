// Runs a program with an exact raw command line, for end-to-end tests:
//   starter.exe <application path | -> <working directory | -> <command-line file>
// The command line is the whole content of the file, UTF-8, taken as it is (it may be
// empty or blanks only, which no argument could carry through Wine). "-" passes no
// application path (CreateProcessW takes the program from the command line) or no
// working directory (the child inherits the starter's). The child shares the
// starter's standard handles; the starter waits for it and exits with its status,
// or with 99 after a failure of its own.
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/command_line.h"
#include "platform/fs.h"
#include "platform/strings.h"
#include "platform/win.h"
#include <winternl.h>  // the process parameters that hold a process's command line

namespace {

constexpr int kOwnFailure = 99;

int Fail(const std::string& message) {
  std::fprintf(stderr, "starter: %s\n", message.c_str());
  return kOwnFailure;
}

platform::Error ReadWholeFile(const std::string& path, std::string& content) {
  platform::fs::File file;
  if (platform::Error error = platform::fs::File::Open(path, platform::fs::Mode::kRead, file)) {
    return error;
  }
  char buffer[4096];
  size_t count = 0;
  do {
    if (platform::Error error = file.Read(buffer, sizeof buffer, count)) return error;
    content.append(buffer, count);
  } while (count > 0);
  return file.Close();
}

// Makes a standard handle inheritable so that the child can use it; a missing one
// stays missing.
HANDLE InheritableStdHandle(DWORD which) {
  HANDLE handle = GetStdHandle(which);
  if (handle != nullptr && handle != INVALID_HANDLE_VALUE) {
    SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  }
  return handle;
}

platform::Error ReadRemote(HANDLE process, const void* address, void* data, size_t size) {
  if (!ReadProcessMemory(process, address, data, size, nullptr)) {
    return platform::LastError("read child memory");
  }
  return {};
}

platform::Error WriteRemote(HANDLE process, void* address, const void* data, size_t size) {
  if (!WriteProcessMemory(process, address, data, size, nullptr)) {
    return platform::LastError("write child memory");
  }
  return {};
}

// Wine gives a child started with an empty command line its quoted application path
// instead, so the starter empties the command line in the suspended child's process
// parameters, where the child's GetCommandLineW reads it.
platform::Error EmptyCommandLine(HANDLE process) {
  PROCESS_BASIC_INFORMATION basic = {};
  NTSTATUS status =
      NtQueryInformationProcess(process, ProcessBasicInformation, &basic, sizeof basic, nullptr);
  if (status != 0) {
    return platform::Error::Of("query child process: status " + std::to_string(status));
  }
  PEB peb = {};
  if (platform::Error error = ReadRemote(process, basic.PebBaseAddress, &peb, sizeof peb)) {
    return error;
  }
  auto* remote_line = reinterpret_cast<UNICODE_STRING*>(
      reinterpret_cast<char*>(peb.ProcessParameters) +
      offsetof(RTL_USER_PROCESS_PARAMETERS, CommandLine));
  UNICODE_STRING line = {};
  if (platform::Error error = ReadRemote(process, remote_line, &line, sizeof line)) return error;
  const wchar_t terminator = L'\0';
  if (platform::Error error = WriteRemote(process, line.Buffer, &terminator, sizeof terminator)) {
    return error;
  }
  line.Length = 0;
  return WriteRemote(process, remote_line, &line, sizeof line);
}

}  // namespace

int main() {
  const std::vector<std::string> args = platform::command_line::ProcessArguments();
  if (args.size() != 4) {
    return Fail("usage: starter.exe <application | -> <working directory | -> <command-line file>");
  }
  const std::wstring application = platform::Widen(args[1]);
  const std::wstring directory = platform::Widen(args[2]);

  std::string command_line;
  if (platform::Error error = ReadWholeFile(args[3], command_line)) {
    return Fail(error.Message());
  }
  // CreateProcessW may write into the command line, so it gets a buffer of its own.
  std::wstring command_buffer = platform::Widen(command_line);
  command_buffer.push_back(L'\0');

  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = InheritableStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = InheritableStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = InheritableStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(application == L"-" ? nullptr : application.c_str(), command_buffer.data(),
                      nullptr, nullptr, TRUE, command_line.empty() ? CREATE_SUSPENDED : 0, nullptr,
                      directory == L"-" ? nullptr : directory.c_str(), &startup, &process)) {
    DWORD code = GetLastError();
    std::string program = application == L"-" ? command_line : platform::Narrow(application);
    return Fail(platform::ErrorFromCode(code, "start " + program).Message());
  }
  platform::UniqueHandle child(process.hProcess);
  platform::UniqueHandle thread(process.hThread);
  if (command_line.empty()) {
    if (platform::Error error = EmptyCommandLine(child.Get())) {
      TerminateProcess(child.Get(), kOwnFailure);
      return Fail(error.Message());
    }
    if (ResumeThread(thread.Get()) == static_cast<DWORD>(-1)) {
      DWORD code = GetLastError();
      TerminateProcess(child.Get(), kOwnFailure);
      return Fail(platform::ErrorFromCode(code, "resume child").Message());
    }
  }

  DWORD status = 0;
  if (WaitForSingleObject(child.Get(), INFINITE) != WAIT_OBJECT_0) {
    return Fail(platform::LastError("wait").Message());
  }
  if (!GetExitCodeProcess(child.Get(), &status)) {
    return Fail(platform::LastError("exit status").Message());
  }
  return static_cast<int>(status);
}
