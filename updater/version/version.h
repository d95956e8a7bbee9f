#pragma once

#include <string>

namespace version {

struct VersionManager {
  // The name of the running program's directory; empty at the root of a volume.
  std::string GetCurrentVersion() const;
};

}  // namespace version
