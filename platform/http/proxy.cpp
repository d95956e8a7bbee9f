/*
 * Decides whether a request goes direct or through a proxy, and with which login. ProxyFor settles
 * the direct cases first: a loopback host, no proxy value for the URL's scheme, or a matching
 * NO_PROXY entry. Only then does it parse the proxy value, so a malformed one is no error for a
 * host that is reached directly. Host and NO_PROXY entries are put in lower case before the
 * helpers see them, and the helpers compare them as they stand.
 */
#include "platform/http/proxy.h"

#include <cctype>
#include <cstdint>
#include <optional>
#include <string_view>

namespace platform::http {
namespace {

// The result views the argument's characters, so a caller that passes a temporary must copy it
// within the same expression, as ProxyFor does.
std::string_view Trim(std::string_view text) {
  auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

std::optional<uint32_t> ParseIpv4(std::string_view text) {
  uint32_t address = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (!text.starts_with('.')) return std::nullopt;
      text.remove_prefix(1);
    }
    size_t digits = 0;
    uint32_t value = 0;
    while (digits < text.size() && digits < 3 &&
           std::isdigit(static_cast<unsigned char>(text[digits]))) {
      value = value * 10 + (text[digits++] - '0');
    }
    if (digits == 0 || value > 255) return std::nullopt;
    address = address << 8 | value;
    text.remove_prefix(digits);
  }
  if (!text.empty()) return std::nullopt;
  return address;
}

bool IsLoopback(std::string_view host) {
  if (host == "localhost" || host == "::1") return true;
  std::optional<uint32_t> address = ParseIpv4(host);
  return address && (*address >> 24) == 127;
}

// An IPv4 network such as 10.0.0.0/8 holding `host`.
bool InNetwork(std::string_view network, std::string_view host) {
  size_t slash = network.find('/');
  std::optional<uint32_t> base = ParseIpv4(network.substr(0, slash));
  std::optional<uint32_t> address = ParseIpv4(host);
  std::string_view bits = network.substr(slash + 1);
  if (!base || !address || bits.empty() || bits.size() > 2) return false;
  int prefix = 0;
  for (char c : bits) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    prefix = prefix * 10 + (c - '0');
  }
  if (prefix > 32) return false;
  uint32_t mask = prefix == 0 ? 0 : ~uint32_t{0} << (32 - prefix);
  return (*base & mask) == (*address & mask);
}

// One NO_PROXY entry: "*", an IPv4 network, or an address or domain with an
// optional port. "example.com" covers the domain and its subdomains, ".example.com"
// and "*.example.com" the subdomains only.
bool EntryMatches(std::string_view entry, std::string_view host, uint16_t port) {
  if (entry == "*") return true;
  if (entry.find('/') != std::string_view::npos) return InNetwork(entry, host);
  std::string_view name = entry;
  std::string_view entry_port;
  // Brackets set an IPv6 address apart from its port. Without them a single colon starts a port,
  // while two or more mean a bare IPv6 address such as "::1", taken whole.
  if (entry.starts_with('[')) {
    size_t close = entry.find(']');
    if (close == std::string_view::npos) return false;
    name = entry.substr(1, close - 1);
    if (entry.size() > close + 2 && entry[close + 1] == ':') entry_port = entry.substr(close + 2);
  } else if (size_t colon = entry.find(':'); colon != std::string_view::npos &&
                                             entry.find(':', colon + 1) == std::string_view::npos) {
    name = entry.substr(0, colon);
    entry_port = entry.substr(colon + 1);
  }
  // The port is compared as text; an entry without one covers every port.
  if (!entry_port.empty() && entry_port != std::to_string(port)) return false;
  // Dropping the star leaves ".example.com", which "a.example.com" ends with and "example.com"
  // does not.
  if (name.starts_with("*.")) name.remove_prefix(1);
  if (name.starts_with('.')) return host.ends_with(name);
  return host == name || (host.size() > name.size() && host.ends_with(name) &&
                          host[host.size() - name.size() - 1] == '.');
}

bool Bypassed(std::string_view no_proxy, std::string_view host, uint16_t port) {
  while (!no_proxy.empty()) {
    size_t comma = no_proxy.find(',');
    std::string entry = AsciiLower(Trim(no_proxy.substr(0, comma)));
    if (!entry.empty() && EntryMatches(entry, host, port)) return true;
    no_proxy = comma == std::string_view::npos ? std::string_view() : no_proxy.substr(comma + 1);
  }
  return false;
}

}  // namespace

Error ProxyFor(const Url& url, const Environment& environment, Proxy& proxy) {
  proxy = Proxy();
  std::string host = AsciiLower(url.host);
  if (IsLoopback(host)) return {};
  // Windows reads environment names without regard to case, so these also find
  // http_proxy, https_proxy and no_proxy.
  std::string value(Trim(environment(url.scheme == "https" ? "HTTPS_PROXY" : "HTTP_PROXY")));
  if (value.empty() || Bypassed(environment("NO_PROXY"), host, url.port)) return {};

  size_t separator = value.find("://");
  std::string scheme =
      separator == std::string::npos ? "http" : AsciiLower(value.substr(0, separator));
  if (scheme != "http") return Error::Of("unsupported proxy scheme \"" + scheme + "\"");
  auto invalid = [&](const std::string& cause) {
    return Error::Of("invalid proxy address \"" + Redacted(value) + "\": " + cause);
  };
  Url address;
  if (Error error = ParseUrl(separator == std::string::npos ? "http://" + value : value, address)) {
    return invalid(error.Message());
  }
  if (address.has_userinfo) {
    size_t colon = address.userinfo.find(':');
    if (!PercentDecode(address.userinfo.substr(0, colon), proxy.user) ||
        !PercentDecode(colon == std::string::npos ? "" : address.userinfo.substr(colon + 1),
                       proxy.password)) {
      // PercentDecode may have filled part of the login by now; resetting keeps a failed call from
      // leaving it behind.
      proxy = Proxy();
      return invalid("invalid percent-escape in user information");
    }
    proxy.has_login = true;
  }
  proxy.address = BracketedHost(address) + ":" + std::to_string(address.port);
  return {};
}

}  // namespace platform::http
