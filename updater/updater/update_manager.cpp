#include "updater/updater/update_manager.h"

#include "platform/fs.h"
#include "platform/http/http_client.h"
#include "platform/log.h"
#include "platform/path.h"
#include "updater/updater/manifest.h"
#include "updater/updater/settings.h"
#include "updater/updater/startup.h"

namespace updater {
namespace {

// Reads the whole body and closes the response; a failed close is raised in place
// of the read's result.
platform::Error readAndClose(platform::http::Response& response, std::string& body) {
  return platform::WithClose([&] { return response.ReadAll(body); },
                             [&] { return response.Close(); });
}

}  // namespace

VersionInfo UpdateManager::GetUpdate() const {
  platform::http::Response resp;
  platform::RaiseIf(platform::http::Get(packageUrl, resp));
  std::string jsonResp;
  platform::RaiseIf(readAndClose(resp, jsonResp));

  Package pack;
  if (platform::Error error = DecodePackage(jsonResp, pack)) platform::log::Fatal(error.Message());
  return {pack.Packages.Win.Url, pack.Version};
}

platform::Error getStringResponse(const std::string& url, std::string& body) {
  body.clear();
  platform::http::Response resp;
  if (platform::Error error = platform::http::Get(url, resp)) return error;
  return readAndClose(resp, body);
}

std::string UpdateManager::ArchivePath(const VersionInfo& info) const {
  return DownloadDirectory + "\\" + AppName + "\\version" + info.Version + ".zip";
}

std::string UpdateManager::DownloadUpdate(const VersionInfo& info) const {
  std::string body;
  if (platform::Error error = getStringResponse(info.UpdateUrl, body)) {
    platform::Raise("download read error: " + error.Message());
  }

  const std::string tmpFilename = ArchivePath(info);
  // An existing directory is the normal case; one that cannot be made shows as a
  // failure to create the file.
  platform::fs::MakeDirectory(platform::path::Dir(tmpFilename));

  platform::fs::File fileHandle;
  if (platform::Error error =
          platform::fs::File::Open(tmpFilename, platform::fs::Mode::kCreate, fileHandle)) {
    platform::Raise("download: file creation err: " + error.Message());
  }
  size_t written = 0;
  platform::Error writeError = fileHandle.Write(body, written);
  fileHandle.Close();  // the result does not matter
  if (writeError) platform::Raise("download: file write err: " + writeError.Message());
  return tmpFilename;
}

}  // namespace updater
