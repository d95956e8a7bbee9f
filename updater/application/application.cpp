/*
 * Steps up one level from the program's directory: C:\app\v1 becomes C:\app\v1\.., which resolves
 * to C:\app; failures raise.
 */
#include "updater/application/application.h"

#include "platform/error.h"
#include "platform/path.h"
#include "updater/directory/directory.h"

namespace application {

std::string ApplicationManager::GetDirectory() const {
  std::string root;
  platform::RaiseIf(platform::path::Absolute(directory::GetDirOfCurrentProcess() + "\\..", root));
  return root;
}

}  // namespace application
