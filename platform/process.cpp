#include "platform/process.h"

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

}  // namespace

std::wstring CommandLine(const std::string& path, const std::string& argument) {
  return command_line::Quote(Widen(path)) + L" " + command_line::Quote(Widen(argument));
}

Error Start(const std::string& path, const std::string& argument, UniqueHandle& process) {
  UniqueHandle null_device;
  if (Error error = OpenNullDevice(null_device)) return error;

  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = null_device.Get();
  startup.hStdOutput = null_device.Get();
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

Error Wait(const UniqueHandle& process, DWORD& exit_status) {
  if (WaitForSingleObject(process.Get(), INFINITE) != WAIT_OBJECT_0) return LastError("wait");
  if (!GetExitCodeProcess(process.Get(), &exit_status)) return LastError("exit status");
  return {};
}

}  // namespace platform::process
