#include "platform/process.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <vector>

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

// A process attribute list naming the only handles that a child inherits. The list
// keeps any other inheritable handle of ours, such as a pipe that our own starter
// gave us, out of the child. The list points into handles_: no copy, no move.
class InheritedHandles {
 public:
  InheritedHandles() = default;
  InheritedHandles(const InheritedHandles&) = delete;
  InheritedHandles& operator=(const InheritedHandles&) = delete;
  ~InheritedHandles() {
    if (ready_) DeleteProcThreadAttributeList(List());
  }

  // The standard handles of the child, each named once: the list refuses repeats.
  Error Init(std::initializer_list<HANDLE> handles) {
    for (HANDLE handle : handles) {
      const auto named = handles_.begin() + count_;
      if (std::find(handles_.begin(), named, handle) == named) handles_[count_++] = handle;
    }
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    buffer_.resize(size);
    if (!InitializeProcThreadAttributeList(List(), 1, 0, &size)) {
      return LastError("inherited handles");
    }
    ready_ = true;
    if (!UpdateProcThreadAttribute(List(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                   count_ * sizeof(HANDLE), nullptr, nullptr)) {
      return LastError("inherited handles");
    }
    return {};
  }

  LPPROC_THREAD_ATTRIBUTE_LIST List() {
    return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buffer_.data());
  }

 private:
  std::array<HANDLE, 3> handles_{};
  size_t count_ = 0;
  std::vector<char> buffer_;
  bool ready_ = false;
};

// Starts the program with its standard output on `output`, an inheritable handle,
// or on the null device when `output` is null; its other standard handles go there.
// The child inherits these handles and no other.
Error StartWithOutput(const std::string& path, const std::string& argument, HANDLE output,
                      UniqueHandle& process) {
  UniqueHandle null_device;
  if (Error error = OpenNullDevice(null_device)) return error;

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof(startup);
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = null_device.Get();
  startup.StartupInfo.hStdOutput = output ? output : null_device.Get();
  startup.StartupInfo.hStdError = null_device.Get();
  InheritedHandles inherited;
  if (Error error = inherited.Init({startup.StartupInfo.hStdInput, startup.StartupInfo.hStdOutput,
                                    startup.StartupInfo.hStdError})) {
    return error;
  }
  startup.lpAttributeList = inherited.List();

  std::wstring command_line = CommandLine(path, argument);
  const std::wstring application = Widen(path);
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                      EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr, &startup.StartupInfo,
                      &info)) {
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
