// The update program.
#include "platform/panic.h"
#include "updater/updater/startup.h"

int main() {
  updater::init();
  return platform::RunMain(updater::main);
}
