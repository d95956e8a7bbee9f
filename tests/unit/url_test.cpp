#include "platform/http/url.h"

#include <gtest/gtest.h>

namespace platform::http {
namespace {

TEST(ParseUrl, TakesApartWhatTheRequestNeeds) {
  struct Case {
    const char* text;
    const char* scheme;
    const char* host;
    uint16_t port;
    const char* target;
  };
  const Case cases[] = {
      {"http://h/x", "http", "h", 80, "/x"},
      {"HTTPS://Host.Example:8443", "https", "Host.Example", 8443, "/"},
      {"http://h:/p?q=1#part", "http", "h", 80, "/p?q=1"},
      {"http://h?x", "http", "h", 80, "/?x"},
      {"http://h/p?", "http", "h", 80, "/p?"},
      {"http://[::1]:8080/a", "http", "::1", 8080, "/a"},
      {"https://[fe80::1]/", "https", "fe80::1", 443, "/"},
      {"http://h/a b/\xC3\xBC?x=\xC3\xA4 y", "http", "h", 80, "/a%20b/%C3%BC?x=%C3%A4%20y"},
      {"http://h/%41%2F{x}|\"", "http", "h", 80, "/%41%2F%7Bx%7D%7C%22"},
      {"http://h:65535/", "http", "h", 65535, "/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Url url;
    ASSERT_FALSE(ParseUrl(c.text, url)) << ParseUrl(c.text, url).Message();
    EXPECT_EQ(url.scheme, c.scheme);
    EXPECT_EQ(url.host, c.host);
    EXPECT_EQ(url.port, c.port);
    EXPECT_EQ(url.target, c.target);
  }
}

TEST(ParseUrl, NamesTheCauseOfAFailure) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "unsupported protocol scheme \"\""},
      {"ftp://h/x", "unsupported protocol scheme \"ftp\""},
      {"h/x", "unsupported protocol scheme \"\""},
      {"localhost:8080/x", "unsupported protocol scheme \"localhost\""},
      {"file:///C:/x", "unsupported protocol scheme \"file\""},
      {"http:/x", "no Host in request URL"},
      {"http:///x", "no Host in request URL"},
      {"http://:80/x", "no Host in request URL"},
      {"http://h:99999/", "invalid port \":99999\" after host"},
      {"http://h:8x/", "invalid port \":8x\" after host"},
      {"http://[::1]x/", "invalid port \"x\" after host"},
      {"http://[::1/", "missing ']' in host"},
      {"http://a b/", "invalid character \" \" in host name"},
  };
  for (const auto& [text, cause] : cases) {
    SCOPED_TRACE(text);
    Url url;
    EXPECT_EQ(ParseUrl(text, url).Message(), cause);
  }
}

TEST(ParseUrl, KeepsUserInformationAsWritten) {
  const std::pair<const char*, const char*> cases[] = {
      {"http://user:se%40cret@h:81/x", "user:se%40cret"},
      {"http://a@b:c@h:81/x", "a@b:c"},
      {"http://@h:81/x", ""},
  };
  for (const auto& [text, userinfo] : cases) {
    SCOPED_TRACE(text);
    Url url;
    ASSERT_FALSE(ParseUrl(text, url));
    EXPECT_TRUE(url.has_userinfo);
    EXPECT_EQ(url.userinfo, userinfo);
    EXPECT_EQ(url.host, "h");
    EXPECT_EQ(url.port, 81);
    EXPECT_EQ(url.target, "/x");
  }
  Url url;
  ASSERT_FALSE(ParseUrl("http://h/a@b", url));
  EXPECT_FALSE(url.has_userinfo);
}

TEST(Redacted, WritesThePasswordAsStars) {
  const std::pair<const char*, const char*> cases[] = {
      {"http://user:s3cret@host/p?q=a:b@c", "http://user:***@host/p?q=a:b@c"},
      {"https://user:s3cret@host:8443", "https://user:***@host:8443"},
      {"http://user:@host/", "http://user:***@host/"},
      {"http://:s3cret@host/", "http://:***@host/"},
      {"http://user:s3:cr@et@host/", "http://user:***@host/"},
      {"http://user:s3cret@[::1]:80/", "http://user:***@[::1]:80/"},
      {"http://user:s3 cr\"et@host/", "http://user:***@host/"},
      {"user:s3cret@proxy:3128", "user:***@proxy:3128"},
      {"http://user@host/", "http://user@host/"},
      {"http://user@[::1]:80/", "http://user@[::1]:80/"},
      {"http://host:80/a:b@c", "http://host:80/a:b@c"},
      {"http://host:80#a:b@c", "http://host:80#a:b@c"},
      {"", ""},
  };
  for (const auto& [url, redacted] : cases) EXPECT_EQ(Redacted(url), redacted) << url;
}

TEST(RedactedUrls, WritesThePasswordOfEveryUrlInATextAsStars) {
  const std::pair<const char*, const char*> cases[] = {
      {"last read: '\"http://u:s3cret@h/x", "last read: '\"http://u:***@h/x"},
      {"http://u:s3cret@h or https://v:s3cret@g:1?q", "http://u:***@h or https://v:***@g:1?q"},
      {"a:b@c and http://h/a:b@c", "a:b@c and http://h/a:b@c"},
      {"no URL: user:s3cret@host", "no URL: user:s3cret@host"},
  };
  for (const auto& [text, redacted] : cases) EXPECT_EQ(RedactedUrls(text), redacted) << text;
}

TEST(PercentDecode, UndoesEscapesAndRefusesBrokenOnes) {
  std::string decoded;
  EXPECT_TRUE(PercentDecode("a%20b%2fc%2F%25+%C3%bc", decoded));
  EXPECT_EQ(decoded, "a b/c/%+\xC3\xBC");
  EXPECT_TRUE(PercentDecode("%00", decoded));
  EXPECT_EQ(decoded, std::string(1, '\0'));
  for (const char* broken : {"%", "%4", "a%g0", "%0g", "%%41"}) {
    EXPECT_FALSE(PercentDecode(broken, decoded)) << broken;
  }
}

// RFC 3986, section 5.4, and a base without a path.
TEST(ResolveReference, FollowsTheRfcExamples) {
  const char* base = "http://a/b/c/d;p?q";
  const std::pair<const char*, const char*> cases[] = {
      {"g:h", "g:h"},
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g", "http://g"},
      {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q#s"},
      {"g#s", "http://a/b/c/g#s"},
      {";x", "http://a/b/c/;x"},
      {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},
      {"./", "http://a/b/c/"},
      {"..", "http://a/b/"},
      {"../", "http://a/b/"},
      {"../g", "http://a/b/g"},
      {"../..", "http://a/"},
      {"../../", "http://a/"},
      {"../../g", "http://a/g"},
      {"../../../g", "http://a/g"},
      {"../../../../g", "http://a/g"},
      {"/./g", "http://a/g"},
      {"/../g", "http://a/g"},
      {"g.", "http://a/b/c/g."},
      {".g", "http://a/b/c/.g"},
      {"g..", "http://a/b/c/g.."},
      {"..g", "http://a/b/c/..g"},
      {"./../g", "http://a/b/g"},
      {"./g/.", "http://a/b/c/g/"},
      {"g/./h", "http://a/b/c/g/h"},
      {"g/../h", "http://a/b/c/h"},
      {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
      {"g;x=1/../y", "http://a/b/c/y"},
      {"https://other:8443/p", "https://other:8443/p"},
  };
  for (const auto& [reference, expected] : cases) {
    EXPECT_EQ(ResolveReference(base, reference), expected) << reference;
  }
  EXPECT_EQ(ResolveReference("http://h", "x"), "http://h/x");
  EXPECT_EQ(ResolveReference("http://h:8080/redirect/3", "2"), "http://h:8080/redirect/2");
}

}  // namespace
}  // namespace platform::http
