#include "privacy/url_redaction.h"

#include <gtest/gtest.h>

namespace tavrel::privacy {
namespace {

using OptUrlRedaction = std::optional<std::string>;

TEST(URLNormalization, Host) {
  EXPECT_EQ(URLNormalization::host(OptUrlRedaction("  HTTPS://WWW.Example.COM./path  ")),
            "www.example.com");
  EXPECT_EQ(URLNormalization::host(OptUrlRedaction("http://localhost:8080")), "localhost");
  EXPECT_EQ(URLNormalization::host(OptUrlRedaction("ftp://example.com/x")), std::nullopt);
  EXPECT_EQ(URLNormalization::host(OptUrlRedaction("example.com/x")), std::nullopt);
  EXPECT_EQ(URLNormalization::host(OptUrlRedaction("")), std::nullopt);
  EXPECT_EQ(URLNormalization::host(std::nullopt), std::nullopt);
  EXPECT_EQ(URLNormalization::host(OptUrlRedaction("https://.../")), std::nullopt);
  EXPECT_EQ(URLNormalizer::domain(OptUrlRedaction("https://www.github.com/x")), "github.com");
}

TEST(URLNormalization, Path) {
  EXPECT_EQ(URLNormalization::path(OptUrlRedaction("https://x.com/Account/2FA%20setup?x=1")),
            "/Account/2FA setup");
  EXPECT_EQ(URLNormalization::path(OptUrlRedaction("https://x.com")), "");
  EXPECT_EQ(URLNormalization::path(OptUrlRedaction("file:///tmp/a")), "/tmp/a");
  EXPECT_EQ(URLNormalization::path(OptUrlRedaction(" ")), std::nullopt);
  EXPECT_EQ(URLNormalization::path(OptUrlRedaction("not a url")), std::nullopt);
}

TEST(URLNormalization, StripTracking) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://x.com/p?a=1&utm_source=x&FBCLID=y#top", "https://x.com/p?a=1"},
      {"https://x.com/p?ref=z", "https://x.com/p"},
      {"https://x.com/p#", "https://x.com/p"},
      {"https://x.com/p?b=2&a=%41", "https://x.com/p?b=2&a=%41"},
      {"https://x.com/p?utm_medium=a&gclid=b&keep=%2F", "https://x.com/p?keep=%2F"},
      {"not a url at all", "not a url at all"},
      {"HTTPS://X.COM/A?Q=1", "HTTPS://X.COM/A?Q=1"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(URLNormalization::stripTracking(in), out) << in;
}

TEST(TextNormalization, Normalize) {
  const std::pair<std::string, std::string> cases[] = {
      {"  a \t b  \r\n\r\n\r\n c ", "a b\n\nc"},
      {"a\r\rb", "a\n\nb"},
      {"a\u200Bb", "ab"},
      {"a\u00A0b", "a b"},
      {"e\u0301", "\u00E9"},
      {"a\u2028b", "ab"},
      {"10:42\nmeeting", "meeting"},
      {"9:05 PM\njust now\n5 minutes ago\nan hour ago\nYesterday at 3:04 pm\nx", "x"},
      {"10:42 meeting", "10:42 meeting"},
      {"a\n\n10:42\n\nb", "a\n\nb"},
      {"\n\n a\n\n", "a"},
      {" \t \n ", ""},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(TextNormalization::normalize(in), out) << in;
}

TEST(URLRedaction, RedactOneURL) {
  auto r = URLRedaction::redact("https://x.com/cb?a=1&Token=abc&code=");
  EXPECT_EQ(r.url, "https://x.com/cb?a=1&Token=REDACTED&code=");
  EXPECT_EQ(r.kinds, std::set<MaskKind>{MaskKind::secret});
  auto again = URLRedaction::redact(r.url);
  EXPECT_EQ(again.url, r.url);
  EXPECT_TRUE(again.kinds.empty());

  EXPECT_EQ(URLRedaction::redact("https://bob:hunter2@db.example.com/x").url,
            "https://REDACTED@db.example.com/x");
  EXPECT_EQ(URLRedaction::redact("https://app.example/#access_token=eyJhbGciOi&x=1").url,
            "https://app.example/#access_token=REDACTED&x=1");
  EXPECT_EQ(URLRedaction::redact(
                "https://login.example/"
                "next?redirect=https%3A%2F%2Fapp.example%2Fcb%3Fcode%3Dxyz123%26state%3Dok")
                .url,
            "https://login.example/"
            "next?redirect=https%3A%2F%2Fapp.example%2Fcb%3Fcode%3DREDACTED%26state%3Dok");
  // A secret in the path is caught by the secret detectors.
  auto path = URLRedaction::redact("https://api.example/v1/ghp_" + std::string(36, 'z'));
  EXPECT_EQ(path.url, "https://api.example/v1/[SECRET]");
  EXPECT_EQ(URLNormalizer::redactSensitiveQuery("https://x.com/?q=cats"), "https://x.com/?q=cats");
}

// A placeholder that the secret detectors write can read as a request for a secret
// ("share ... [SECRET]"); the word on the next line is then taken in the same call, so that
// redacting the result again changes nothing.
TEST(URLRedaction, RedactingTwiceChangesNothing) {
  const std::string text =
      "share\x01"
      "code:G-04\n7";
  URLRedactionResult once = URLRedaction::redact(text);
  EXPECT_EQ(once.url,
            "share\x01"
            "code:[SECRET]\n[SECRET]");
  URLRedactionResult twice = URLRedaction::redact(once.url);
  EXPECT_EQ(twice.url, once.url);
  EXPECT_TRUE(twice.kinds.empty());
}

TEST(URLRedaction, RedactURLsInText) {
  EXPECT_EQ(URLRedaction::redactURLs("no links here").text, "no links here");
  auto end = URLRedaction::redactURLs("Open https://x.com/cb?token=abc.");
  EXPECT_EQ(end.text, "Open https://x.com/cb?token=REDACTED.");
  EXPECT_EQ(end.kinds, std::set<MaskKind>{MaskKind::secret});
  EXPECT_EQ(URLRedaction::redactURLs("see example.com/reset?password=pw1 now").text,
            "see example.com/reset?password=REDACTED now");
  EXPECT_EQ(URLRedaction::redactURLs("a https://a.io/?key=1 b http://b.io/x?sid=2 c").text,
            "a https://a.io/?key=REDACTED b http://b.io/x?sid=REDACTED c");
  // A schemeless match inside a URL with a scheme is not taken twice.
  EXPECT_EQ(URLRedaction::redactURLs("(https://x.com/a?auth=z)").text,
            "(https://x.com/a?auth=REDACTED)");
  auto none = URLRedaction::redactURLs("read docs.example.com/guide today");
  EXPECT_EQ(none.text, "read docs.example.com/guide today");
  EXPECT_TRUE(none.kinds.empty());
}

}  // namespace
}  // namespace tavrel::privacy
