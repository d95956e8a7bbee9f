// The update procedure.
#pragma once

namespace updater {

// One whole update run. Catches and logs every failure raised inside it.
void tryUpdate();

}  // namespace updater
