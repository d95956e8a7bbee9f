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

// The full path of the running program's executable file.
std::string ExecutablePath();

// The value of an environment variable of this process; "" when it is unset.
std::string EnvironmentVariable(std::string_view name);

// An error value for the calling thread's last Win32 error; read it on the line of
// the failed call.
Error LastError(std::string_view context = {});

// An error value for a given Win32 error code, "<context>: <system message>".
Error ErrorFromCode(DWORD code, std::string_view context = {});

// A handle closed quietly when dropped; Close reports. Traits give the handle type,
// its empty value, the test for a usable handle, the closer and the closer's error.
template <class Traits>
class ScopedHandle {
 public:
  using Handle = typename Traits::Handle;

  ScopedHandle() = default;
  explicit ScopedHandle(Handle handle) : handle_(handle) {}
  ScopedHandle(ScopedHandle&& other) noexcept : handle_(other.Release()) {}
  ScopedHandle& operator=(ScopedHandle&& other) noexcept {
    if (this != &other) {
      if (Valid()) Traits::Close(handle_);
      handle_ = other.Release();
    }
    return *this;
  }
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;
  ~ScopedHandle() {
    if (Valid()) Traits::Close(handle_);
  }

  bool Valid() const { return Traits::Valid(handle_); }
  Handle Get() const { return handle_; }
  Handle Release() {
    Handle handle = handle_;
    handle_ = Traits::kNone;
    return handle;
  }
  // Closes the handle and reports the close's error.
  Error Close(std::string_view context = {}) {
    Handle handle = Release();
    if (!Traits::Valid(handle) || Traits::Close(handle)) return {};
    return Traits::CloseError(context);
  }

 private:
  Handle handle_ = Traits::kNone;
};

// Kernel handles: INVALID_HANDLE_VALUE and NULL both mean "no handle".
struct KernelHandleTraits {
  using Handle = HANDLE;
  static constexpr Handle kNone = nullptr;
  static bool Valid(Handle handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }
  static bool Close(Handle handle) { return CloseHandle(handle); }
  static Error CloseError(std::string_view context) { return LastError(context); }
};

using UniqueHandle = ScopedHandle<KernelHandleTraits>;

}  // namespace platform
