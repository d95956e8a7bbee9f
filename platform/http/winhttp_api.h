// winhttp.dll, loaded at run time from the system directory, and its handles.
#pragma once

#include <string>

#include "platform/win.h"

#include <winhttp.h>

namespace platform::http {

// The functions we use; the types come from <winhttp.h>, the addresses from the
// loaded DLL (nothing links against winhttp.lib).
struct WinHttpApi {
  HMODULE module;
  decltype(&::WinHttpOpen) Open;
  decltype(&::WinHttpConnect) Connect;
  decltype(&::WinHttpOpenRequest) OpenRequest;
  decltype(&::WinHttpSetOption) SetOption;
  decltype(&::WinHttpSetTimeouts) SetTimeouts;
  decltype(&::WinHttpSendRequest) SendRequest;
  decltype(&::WinHttpReceiveResponse) ReceiveResponse;
  decltype(&::WinHttpQueryHeaders) QueryHeaders;
  decltype(&::WinHttpQueryDataAvailable) QueryDataAvailable;
  decltype(&::WinHttpReadData) ReadData;
  decltype(&::WinHttpQueryAuthSchemes) QueryAuthSchemes;
  decltype(&::WinHttpSetCredentials) SetCredentials;
  decltype(&::WinHttpCloseHandle) CloseHandle;
};

// Loads the DLL on first use; raises when it or a function is missing.
const WinHttpApi& WinHttp();

// The text for an error code from a WinHTTP call: WinHTTP's own codes (12xxx),
// which only winhttp.dll describes, and the system's codes it passes on.
std::string WinHttpMessage(DWORD code);

// WinHTTP handles; a failed close's text is WinHTTP's cause alone.
struct InternetHandleTraits {
  using Handle = HINTERNET;
  static constexpr Handle kNone = nullptr;
  static bool Valid(Handle handle) { return handle != nullptr; }
  static bool Close(Handle handle) { return WinHttp().CloseHandle(handle); }
  static Error CloseError(std::string_view) { return Error::Of(WinHttpMessage(GetLastError())); }
};

using InternetHandle = ScopedHandle<InternetHandleTraits>;

}  // namespace platform::http
