#include "platform/url_components.h"

#include <gtest/gtest.h>

namespace tavrel::platform {
namespace {

TEST(URLComponents, LenientReadingSplitsWithoutResolving) {
  auto u = URLComponents::parse("https://user@gw.example:8443/api/v%201/?x=1&y#frag",
                                URLReading::lenient);
  ASSERT_TRUE(u);
  EXPECT_EQ(u->scheme(), "https");
  EXPECT_EQ(u->host(), "gw.example");
  EXPECT_EQ(u->path(), "/api/v 1/");
  EXPECT_EQ(u->percentEncodedQuery(), "x=1&y");
  EXPECT_EQ(u->string(), "https://user@gw.example:8443/api/v%201/?x=1&y#frag");

  u->setPath("/a b/%/ü?#");
  u->setQueryItems({{"after", "c&d=e+f g"}, {"flag", std::nullopt}});
  EXPECT_EQ(
      u->string(),
      "https://user@gw.example:8443/a%20b/%25/%C3%BC%3F%23?after=c%26d%3De%2Bf%20g&flag#frag");
  u->setQueryItems({});
  EXPECT_EQ(u->percentEncodedQuery(), std::nullopt);
}

TEST(URLComponents, LenientReadingRefusesWhatIsNotAURL) {
  for (const char* bad :
       {"https://gw example", "https://gw/%zz", "https://gw/%4", "1http://gw", "https://gw:80x/",
        "https://[::1/", "https://gw/\x01", "https://gw/ü", "https://gw/a\"b", "://gw"})
    EXPECT_FALSE(URLComponents::parse(bad, URLReading::lenient)) << bad;
  EXPECT_TRUE(URLComponents::parse("https://gw/ü", URLReading::lenientNonASCII));
  // A relative reference has no scheme and no host.
  auto relative = URLComponents::parse("gw.example/v1", URLReading::lenient);
  ASSERT_TRUE(relative);
  EXPECT_FALSE(relative->scheme());
  EXPECT_FALSE(relative->host());
  // A colon in a relative path's first segment would read as a scheme: no URL.
  auto colon = URLComponents::parse("%3a", URLReading::lenient);
  ASSERT_TRUE(colon);
  colon->setPath(colon->path() + "/v1");
  EXPECT_FALSE(colon->string());
}

TEST(URLComponents, LoopbackHosts) {
  struct Case {
    const char* url;
    bool loopback;
  };
  const Case cases[] = {
      {"http://127.0.0.1:8080/", true},     {"http://127.255.3.4/", true},
      {"http://LOCALHOST/", true},          {"http://[::1]:9/", true},
      {"http://128.0.0.1/", false},         {"http://127.0.0.1.evil.example/", false},
      {"http://localhost.example/", false}, {"http://10.0.0.1/", false},
      {"http://127.0.0.256/", false},       {"file:///tmp/x", false},
  };
  for (const auto& c : cases) {
    auto u = URLComponents::parse(c.url, URLReading::lenient);
    ASSERT_TRUE(u) << c.url;
    EXPECT_EQ(u->hasLoopbackHost(), c.loopback) << c.url;
  }
}

TEST(URLComponents, StrictReadingParsesAndWritesBack) {
  auto u = URLComponents::parse("https://bob:pw@Example.com:8443/a%20b/c?x=1&y&z=%C3%A9#frag",
                                URLReading::strict);
  ASSERT_TRUE(u);
  EXPECT_EQ(u->scheme(), "https");
  EXPECT_EQ(u->percentEncodedUser(), "bob:pw");
  EXPECT_EQ(u->host(), "Example.com");
  EXPECT_EQ(u->port(), "8443");
  EXPECT_EQ(u->path(), "/a b/c");
  EXPECT_EQ(u->fragment(), "frag");
  auto items = u->queryItems();
  ASSERT_TRUE(items);
  EXPECT_EQ(*items,
            (std::vector<URLQueryItem>{{"x", "1"}, {"y", std::nullopt}, {"z", "\xC3\xA9"}}));
  EXPECT_EQ(u->string(), "https://bob:pw@Example.com:8443/a%20b/c?x=1&y&z=%C3%A9#frag");

  // Items written back as they were read, one of them left out.
  auto written = u->percentEncodedQueryItems();
  ASSERT_TRUE(written);
  EXPECT_EQ((*written)[2], (URLQueryItem{"z", "%C3%A9"}));
  written->erase(written->begin());
  u->setPercentEncodedQueryItems(*written);
  u->removeFragment();
  EXPECT_EQ(u->string(), "https://bob:pw@Example.com:8443/a%20b/c?y&z=%C3%A9");
  u->setPercentEncodedQueryItems({});
  EXPECT_EQ(u->string(), "https://bob:pw@Example.com:8443/a%20b/c");

  auto ipv6 = URLComponents::parse("http://[::1]:80/x", URLReading::strict);
  ASSERT_TRUE(ipv6);
  EXPECT_EQ(ipv6->host(), "[::1]");
  EXPECT_EQ(ipv6->port(), "80");
  EXPECT_EQ(ipv6->percentEncodedUser(), std::nullopt);
  auto relative = URLComponents::parse("a/b?c", URLReading::strict);
  ASSERT_TRUE(relative);
  EXPECT_FALSE(relative->scheme());
  EXPECT_FALSE(relative->host());
  EXPECT_FALSE(relative->port());
}

TEST(URLComponents, StrictReadingRefusesWhatBreaksAComponentsGrammar) {
  for (const char* bad :
       {"https://exa mple.com/", "https://x.com/a b", "https://x.com/%zz", "https://x.com/?q=<b>",
        "https://x.com/#a#b", "1http://x.com", "http://x.com:8a/", "http://[::1/",
        "https://x.com/\xC3\xA9", "https://a@b@c/", "https://x.com/a[b]", "http://[zz]/"}) {
    EXPECT_FALSE(URLComponents::parse(bad, URLReading::strict)) << bad;
  }
  // The lenient reading takes what is made of URL characters.
  for (const char* lenient : {"https://x.com/#a#b", "https://a@b@c/", "https://x.com/a[b]"}) {
    EXPECT_TRUE(URLComponents::parse(lenient, URLReading::lenient)) << lenient;
  }
}

// The readings decode alike where escapes make UTF-8; elsewhere the strict reading keeps the
// written text and the lenient one gives the bytes.
TEST(URLComponents, DecodingByReading) {
  const char* url = "http://h%C3%A9%FF/p%20%FF?n%FF=v";
  auto strict = URLComponents::parse(url, URLReading::strict);
  auto lenient = URLComponents::parse(url, URLReading::lenient);
  ASSERT_TRUE(strict && lenient);
  EXPECT_EQ(strict->host(), "h%C3%A9%FF");
  EXPECT_EQ(lenient->host(), "h\xC3\xA9\xFF");
  EXPECT_EQ(strict->path(), "/p%20%FF");
  EXPECT_EQ(lenient->path(), "/p \xFF");
  EXPECT_EQ(strict->queryItems()->front().name, "n%FF");
  EXPECT_EQ(lenient->queryItems()->front().name, "n\xFF");
  auto plain = URLComponents::parse("http://h/%C3%A9", URLReading::strict);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->path(), "/\xC3\xA9");
}

TEST(URLComponents, PercentCoding) {
  EXPECT_EQ(percentEncode("a b/é~", kURLUnreservedPunctuation), "a%20b%2F%C3%A9~");
  EXPECT_EQ(percentEncode("a b/c", kURLPathPunctuation), "a%20b/c");
  EXPECT_EQ(percentDecode("a%20b%zz%4"), "a b%zz%4");
  EXPECT_EQ(percentDecodedUTF8("a%20b%C3%A9"), "a b\xC3\xA9");
  EXPECT_EQ(percentDecodedUTF8("a%zz"), std::nullopt);
  EXPECT_EQ(percentDecodedUTF8("%FF"), std::nullopt);
}

}  // namespace
}  // namespace tavrel::platform
