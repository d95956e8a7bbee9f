// Writes a downloaded body to a file, for the download benchmark's check of each
// driver's output.
#pragma once

#include <cstdio>
#include <string>

namespace tests {

inline bool SaveBytes(const char* path, const std::string& bytes) {
  std::FILE* file = std::fopen(path, "wb");
  if (!file) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && written;
}

}  // namespace tests
