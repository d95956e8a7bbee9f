// GETs a URL into memory with our HTTP client, the way the updater fetches its
// manifest and package, and reports on standard output:
//   bytes <count of body bytes held>
//   get error: <text> | read error: <text> | close error: <text>   (on a failure)
//   seconds <time from the request to the end of the body>
//   peak_working_set <bytes>
//   peak_pagefile <bytes>
// Usage: http_get <url> [<file>]; the file receives the bytes held, also after a
// read failure. Exits 0 on success, 1 on a failure of the client, 2 on bad usage.
#include <cstdio>
#include <string>

#include "platform/http/http_client.h"
#include "platform/win.h"
#include "tests/helpers/save_bytes.h"

#include <psapi.h>

namespace {

double Seconds(const LARGE_INTEGER& from, const LARGE_INTEGER& to) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: http_get <url> [<file>]\n");
    return 2;
  }
  LARGE_INTEGER start, end;
  QueryPerformanceCounter(&start);
  std::string body;
  platform::http::Response response;
  platform::Error error = platform::http::Get(argv[1], response);
  const char* step = "get";
  if (!error) {
    error = response.ReadAll(body);
    step = "read";
    if (platform::Error closed = response.Close()) {
      error = closed;
      step = "close";
    }
  }
  QueryPerformanceCounter(&end);

  std::printf("bytes %zu\n", body.size());
  if (error) std::printf("%s error: %s\n", step, error.Message().c_str());
  std::printf("seconds %.3f\n", Seconds(start, end));
  PROCESS_MEMORY_COUNTERS memory{};
  memory.cb = sizeof(memory);
  if (GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof(memory))) {
    std::printf("peak_working_set %lu\npeak_pagefile %lu\n", memory.PeakWorkingSetSize,
                memory.PeakPagefileUsage);
  }
  if (argc == 3 && !tests::SaveBytes(argv[2], body)) {
    std::fprintf(stderr, "cannot write %s\n", argv[2]);
    return 2;
  }
  return error ? 1 : 0;
}
