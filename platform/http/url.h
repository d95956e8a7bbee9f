// Absolute http and https URLs: parsing one for a request, resolving a redirect's
// Location against one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace platform::http {

struct Url {
  std::string scheme;  // "http" or "https"
  std::string host;    // a name or an address; an IPv6 address without its brackets
  uint16_t port = 0;   // as given, else the scheme's
  std::string target;  // path and query, escaped, as the request line carries them
  bool has_userinfo = false;
  std::string userinfo;  // what stands before "@" in the authority, as written
};

// Parses an absolute http or https URL; a failure's text is the cause alone.
Error ParseUrl(std::string_view text, Url& url);

// The text with its percent-escapes undone; false when one is malformed.
bool PercentDecode(std::string_view text, std::string& decoded);

// A URL as texts name it: a password in its user information written "***". Takes
// a URL without a scheme too ("user:password@host:port").
std::string Redacted(std::string_view url);

// The text with the password of every URL in it ("<scheme>://...") written "***".
std::string RedactedUrls(std::string_view text);

// `reference` resolved against the absolute URL `base` (RFC 3986, section 5.2).
std::string ResolveReference(std::string_view base, std::string_view reference);

// The host as a URL writes it: an IPv6 address in brackets.
std::string BracketedHost(const Url& url);

// The text with ASCII letters in lower case, the way schemes, host names and
// header values compare.
std::string AsciiLower(std::string_view text);

}  // namespace platform::http
