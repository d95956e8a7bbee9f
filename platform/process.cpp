#include "platform/process.h"

#include <cstdint>

#include "platform/command_line.h"
#include "platform/strings.h"

namespace platform::process {
namespace {

// The null device, inheritable, for the child's standard handles.
Error OpenNullDevice(UniqueHandle& device) {
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  device = UniqueHandle(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                                    nullptr));
  if (!device.Valid()) return LastError("open NUL");
  return {};
}

// Starts the program with its standard output on `output`, an inheritable handle,
// or on the null device when `output` is null; its other standard handles go there.
Error StartWithOutput(const std::string& path, const std::string& argument, HANDLE output,
                      UniqueHandle& process) {
  UniqueHandle null_device;
  if (Error error = OpenNullDevice(null_device)) return error;

  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = null_device.Get();
  startup.hStdOutput = output ? output : null_device.Get();
  startup.hStdError = null_device.Get();

  std::wstring command_line = CommandLine(path, argument);
  const std::wstring application = Widen(path);
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                      nullptr, &startup, &info)) {
    return LastError("start " + path);
  }
  CloseHandle(info.hThread);
  process = UniqueHandle(info.hProcess);
  return {};
}

// Appends everything read from the pipe until its last writer has closed it.
Error ReadToEnd(const UniqueHandle& pipe, std::string& output) {
  char buffer[64 * 1024];
  for (;;) {
    DWORD count = 0;
    if (!ReadFile(pipe.Get(), buffer, sizeof buffer, &count, nullptr)) {
      if (GetLastError() == ERROR_BROKEN_PIPE) return {};
      return LastError("read output");
    }
    output.append(buffer, count);
  }
}

}  // namespace

std::wstring CommandLine(const std::string& path, const std::string& argument) {
  return command_line::Quote(Widen(path)) + L" " + command_line::Quote(Widen(argument));
}

Error Start(const std::string& path, const std::string& argument, UniqueHandle& process) {
  return StartWithOutput(path, argument, nullptr, process);
}

Error Wait(const UniqueHandle& process, DWORD& exit_status) {
  if (WaitForSingleObject(process.Get(), INFINITE) != WAIT_OBJECT_0) return LastError("wait");
  if (!GetExitCodeProcess(process.Get(), &exit_status)) return LastError("exit status");
  return {};
}

Error Run(const std::string& path, const std::string& argument, std::string& output) {
  output.clear();
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  if (!CreatePipe(&read_end, &write_end, &inherit, 0)) return LastError("create output pipe");
  UniqueHandle reader(read_end);
  UniqueHandle writer(write_end);
  // Only the child's end is inherited.
  if (!SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0)) {
    return LastError("create output pipe");
  }

  UniqueHandle process;
  Error started = StartWithOutput(path, argument, writer.Get(), process);
  // Without our copy of the writing end the pipe ends when the child's copies close.
  writer = UniqueHandle();
  if (started) return started;

  if (Error error = ReadToEnd(reader, output)) return error;
  DWORD exit_status = 0;
  if (Error error = Wait(process, exit_status)) return error;
  if (exit_status != 0) {
    return Error::Of("exit status " + std::to_string(static_cast<int32_t>(exit_status)));
  }
  return {};
}

}  // namespace platform::process
