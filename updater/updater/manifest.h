// The update manifest record and its decoder.
#pragma once

#include <string>
#include <string_view>

#include "platform/error.h"

namespace updater {

struct PackageUrl {
  std::string Url;

  bool operator==(const PackageUrl&) const = default;
};

struct Platforms {
  PackageUrl Mac;
  PackageUrl Win;

  bool operator==(const Platforms&) const = default;
};

struct Package {
  std::string Name;
  std::string Version;
  std::string ManifestUrl;
  Platforms Packages;

  bool operator==(const Package&) const = default;
};

// Decodes one JSON document into `package`. Keys match field names exactly, else
// without regard to case; unknown keys are skipped; keys apply in document order;
// null and absent keys leave fields as they are. Fails on malformed JSON and on a
// value of the wrong kind; on failure `package` is left as it was.
platform::Error DecodePackage(std::string_view json, Package& package);

}  // namespace updater
