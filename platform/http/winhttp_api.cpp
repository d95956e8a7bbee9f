/*
 * Loads winhttp.dll once per process and turns WinHTTP error codes into text. WinHttp hands out
 * the shared table of function addresses that Load fills. WinHttpMessage tries the DLL's own
 * message table, then the fixed texts of KnownText, then the system's message. For codes of
 * WinHTTP's range it calls WinHttp itself, so it can be the call that loads the DLL.
 */
#include "platform/http/winhttp_api.h"

#include "platform/strings.h"
#include "platform/system_dll.h"

namespace platform::http {
namespace {

WinHttpApi Load() {
  HMODULE module = LoadSystemDll(L"winhttp.dll");
  // The values are matched to the fields of WinHttpApi by position, so a function added here must
  // stand at the same place as its field. Taking each type from the declaration in winhttp.h ties
  // the pointer to the real signature.
  return WinHttpApi{
      module,
      SystemDllFunction<decltype(&::WinHttpOpen)>(module, "WinHttpOpen"),
      SystemDllFunction<decltype(&::WinHttpConnect)>(module, "WinHttpConnect"),
      SystemDllFunction<decltype(&::WinHttpOpenRequest)>(module, "WinHttpOpenRequest"),
      SystemDllFunction<decltype(&::WinHttpSetOption)>(module, "WinHttpSetOption"),
      SystemDllFunction<decltype(&::WinHttpSetTimeouts)>(module, "WinHttpSetTimeouts"),
      SystemDllFunction<decltype(&::WinHttpSendRequest)>(module, "WinHttpSendRequest"),
      SystemDllFunction<decltype(&::WinHttpReceiveResponse)>(module, "WinHttpReceiveResponse"),
      SystemDllFunction<decltype(&::WinHttpQueryHeaders)>(module, "WinHttpQueryHeaders"),
      SystemDllFunction<decltype(&::WinHttpQueryDataAvailable)>(module,
                                                                "WinHttpQueryDataAvailable"),
      SystemDllFunction<decltype(&::WinHttpReadData)>(module, "WinHttpReadData"),
      SystemDllFunction<decltype(&::WinHttpQueryAuthSchemes)>(module, "WinHttpQueryAuthSchemes"),
      SystemDllFunction<decltype(&::WinHttpSetCredentials)>(module, "WinHttpSetCredentials"),
      SystemDllFunction<decltype(&::WinHttpCloseHandle)>(module, "WinHttpCloseHandle"),
  };
}

// Our texts for the codes met most, for a winhttp.dll without message texts
// (Wine's has none).
const char* KnownText(DWORD code) {
  // A null result means no text of ours and sends WinHttpMessage on to the system's message.
  // WSAETIMEDOUT lies outside WinHTTP's range, so it comes here without a lookup in the DLL.
  switch (code) {
    case ERROR_WINHTTP_TIMEOUT: return "timed out";
    case ERROR_WINHTTP_INTERNAL_ERROR: return "internal WinHTTP error";
    case ERROR_WINHTTP_INVALID_URL: return "invalid URL";
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME: return "unrecognized URL scheme";
    case ERROR_WINHTTP_NAME_NOT_RESOLVED: return "cannot resolve the host name";
    case ERROR_WINHTTP_OPERATION_CANCELLED: return "operation cancelled";
    case ERROR_WINHTTP_CANNOT_CONNECT: return "cannot connect to the server";
    case ERROR_WINHTTP_CONNECTION_ERROR: return "connection to the server was reset";
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID: return "TLS certificate expired or not yet valid";
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID: return "TLS certificate is not for this host";
    case ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED: return "server asks for a client certificate";
    case ERROR_WINHTTP_SECURE_INVALID_CA: return "TLS certificate signed by an unknown authority";
    case ERROR_WINHTTP_SECURE_CERT_REV_FAILED: return "TLS certificate revocation check failed";
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR: return "TLS handshake or certificate check failed";
    case ERROR_WINHTTP_SECURE_INVALID_CERT: return "invalid TLS certificate";
    case ERROR_WINHTTP_SECURE_CERT_REVOKED: return "TLS certificate revoked";
    case ERROR_WINHTTP_SECURE_FAILURE: return "TLS certificate not accepted";
    case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE:
      return "TLS certificate not for server authentication";
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE: return "invalid response from the server";
    case ERROR_WINHTTP_HEADER_SIZE_OVERFLOW: return "response headers too large";
    case WSAETIMEDOUT: return "timed out";
    default: return nullptr;
  }
}

}  // namespace

const WinHttpApi& WinHttp() {
  // Initialised by the first caller while concurrent ones wait. If Load raises, the variable stays
  // uninitialised and the next call tries again.
  static const WinHttpApi api = Load();
  return api;
}

std::string WinHttpMessage(DWORD code) {
  wchar_t* buffer = nullptr;
  DWORD length = 0;
  if (code >= WINHTTP_ERROR_BASE && code < WINHTTP_ERROR_BASE + 1000) {  // 12000-12999
    // With ALLOCATE_BUFFER the function stores a pointer to memory of its own, which explains the
    // cast and the LocalFree below. IGNORE_INSERTS is needed because no arguments are passed for
    // placeholders in the message.
    length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE |
                           FORMAT_MESSAGE_IGNORE_INSERTS,
                       WinHttp().module, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  }
  // When the lookup failed or was skipped, buffer is null and length 0, which gives an empty text.
  std::wstring text(buffer ? buffer : L"", length);
  if (buffer) LocalFree(buffer);
  // System message texts usually end in a line break, which would split the error text they are
  // put into.
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) {
    text.pop_back();
  }
  if (!text.empty()) return Narrow(text);
  if (const char* known = KnownText(code)) return known;
  return SystemMessage(code);
}

}  // namespace platform::http
