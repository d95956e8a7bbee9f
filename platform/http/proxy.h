// The proxy of a request, chosen from the environment the way HTTP_PROXY,
// HTTPS_PROXY and NO_PROXY are commonly read.
#pragma once

#include <functional>
#include <string>

#include "platform/error.h"
#include "platform/http/url.h"

namespace platform::http {

// A variable's value, empty when it is not set.
using Environment = std::function<std::string(const char* name)>;

struct Proxy {
  std::string address;  // "host:port", empty for a direct connection
  bool has_login = false;
  std::string user, password;  // from the value's user information, percent-decoded

  bool operator==(const Proxy&) const = default;
};

// Sets `proxy` to the proxy for `url`. HTTPS_PROXY serves https URLs, HTTP_PROXY
// http ones; hosts that NO_PROXY names, localhost and loopback addresses are reached
// directly. A proxy value that is not an http proxy's address fails; its text is the
// cause alone, with the value's password written "***".
Error ProxyFor(const Url& url, const Environment& environment, Proxy& proxy);

}  // namespace platform::http
