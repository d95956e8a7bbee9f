// The floor for the download benchmark: a bare WinHTTP read loop into a buffer
// reserved once from Content-Length, with none of our client's work. Prints
// "bytes <count>", then the report of tests/helpers/report.h; exits 1 on any failure.
// Usage: bare_winhttp_get <http url> [<file>]; the file receives the body.
#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/http/url.h"
#include "platform/http/winhttp_api.h"
#include "platform/strings.h"
#include "tests/helpers/report.h"
#include "tests/helpers/save_bytes.h"

int main(int argc, char** argv) {
  using namespace platform::http;
  Url url;
  if (argc < 2 || argc > 3 || ParseUrl(argv[1], url)) {
    std::fprintf(stderr, "usage: bare_winhttp_get <http url> [<file>]\n");
    return 1;
  }
  LARGE_INTEGER frequency, start, end;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  const WinHttpApi& api = WinHttp();
  InternetHandle session(api.Open(L"bare", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                  WINHTTP_NO_PROXY_BYPASS, 0));
  InternetHandle connection(
      api.Connect(session.Get(), platform::Widen(BracketedHost(url)).c_str(), url.port, 0));
  InternetHandle request(api.OpenRequest(connection.Get(), L"GET",
                                         platform::Widen(url.target).c_str(), nullptr,
                                         WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, 0));
  DWORD length = 0;
  DWORD size = sizeof(length);
  if (!api.SendRequest(request.Get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0,
                       0, 0) ||
      !api.ReceiveResponse(request.Get(), nullptr) ||
      !api.QueryHeaders(request.Get(), WINHTTP_QUERY_CONTENT_LENGTH | WINHTTP_QUERY_FLAG_NUMBER,
                        WINHTTP_HEADER_NAME_BY_INDEX, &length, &size, WINHTTP_NO_HEADER_INDEX)) {
    std::fprintf(stderr, "request failed: %lu\n", GetLastError());
    return 1;
  }
  // Every read goes into the reserved room, so the body is never moved.
  std::string body;
  body.reserve(length);
  constexpr DWORD kRead = 1 << 20;
  for (DWORD read = 1; read > 0 && body.size() < length;) {
    const size_t at = body.size();
    const DWORD piece = std::min<DWORD>(kRead, length - at);
    body.resize(at + piece);
    if (!api.ReadData(request.Get(), body.data() + at, piece, &read)) {
      std::fprintf(stderr, "read failed: %lu\n", GetLastError());
      return 1;
    }
    body.resize(at + read);
  }
  QueryPerformanceCounter(&end);
  std::printf("bytes %zu\n", body.size());
  tests::Report(
      static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart),
      {});
  if (argc == 3 && !tests::SaveBytes(argv[2], body)) {
    std::fprintf(stderr, "cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
