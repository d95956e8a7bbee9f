// The one header through which our code sees the Win32 API.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>

#include "platform/error.h"

namespace platform {

// The system's message for a Win32 error code, without the trailing line break.
std::string SystemMessage(DWORD code);

// An error value for the calling thread's last Win32 error; read it on the line of
// the failed call.
Error LastError(std::string_view context = {});

// An error value for a given Win32 error code, "<context>: <system message>".
Error ErrorFromCode(DWORD code, std::string_view context = {});

// A handle closed quietly when dropped; Close reports. INVALID_HANDLE_VALUE and
// NULL both mean "no handle".
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(HANDLE handle) : handle_(handle) {}
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.Release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept;
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  ~UniqueHandle();

  bool Valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
  HANDLE Get() const { return handle_; }
  HANDLE Release();
  // Closes the handle and reports the close's error.
  Error Close(std::string_view context = {});

 private:
  HANDLE handle_ = nullptr;
};

}  // namespace platform
