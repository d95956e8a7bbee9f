#include "updater/updater/update.h"

#include <exception>
#include <string>

#include "platform/error.h"
#include "platform/fs.h"
#include "platform/log.h"
#include "platform/path.h"
#include "platform/strings.h"
#include "platform/win.h"
#include "updater/application/application.h"
#include "updater/archive/archive.h"
#include "updater/directory/directory.h"
#include "updater/file/file.h"
#include "updater/updater/cleanup.h"
#include "updater/updater/links.h"
#include "updater/updater/live_version.h"
#include "updater/updater/rights.h"
#include "updater/updater/run_lock.h"
#include "updater/updater/update_manager.h"
#include "updater/updater/verify.h"
#include "updater/version/version.h"

namespace updater {
namespace {

// The user's temporary directory, held for the whole run, so that it can be neither
// renamed nor removed, and named by its path with every link resolved: whatever
// happens to links meanwhile, every path below it leads where it led at the start.
struct TemporaryDirectory {
  platform::fs::File held;
  std::string path;       // without a trailing backslash
  platform::Error error;  // why it could not be held; path is then as reported
};

TemporaryDirectory holdTemporaryDirectory() {
  wchar_t buffer[MAX_PATH + 1];
  DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
  if (length == 0 || length > MAX_PATH) platform::Raise(platform::LastError("temporary directory"));
  const std::string reported = platform::path::Clean(platform::Narrow({buffer, length}));
  TemporaryDirectory temp;
  temp.error = platform::fs::HoldResolved(reported, temp.held, temp.path);
  if (temp.error) temp.path = reported;
  if (!temp.path.empty() && temp.path.back() == '\\') temp.path.pop_back();
  return temp;
}

// The switch-over from the update script on: what a run leaves to do once the root
// entry program starts the new version. Below a temporary directory that could not
// be held nothing is removed.
void finishSwitchOver(const TemporaryDirectory& temp, const std::string& archivePath,
                      const VersionInfo& nextVersionInfo,
                      const std::string& runningVersionDirectory, const std::string& appDirectory) {
  linkUpdaterLauncher(appDirectory);
  if (!temp.error) cleanTemporaryFiles(archivePath, nextVersionInfo);
  setRightsForVersion(appDirectory);
  removeOldVersions(runningVersionDirectory, appDirectory);
}

void run() {
  const std::string currentVersion = version::VersionManager{}.GetCurrentVersion();
  const TemporaryDirectory temp = holdTemporaryDirectory();
  const UpdateManager updateManager{currentVersion, temp.path};
  const VersionInfo nextVersionInfo = updateManager.GetUpdate();
  if (nextVersionInfo.Version == currentVersion) return;
  if (!isPlainDirectoryName(nextVersionInfo.Version)) {
    platform::Raise("version \"" + nextVersionInfo.Version + "\" is no plain directory name");
  }
  const std::string programDirectory = application::ApplicationManager{}.GetDirectory();
  const std::string appDirectory = programDirectory + "\\" + nextVersionInfo.Version;
  // Extracting there would empty the running version.
  if (isRunningVersionDirectory(appDirectory)) {
    platform::Raise("version \"" + nextVersionInfo.Version +
                    "\" names the directory of the running version " + currentVersion);
  }
  const platform::UniqueHandle runLock = lockRoot(programDirectory);
  if (!runLock.Valid()) {
    platform::log::Print("Another update run is in progress for " + programDirectory +
                         ": this one ends");
    return;
  }
  platform::log::Print("New version available " + nextVersionInfo.Version);
  const std::string runningVersionDirectory = programDirectory + "\\" + currentVersion;

  // Users start that version already: it is never emptied, only switched over to.
  if (isLiveVersion(programDirectory, appDirectory)) {
    platform::log::Print("Version " + nextVersionInfo.Version +
                         " is installed and started: finishing the switch-over");
    finishSwitchOver(temp, updateManager.ArchivePath(nextVersionInfo), nextVersionInfo,
                     runningVersionDirectory, appDirectory);
    return;
  }
  // A link made meanwhile at an unheld temporary directory would lead elsewhere.
  if (temp.error) platform::Raise("download: file creation err: " + temp.error.Message());
  // The archive stays open from its creation: both extractions read the same bytes.
  DownloadedArchive download = updateManager.DownloadUpdate(nextVersionInfo);
  const std::string& archivePath = download.path;
  VerifiedPackage verified = verifyUpdate(download, nextVersionInfo);

  platform::RaiseIf(archive::ExtractManager{}.ExtractArchive(download.file, appDirectory));
  requireVerifiedPrograms(verified, appDirectory);
  download.file.Close();  // the result does not matter
  // Without refcode.dat in the running version there is nothing to carry over.
  file::Copy(directory::GetDirOfCurrentProcess() + "\\refcode.dat", appDirectory + "\\refcode.dat");
  createVersionMarker(appDirectory + kVersionMarker);

  makeLinks(appDirectory);
  finishSwitchOver(temp, archivePath, nextVersionInfo, runningVersionDirectory, appDirectory);
}

}  // namespace

bool isPlainDirectoryName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  if (name.back() == ' ' || name.back() == '.') return false;
  if (platform::path::IsDeviceName(name)) return false;
  for (unsigned char c : name) {
    if (c < 32 || std::string_view("\\/:*?<>|\"").find(static_cast<char>(c)) != std::string_view::npos) {
      return false;
    }
  }
  return true;
}

void tryUpdate() {
  try {
    run();
  } catch (const platform::Failure& failure) {
    platform::log::Print("Panic recovered in tryUpdate : " + failure.Text());
  } catch (const std::exception& exception) {
    platform::log::Print(std::string("Panic recovered in tryUpdate : ") + exception.what());
  }
}

}  // namespace updater
