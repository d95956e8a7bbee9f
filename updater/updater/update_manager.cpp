#include "updater/updater/update_manager.h"

#include "platform/fs.h"
#include "platform/http/http_client.h"
#include "platform/http/url.h"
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
  // The reader's text may quote a URL of the manifest.
  if (platform::Error error = DecodePackage(jsonResp, pack)) {
    platform::log::Fatal(platform::http::RedactedUrls(error.Message()));
  }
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

DownloadedArchive UpdateManager::DownloadUpdate(const VersionInfo& info) const {
  namespace fs = platform::fs;
  std::string body;
  if (platform::Error error = getStringResponse(info.UpdateUrl, body)) {
    platform::Raise("download read error: " + error.Message());
  }

  DownloadedArchive download;
  download.path = ArchivePath(info);
  // A directory that cannot be made or held fails as the file's creation would.
  if (platform::Error error = fs::MakeRealDirectory(platform::path::Dir(download.path),
                                                     download.directory)) {
    platform::Raise("download: file creation err: " + error.Message());
  }
  // Always a new file: whatever file or link stands at the path is replaced, the link
  // itself, never what it points to.
  if (platform::Error error = fs::CreateNew(download.path, download.file)) {
    platform::Raise("download: file creation err: " + error.Message());
  }
  size_t written = 0;
  if (platform::Error writeError = download.file.Write(body, written)) {
    platform::Raise("download: file write err: " + writeError.Message());
  }
  return download;
}

}  // namespace updater
