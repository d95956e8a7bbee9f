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

// Sets `proxy` to the "host:port" of the proxy for `url`, or empty for a direct
// connection. HTTPS_PROXY serves https URLs, HTTP_PROXY http ones; hosts that
// NO_PROXY names, localhost and loopback addresses are reached directly. A proxy
// value that is not an http proxy's address fails; its text is the cause alone.
Error ProxyFor(const Url& url, const Environment& environment, std::string& proxy);

}  // namespace platform::http
