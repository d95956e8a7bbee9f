/*
 * Cuts URLs into components and builds request targets, resolved references and printable texts
 * from them. ParseUrl and ResolveReference both start from Split, whose pieces are views into the
 * caller's text, and copy what they keep. ParseUrl settles the scheme before the authority,
 * because the default port depends on it. Redacted and RedactedUrls do not parse: they look for
 * "://" and mask the password in the text itself, so they also work on URLs that ParseUrl refuses.
 */
#include "platform/http/url.h"

#include <algorithm>
#include <cctype>

namespace platform::http {
namespace {

// A URL reference cut into its five components (RFC 3986, appendix B).
struct Parts {
  // Views into the text given to Split, valid only as long as that text is.
  std::string_view scheme, authority, path, query, fragment;
  // These tell an empty component from an absent one: "x?" has a query, "x" has none, and
  // ResolveReference treats the two differently.
  bool has_scheme = false, has_authority = false, has_query = false, has_fragment = false;
};

bool IsSchemeText(std::string_view text) {
  if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0]))) return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
  });
}

Parts Split(std::string_view text) {
  Parts parts;
  // The order of the cuts matters: a fragment may contain "?", and a query may contain ":" and
  // "/", so each goes before the search for the next delimiter.
  if (size_t hash = text.find('#'); hash != std::string_view::npos) {
    parts.has_fragment = true;
    parts.fragment = text.substr(hash + 1);
    text = text.substr(0, hash);
  }
  if (size_t question = text.find('?'); question != std::string_view::npos) {
    parts.has_query = true;
    parts.query = text.substr(question + 1);
    text = text.substr(0, question);
  }
  // A colon after the first slash belongs to the path or the authority: "a/b:c" and "//host:80/x"
  // have no scheme. Without a slash, find returns npos, which is larger than any position.
  if (size_t colon = text.find(':'); colon != std::string_view::npos && colon < text.find('/') &&
                                     IsSchemeText(text.substr(0, colon))) {
    parts.has_scheme = true;
    parts.scheme = text.substr(0, colon);
    text = text.substr(colon + 1);
  }
  if (text.starts_with("//")) {
    text = text.substr(2);
    size_t slash = text.find('/');
    parts.has_authority = true;
    parts.authority = text.substr(0, slash);
    text = slash == std::string_view::npos ? std::string_view() : text.substr(slash);
  }
  parts.path = text;
  return parts;
}

// Percent-encodes what may not stand in a request line as it is; escapes already
// present are kept.
std::string Escape(std::string_view text) {
  static constexpr std::string_view kUnsafe = "\"<>\\^`{|}";
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    // "%" is not among the encoded characters, which is what keeps existing escapes: "a b%20c"
    // becomes "a%20b%20c". Line breaks fall in the range up to 0x20, so the target stays on one
    // line.
    if (byte <= 0x20 || byte >= 0x7F || kUnsafe.find(c) != std::string_view::npos) {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

// User information ends at the last "@": a password may hold an unescaped one.
Error ParseAuthority(std::string_view authority, Url& url) {
  if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
    url.has_userinfo = true;
    url.userinfo = std::string(authority.substr(0, at));
    authority.remove_prefix(at + 1);
  }
  std::string_view host = authority;
  std::string_view port;
  if (authority.starts_with('[')) {
    size_t close = authority.find(']');
    if (close == std::string_view::npos) return Error::Of("missing ']' in host");
    host = authority.substr(1, close - 1);
    std::string_view rest = authority.substr(close + 1);
    if (!rest.empty() && !rest.starts_with(':')) {
      return Error::Of("invalid port \"" + std::string(rest) + "\" after host");
    }
    port = rest;
  } else if (size_t colon = authority.find(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon);
  }
  if (host.empty()) return Error::Of("no Host in request URL");
  for (char c : host) {
    // The cast keeps bytes from 0x80 up out of the first comparison; as a signed char they would
    // be negative and be refused.
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) {
      return Error::Of("invalid character \"" + std::string(1, c) + "\" in host name");
    }
  }
  url.host = std::string(host);
  url.port = url.scheme == "https" ? 443 : 80;
  // The port still has its colon, so size 1 means "host:" with no digits, which keeps the scheme's
  // port.
  if (port.size() > 1) {
    std::string_view digits = port.substr(1);
    uint32_t value = 0;
    for (char c : digits) {
      // The limit is checked after each digit, so value never exceeds 655359 and cannot overflow.
      if (!std::isdigit(static_cast<unsigned char>(c)) ||
          (value = value * 10 + (c - '0')) > 65535) {
        return Error::Of("invalid port \"" + std::string(port) + "\" after host");
      }
    }
    url.port = static_cast<uint16_t>(value);
  }
  return {};
}

// RFC 3986, section 5.2.4.
std::string RemoveDotSegments(std::string_view path) {
  std::string out;
  while (!path.empty()) {
    // Each round takes a piece off the front of path, and only whole segments reach out. For
    // "/a/b/../c", out grows to "/a/b", falls back to "/a" and ends as "/a/c".
    if (path.starts_with("../")) {
      path.remove_prefix(3);
    } else if (path.starts_with("./") || path.starts_with("/./")) {
      path.remove_prefix(2);
    } else if (path == "/.") {
      path = "/";
    } else if (path.starts_with("/../") || path == "/..") {
      // The slash stays in path, so "/a/.." ends as "/" and not as an empty path. A ".." beyond
      // the root finds out empty and removes nothing.
      path = path.size() == 3 ? std::string_view("/") : path.substr(3);
      size_t last = out.rfind('/');
      out.erase(last == std::string::npos ? 0 : last);
    } else if (path == "." || path == "..") {
      path = {};
    } else {
      // The search starts at 1 to pass over the slash that opens the segment.
      size_t next = path.find('/', 1);
      out.append(path.substr(0, next));
      path = next == std::string_view::npos ? std::string_view() : path.substr(next);
    }
  }
  return out;
}

// What ends the authority of a URL, and of one inside a text.
constexpr std::string_view kAuthorityEnd = "/?#";
// In running text a URL also ends at a quote or white space. Without these, an "@" later in the
// message would be taken for the end of its user information.
constexpr std::string_view kAuthorityInTextEnd = "/?#\"' \t\r\n";

// Appends the authority that starts at `start` of `text` and ends before one of
// `ends` to `out`, its password written "***"; returns where it ends.
size_t AppendRedactedAuthority(std::string_view text, size_t start, std::string_view ends,
                               std::string& out) {
  size_t end = std::min(text.find_first_of(ends, start), text.size());
  std::string_view authority = text.substr(start, end - start);
  size_t at = authority.rfind('@');
  size_t colon = authority.find(':');
  // A colon after the "@" is the port's, as in "user@host:80", and npos also compares greater, so
  // a name without a password is copied unchanged. "user:p@ss@host" becomes "user:***@host", since
  // at is the last "@".
  if (at == std::string_view::npos || colon > at) {
    out += authority;
  } else {
    out += authority.substr(0, colon + 1);
    out += "***";
    out += authority.substr(at);
  }
  return end;
}

}  // namespace

Error ParseUrl(std::string_view text, Url& url) {
  Parts parts = Split(text);
  url = Url{};
  url.scheme = AsciiLower(parts.scheme);
  if (url.scheme != "http" && url.scheme != "https") {
    return Error::Of("unsupported protocol scheme \"" + std::string(parts.scheme) + "\"");
  }
  if (!parts.has_authority) return Error::Of("no Host in request URL");
  if (Error error = ParseAuthority(parts.authority, url)) return error;
  url.target = parts.path.empty() ? "/" : Escape(parts.path);
  if (parts.has_query) url.target += "?" + Escape(parts.query);
  return {};
}

// Clears decoded before reading text, so text must not view decoded itself. On failure decoded
// holds what came before the bad escape. A "+" stays a plus.
bool PercentDecode(std::string_view text, std::string& decoded) {
  auto hex = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  decoded.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      decoded += text[i];
      continue;
    }
    // Both digits must lie inside text, so a trailing "%4" fails; "%41" gives 4 << 4 | 1, the
    // letter "A".
    int high = i + 2 < text.size() ? hex(text[i + 1]) : -1;
    int low = high >= 0 ? hex(text[i + 2]) : -1;
    if (low < 0) return false;
    decoded += static_cast<char>(high << 4 | low);
    i += 2;
  }
  return true;
}

std::string RedactedUrls(std::string_view text) {
  std::string out;
  size_t done = 0;
  // The search resumes where the authority ended, not at the end of the URL, so a second URL
  // inside a query is masked too.
  for (size_t found; (found = text.find("://", done)) != std::string_view::npos;) {
    out += text.substr(done, found + 3 - done);
    done = AppendRedactedAuthority(text, found + 3, kAuthorityInTextEnd, out);
  }
  out += text.substr(done);
  return out;
}

std::string Redacted(std::string_view url) {
  size_t separator = url.find("://");
  size_t start = separator == std::string_view::npos ? 0 : separator + 3;
  std::string out(url.substr(0, start));
  size_t end = AppendRedactedAuthority(url, start, kAuthorityEnd, out);
  out += url.substr(end);
  return out;
}

std::string BracketedHost(const Url& url) {
  return url.host.find(':') == std::string::npos ? url.host : "[" + url.host + "]";
}

std::string AsciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Takes each component from the reference or the base, by the first one the reference has. The
// base's fragment is never carried over.
std::string ResolveReference(std::string_view base, std::string_view reference) {
  Parts b = Split(base);
  Parts r = Split(reference);
  std::string scheme(r.has_scheme ? r.scheme : b.scheme);
  std::string_view authority = b.authority;
  bool has_authority = b.has_authority;
  std::string path;
  std::string_view query = r.query;
  bool has_query = r.has_query;
  // "//other/x" comes here as well: it brings its own authority but keeps the base's scheme.
  if (r.has_scheme || r.has_authority) {
    has_authority = r.has_authority;
    authority = r.authority;
    path = RemoveDotSegments(r.path);
  } else if (r.path.empty()) {
    path = std::string(b.path);
    // "?q=2" replaces only the query; an entirely empty reference keeps the base's query too.
    if (!r.has_query) {
      query = b.query;
      has_query = b.has_query;
    }
  } else if (r.path.starts_with('/')) {
    path = RemoveDotSegments(r.path);
  } else {
    std::string merged;
    if (b.has_authority && b.path.empty()) {
      merged = "/";
    } else if (size_t slash = b.path.rfind('/'); slash != std::string_view::npos) {
      merged = std::string(b.path.substr(0, slash + 1));
    }
    merged += r.path;
    path = RemoveDotSegments(merged);
  }
  std::string out = scheme + ":";
  if (has_authority) out += "//" + std::string(authority);
  out += path;
  if (has_query) out += "?" + std::string(query);
  if (r.has_fragment) out += "#" + std::string(r.fragment);
  return out;
}

}  // namespace platform::http
