/*
 * Checks which proxy ProxyFor picks for a URL and what it reports for a setting it cannot use.
 * ChooseProxy parses a case's URL and hands ProxyFor a lookup in the case's own map, so the real
 * environment plays no part in the lookup. The tests cover the choice by scheme, hosts reached
 * directly, the login and the failures.
 */
#include "platform/http/proxy.h"

#include <gtest/gtest.h>

#include <map>

namespace platform::http {
namespace {

struct Case {
  std::map<std::string, std::string> environment;
  const char* url;
  const char* proxy;  // expected "host:port", "" for direct
};

// The proxy starts with "unset" in its texts and a login flag of true, so a field that ProxyFor
// forgets to write shows up and cannot pass for a direct connection.
Proxy ChooseProxy(const Case& c, Error& error) {
  Url url;
  EXPECT_FALSE(ParseUrl(c.url, url));
  Proxy proxy{"unset", true, "unset", "unset"};
  error = ProxyFor(url, [&](const char* name) {
    auto found = c.environment.find(name);
    // A missing variable reads as an empty string, so ProxyFor cannot tell the two apart.
    return found == c.environment.end() ? std::string() : found->second;
  }, proxy);
  return proxy;
}

std::string Choose(const Case& c, Error& error) { return ChooseProxy(c, error).address; }

TEST(ProxyFor, ChoosesByTheUrlsScheme) {
  const Case cases[] = {
      {{}, "http://h/", ""},
      {{{"HTTP_PROXY", "http://p:3128"}}, "http://h/", "p:3128"},
      {{{"HTTP_PROXY", "p:3128"}}, "http://h/", "p:3128"},
      {{{"HTTP_PROXY", " HTTP://p "}}, "http://h/", "p:80"},
      {{{"HTTP_PROXY", "http://[fd00::1]:8080/"}}, "http://h/", "[fd00::1]:8080"},
      {{{"HTTP_PROXY", "http://p:3128"}}, "https://h/", ""},
      {{{"HTTPS_PROXY", "http://s:3129"}}, "http://h/", ""},
      {{{"HTTPS_PROXY", "http://s:3129"}, {"HTTP_PROXY", "p:1"}}, "https://h/", "s:3129"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    Error error;
    EXPECT_EQ(Choose(c, error), c.proxy);
    EXPECT_FALSE(error) << error.Message();
  }
}

TEST(ProxyFor, ReachesLoopbackAndNoProxyHostsDirectly) {
  const std::map<std::string, std::string> proxied = {{"HTTP_PROXY", "p:3128"}};
  // Works on a copy, so one case's NO_PROXY does not carry over into the next.
  auto with_no_proxy = [&](const char* list) {
    auto environment = proxied;
    environment["NO_PROXY"] = list;
    return environment;
  };
  const Case cases[] = {
      {proxied, "http://127.0.0.1:8080/", ""},
      {proxied, "http://127.9.9.9/", ""},
      {proxied, "http://LocalHost/", ""},
      {proxied, "http://[::1]/", ""},
      {proxied, "http://128.0.0.1/", "p:3128"},
      {proxied, "http://localhost.example/", "p:3128"},
      {with_no_proxy("*"), "http://h/", ""},
      {with_no_proxy("example.com"), "http://example.com/", ""},
      {with_no_proxy("example.com"), "http://a.Example.com/", ""},
      {with_no_proxy("example.com"), "http://notexample.com/", "p:3128"},
      {with_no_proxy(".example.com"), "http://a.example.com/", ""},
      {with_no_proxy(".example.com"), "http://example.com/", "p:3128"},
      {with_no_proxy("*.example.com"), "http://b.a.example.com/", ""},
      {with_no_proxy("*.example.com"), "http://example.com/", "p:3128"},
      {with_no_proxy("example.com:8080"), "http://example.com:8080/", ""},
      {with_no_proxy("example.com:8080"), "http://example.com/", "p:3128"},
      {with_no_proxy("10.0.0.0/8"), "http://10.1.2.3/", ""},
      {with_no_proxy("10.0.0.0/8"), "http://11.0.0.1/", "p:3128"},
      {with_no_proxy("192.168.1.5"), "http://192.168.1.5/", ""},
      {with_no_proxy("192.168.1.5"), "http://192.168.1.50/", "p:3128"},
      {with_no_proxy("[fd00::2]:80"), "http://[fd00::2]/", ""},
      {with_no_proxy(" other , EXAMPLE.com ,"), "http://example.com/", ""},
      {with_no_proxy("other"), "http://example.com/", "p:3128"},
  };
  for (const Case& c : cases) {
    // The count comes first because at() throws for a missing key.
    SCOPED_TRACE(c.url + std::string(" NO_PROXY=") +
                 (c.environment.count("NO_PROXY") ? c.environment.at("NO_PROXY") : "-"));
    Error error;
    EXPECT_EQ(Choose(c, error), c.proxy);
    EXPECT_FALSE(error) << error.Message();
  }
}

// The last @ ends the user information and its first colon ends the user: u:a:b@c@p:1 gives user
// u, password a:b@c and address p:1. The split comes before percent-decoding, so u%3Ax stays one
// user, u:x. An @ is enough for has_login, even if the user or the password is empty.
TEST(ProxyFor, TakesTheLoginFromTheUserInformation) {
  struct LoginCase {
    const char* value;
    Proxy proxy;
  };
  const LoginCase cases[] = {
      {"http://p:3128", {"p:3128", false, "", ""}},
      {"http://u:pw@p:3128", {"p:3128", true, "u", "pw"}},
      {"u:pw@p", {"p:80", true, "u", "pw"}},
      {"http://u@p:3128", {"p:3128", true, "u", ""}},
      {"http://u:@p:3128", {"p:3128", true, "u", ""}},
      {"http://:pw@p:3128", {"p:3128", true, "", "pw"}},
      {"http://d%5Cu%20v:p%3Aw%40%25%c3%bc@p:1", {"p:1", true, "d\\u v", "p:w@%\xC3\xBC"}},
      {"http://u:a:b@c@p:1", {"p:1", true, "u", "a:b@c"}},
      {"http://u%3Ax:pw@[fd00::1]:8080/", {"[fd00::1]:8080", true, "u:x", "pw"}},
  };
  for (const LoginCase& c : cases) {
    SCOPED_TRACE(c.value);
    Error error;
    // ChooseProxy does not read the case's expected address, so it stays empty here.
    Proxy proxy = ChooseProxy({{{"HTTP_PROXY", c.value}}, "http://h/", ""}, error);
    EXPECT_FALSE(error) << error.Message();
    EXPECT_EQ(proxy.address, c.proxy.address);
    EXPECT_EQ(proxy.has_login, c.proxy.has_login);
    EXPECT_EQ(proxy.user, c.proxy.user);
    EXPECT_EQ(proxy.password, c.proxy.password);
  }
}

// Messages are compared whole, so a password left in one would fail the test. It is masked even
// where the port, host or escape is bad; u%@p has no colon, hence no password, and is quoted as it
// stands.
TEST(ProxyFor, FailsOnWhatIsNoHttpProxyWithoutNamingItsPassword) {
  const std::pair<const char*, const char*> cases[] = {
      {"socks5://p:1080", "unsupported proxy scheme \"socks5\""},
      {"https://p:443", "unsupported proxy scheme \"https\""},
      {"http://p:x", "invalid proxy address \"http://p:x\": invalid port \":x\" after host"},
      {"http://", "invalid proxy address \"http://\": no Host in request URL"},
      {"http://u:secret@p:x",
       "invalid proxy address \"http://u:***@p:x\": invalid port \":x\" after host"},
      {"u:secret@p:x", "invalid proxy address \"u:***@p:x\": invalid port \":x\" after host"},
      {"http://u:secret@",
       "invalid proxy address \"http://u:***@\": no Host in request URL"},
      {"http://u:sec%zzret@p",
       "invalid proxy address \"http://u:***@p\": invalid percent-escape in user information"},
      {"http://u:secret%4@p",
       "invalid proxy address \"http://u:***@p\": invalid percent-escape in user information"},
      {"http://u%@p",
       "invalid proxy address \"http://u%@p\": invalid percent-escape in user information"},
  };
  for (const auto& [value, cause] : cases) {
    Error error;
    Proxy proxy = ChooseProxy({{{"HTTP_PROXY", value}}, "http://h/", ""}, error);
    // On failure the proxy must equal a default one, so ProxyFor has to clear the "unset" values
    // before it returns its error.
    EXPECT_TRUE(proxy == Proxy()) << value;
    EXPECT_EQ(error.Message(), cause);
  }
}

}  // namespace
}  // namespace platform::http
