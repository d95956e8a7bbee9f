// Extracts a zip archive with the updater's ExtractArchive, for the extraction
// benchmark, and reports on standard output:
//   seconds <time of the call>
//   peak_working_set <bytes>
//   error: <text>   (on a failure, returned or raised)
// Usage: extract <archive> <target>. Exits 0 on success, 1 on a failure, 2 on bad usage.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/command_line.h"
#include "platform/error.h"
#include "platform/win.h"
#include "tests/helpers/report.h"
#include "updater/archive/archive.h"

int main() {
  const std::vector<std::string> arguments = platform::command_line::ProcessArguments();
  if (arguments.size() != 3) {
    std::fprintf(stderr, "usage: extract <archive> <target>\n");
    return 2;
  }
  LARGE_INTEGER frequency, start, end;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  platform::Error failure;
  try {
    failure = archive::ExtractManager{}.ExtractArchive(arguments[1], arguments[2]);
  } catch (const platform::Failure& raised) {
    failure = platform::Error::Of(raised.Text());
  }
  QueryPerformanceCounter(&end);

  return tests::Report(static_cast<double>(end.QuadPart - start.QuadPart) /
                          static_cast<double>(frequency.QuadPart),
                      failure);
}
