// Decodes the input as an update manifest. Aborts when the decoder accepts what is not
// JSON by RFC 8259 or names a wrong kind in it (a syntax error wins), or when a failed
// decoding has changed the record it was given.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "fuzz/strict_json.h"
#include "updater/updater/manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view json(reinterpret_cast<const char*>(data), size);
  const updater::Package start = {"name", "1.0", "manifest", {{"mac"}, {"win"}}};
  updater::Package package = start;
  const platform::Error error = updater::DecodePackage(json, package);
  if (error) {
    if (!(package == start)) {
      std::fprintf(stderr, "failed decoding changed the record: %s\n", error.Message().c_str());
      std::abort();
    }
    if (error.Message().starts_with("json: cannot unmarshal") && !fuzz::IsStrictJson(json)) {
      std::fprintf(stderr, "wrong kind reported in what is not strict JSON: %s\n",
                   error.Message().c_str());
      std::abort();
    }
  } else if (!fuzz::IsStrictJson(json)) {
    std::fprintf(stderr, "decoded what is not strict JSON\n");
    std::abort();
  }
  return 0;
}
