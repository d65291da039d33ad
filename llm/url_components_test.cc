#include "llm/url_components.h"

#include <gtest/gtest.h>

namespace tavrel::llm {
namespace {

TEST(URLComponents, SplitsWithoutResolving) {
  auto u = URLComponents::parse("https://user@gw.example:8443/api/v%201/?x=1&y#frag");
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

TEST(URLComponents, RefusesWhatIsNotAURL) {
  for (const char* bad :
       {"https://gw example", "https://gw/%zz", "https://gw/%4", "1http://gw", "https://gw:80x/",
        "https://[::1/", "https://gw/\x01", "https://gw/ü", "https://gw/a\"b", "://gw"})
    EXPECT_FALSE(URLComponents::parse(bad)) << bad;
  EXPECT_TRUE(URLComponents::parse("https://gw/ü", /*allowNonASCII=*/true));
  // A relative reference has no scheme and no host.
  auto relative = URLComponents::parse("gw.example/v1");
  ASSERT_TRUE(relative);
  EXPECT_FALSE(relative->scheme());
  EXPECT_FALSE(relative->host());
  // A colon in a relative path's first segment would read as a scheme: no URL.
  auto colon = URLComponents::parse("%3a");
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
    auto u = URLComponents::parse(c.url);
    ASSERT_TRUE(u) << c.url;
    EXPECT_EQ(u->hasLoopbackHost(), c.loopback) << c.url;
  }
}

}  // namespace
}  // namespace tavrel::llm
