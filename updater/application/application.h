#pragma once

#include <string>

namespace application {

struct ApplicationManager {
  // The absolute parent of the running program's directory: the application root.
  std::string GetDirectory() const;
};

}  // namespace application
