#include "engine-core/url_parse.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace tavrel::engine {
namespace {

std::string errorOfUrlParse(const std::function<void()>& f) {
  try {
    f();
  } catch (const PyURLError& e) {
    return e.message();
  }
  return "(no error)";
}

PySplitResult splitUrlParse(const char* url) { return PyURL::urlsplit(PyStr(url)); }

TEST(PyURL, SplitsAsPython) {
  struct Case {
    const char* url;
    PySplitResult want;
  } cases[] = {
      {"AB://HostA:8080/a?b=1#c", {"ab", "HostA:8080", "/a", "b=1", "c"}},
      {" \x01 http://h/p \t", {"http", "h", "/p ", "", ""}},
      {"ht\ttp://h\n/p", {"http", "h", "/p", "", ""}},
      {"path:rest", {"path", "", "rest", "", ""}},
      {"1a:rest", {"", "", "1a:rest", "", ""}},
      {"//host/p", {"", "host", "/p", "", ""}},
      {"//h?q#f?g", {"", "h", "", "q", "f?g"}},
      {"//h#f", {"", "h", "", "", "f"}},
      {"x/a#b?c", {"", "", "x/a", "", "b?c"}},
  };
  for (const Case& c : cases) EXPECT_EQ(splitUrlParse(c.url), c.want) << c.url;
  std::unordered_set<PySplitResult> seen{splitUrlParse("//h/p"), splitUrlParse("//h/p"),
                                         splitUrlParse("//h/q")};
  EXPECT_EQ(seen.size(), 2u);
  EXPECT_EQ(PyURL::urlsplit(PyStr("//h/p#f"), PyStr(" Zz\t"), false),
            (PySplitResult{"Zz", "h", "/p#f", "", ""}));
  EXPECT_EQ(PyURL::urlsplit(PyStr("p"), PyStr("\x02https ")).scheme, PyStr("https"));
}

TEST(PyURL, HostInformation) {
  PySplitResult r = splitUrlParse("AB://HostA:8080/a?b=1#c");
  EXPECT_EQ(r.hostname(), PyStr("hosta"));
  EXPECT_EQ(r.port(), 8080);
  EXPECT_EQ(splitUrlParse("//[::1]:80/").hostname(), PyStr("::1"));
  EXPECT_EQ(splitUrlParse("//[::1]:80/").port(), 80);
  EXPECT_EQ(splitUrlParse("//[FE80::1%EtH0]/").hostname(), PyStr("fe80::1%EtH0"));
  EXPECT_EQ(splitUrlParse("//u:p:q@H@X:1/").hostname(), PyStr("x"));
  EXPECT_EQ(splitUrlParse("//u:p:q@H@X:1/").username(), PyStr("u"));
  EXPECT_EQ(splitUrlParse("//u:p:q@H@X:1/").password(), PyStr("p:q@H"));
  EXPECT_EQ(splitUrlParse("//u@h/").password(), std::nullopt);
  EXPECT_EQ(splitUrlParse("//h/").username(), std::nullopt);
  EXPECT_EQ(splitUrlParse("///p").hostname(), std::nullopt);
  EXPECT_EQ(splitUrlParse("//\u0130X/").hostname(), PyStr("i\u0307x"));  // Python's full lower()

  struct Port {
    const char* url;
    std::optional<int64_t> port;
    const char* error;
  } ports[] = {
      {"//h:0", 0, nullptr},
      {"//h:65535", 65535, nullptr},
      {"//h:0080", 80, nullptr},
      {"//h:", std::nullopt, nullptr},
      {"//h", std::nullopt, nullptr},
      {"//h:65536", {}, "Port out of range 0-65535"},
      {"//h:8a", {}, "Port could not be cast to integer value as '8a'"},
      {"//h:\u0663", {}, "Port could not be cast to integer value as '\u0663'"},
      {"//h:-1", {}, "Port could not be cast to integer value as '-1'"},
  };
  for (const Port& p : ports) {
    if (p.error) {
      EXPECT_EQ(errorOfUrlParse([&] { splitUrlParse(p.url).port(); }), p.error) << p.url;
    } else {
      EXPECT_EQ(splitUrlParse(p.url).port(), p.port) << p.url;
    }
  }
}

TEST(PyURL, BracketedHostsAndNFKC) {
  const char* ok[] = {"//[vA.1]/",           "//[::1]/", "//[1:2:3:4:5:6:7:8]/",
                      "//[::ffff:1.2.3.4]/", "//[1::]/", "//[::]/"};
  for (const char* url : ok) EXPECT_NO_THROW(splitUrlParse(url)) << url;
  struct Bad {
    const char* url;
    const char* error;
  } bad[] = {
      {"//[vz.fe]/", "IPvFuture address is invalid"},
      {"//[v1.]/", "IPvFuture address is invalid"},
      {"//[1.2.3.4]/", "An IPv4 address cannot be in brackets"},
      {"//[::1/", "Invalid IPv6 URL"},
      {"//::1]/", "Invalid IPv6 URL"},
      {"//[foo]/", "'foo' does not appear to be an IPv4 or IPv6 address"},
      {"//[1::2::3]/", "'1::2::3' does not appear to be an IPv4 or IPv6 address"},
      {"//[01.2.3.4]/", "'01.2.3.4' does not appear to be an IPv4 or IPv6 address"},
      {"//[1:2:3:4:5:6:7]/", "'1:2:3:4:5:6:7' does not appear to be an IPv4 or IPv6 address"},
      {"//[::1%]/", "'::1%' does not appear to be an IPv4 or IPv6 address"},
      {"//a\u2100b/", "netloc 'a\u2100b' contains invalid characters under NFKC normalization"},
  };
  for (const Bad& b : bad)
    EXPECT_EQ(errorOfUrlParse([&] { splitUrlParse(b.url); }), b.error) << b.url;
  EXPECT_NO_THROW(splitUrlParse("//caf\u00e9.example/"));
}

TEST(PyURL, Unsplit) {
  struct Case {
    PySplitResult parts;
    const char* want;
  } cases[] = {
      {{"ftp", "", "p", "", ""}, "ftp:///p"}, {{"", "", "//x", "", ""}, "////x"},
      {{"news", "", "x", "", ""}, "news:x"},  {{"ftp", "h", "", "q", "f"}, "ftp://h?q#f"},
      {{"", "h", "p", "", ""}, "//h/p"},      {{"http", "", "", "", ""}, "http://"},
  };
  for (const Case& c : cases) EXPECT_EQ(PyURL::urlunsplit(c.parts), PyStr(c.want)) << c.want;
  EXPECT_EQ(splitUrlParse("HTTP://h/a?b#c").geturl(), PyStr("http://h/a?b#c"));
}

TEST(PyURL, ParseQSL) {
  using P = PyQueryPairs;
  EXPECT_EQ(PyURL::parseQSL(PyStr("a=1&b=&c")), (P{{"a", "1"}}));
  EXPECT_EQ(PyURL::parseQSL(PyStr("a=1&b=&c"), true), (P{{"a", "1"}, {"b", ""}, {"c", ""}}));
  EXPECT_EQ(errorOfUrlParse([] { PyURL::parseQSL(PyStr("a=1&b=&c"), false, true); }),
            "bad query field: 'c'");
  EXPECT_EQ(errorOfUrlParse([] { PyURL::parseQSL(PyStr("a=1&&b=2"), false, true); }),
            "bad query field: ''");
  EXPECT_EQ(PyURL::parseQSL(PyStr("a=1+2%20x")), (P{{"a", "1 2 x"}}));
  EXPECT_EQ(PyURL::parseQSL(PyStr("a=b=c;d=%FF"), false, false, std::nullopt, PyStr(";")),
            (P{{"a", "b=c"}, {"d", "\uFFFD"}}));
  EXPECT_EQ(errorOfUrlParse([] { PyURL::parseQSL(PyStr("a=1&b=2"), false, false, 1); }),
            "Max number of fields exceeded");
  EXPECT_EQ(PyURL::parseQSL(PyStr(""), false, false, 0), P{});
  EXPECT_EQ(
      errorOfUrlParse([] { PyURL::parseQSL(PyStr("a"), false, false, std::nullopt, PyStr()); }),
      "Separator must be of type string or bytes.");
}

TEST(PyURL, QuoteAndUnquote) {
  EXPECT_EQ(PyURL::quote(PyStr("a b/\u00e9"), PyStr("/")), PyStr("a%20b/%C3%A9"));
  EXPECT_EQ(PyURL::quote(PyStr("a~b_c.d-e"), PyStr()), PyStr("a~b_c.d-e"));
  EXPECT_EQ(PyURL::quote(PyStr("\u00e9/"), PyStr("\u00e9")), PyStr("%C3%A9%2F"));
  EXPECT_EQ(PyURL::quotePlus(PyStr("a b&c"), PyStr()), PyStr("a+b%26c"));
  EXPECT_EQ(PyURL::urlencode({{"q", "a b"}, {"x", "\u00fc"}}), PyStr("q=a+b&x=%C3%BC"));
  EXPECT_EQ(PyURL::unquote(PyStr("%E2%82%AC%zz%")), PyStr("\u20ac%zz%"));
  EXPECT_EQ(PyURL::unquote(PyStr("%C3")), PyStr("\uFFFD"));
  EXPECT_EQ(PyURL::unquote(PyStr("\u00e9%41")), PyStr("\u00e9A"));
  EXPECT_EQ(PyURL::unquote(PyStr("%C3\u00e9%A9")), PyStr("\uFFFD\u00e9\uFFFD"));
  EXPECT_EQ(PyURL::unquote(PyStr("%4")), PyStr("%4"));
  EXPECT_EQ(PyURL::unquotePlus(PyStr("a+b")), PyStr("a b"));
}

}  // namespace
}  // namespace tavrel::engine
