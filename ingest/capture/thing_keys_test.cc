#include "ingest/capture/thing_keys.h"

#include <gtest/gtest.h>

#include "engine-core/core_errors.h"

namespace tavrel::ingest {
namespace {

using engine::MaskedText;
using engine::PyStr;

TEST(ThingKeysTest, CanonicalURLs) {
  struct Case {
    const char* url;
    const char* canonical;
  };
  for (const Case& c : std::vector<Case>{
           {"https://WWW.Example.COM:443//a//b/?utm_source=x&b=2&a=1#top",
            "example.com/a/b?a=1&b=2"},
           {"https://e.com/#/inbox/1", "e.com/#/inbox/1"},
           {"https://e.com/x#!bang", "e.com/x#!bang"},
           {"https://e.com", "e.com/"},
           {"https://e.com:80/", "e.com:80/"},
           {"http://e.com:443/", "e.com:443/"},
           {"https://e.com/?q=&flag&x=1", "e.com/?x=1"},
           {"https://e.com/search?q=", "e.com/search"},
           {"https://e.com/?UTM_Campaign=1&refx=2&utmx=3", "e.com/?refx=2&utmx=3"},
       }) {
    EXPECT_EQ(KeysImpl::canonicalURL(PyStr(c.url)), PyStr(c.canonical)) << c.url;
  }
  try {
    KeysImpl::canonicalURL(PyStr("https://e.com:99999/"));
    FAIL();
  } catch (const engine::PyURLError& e) {
    EXPECT_EQ(e.message(), "Port out of range 0-65535");
  }
}

TEST(ThingKeysTest, HostsBasesAndSearches) {
  EXPECT_TRUE(KeysImpl::isWeb(PyStr("HTTPS://e.com")));
  EXPECT_FALSE(KeysImpl::isWeb(PyStr("ftp://e.com")));
  EXPECT_FALSE(KeysImpl::isWeb(PyStr("e.com/x")));
  EXPECT_FALSE(KeysImpl::isWeb(PyStr("https://e.com:70000/")));
  EXPECT_FALSE(KeysImpl::isWeb(std::nullopt));
  EXPECT_EQ(KeysImpl::keyHost(PyStr("Site.com:8/p?q")), PyStr("Site.com"));
  EXPECT_EQ(KeysImpl::keyHost(PyStr(":8/p")), std::nullopt);
  EXPECT_EQ(KeysImpl::keyBase(PyStr("a.com/b//?x#y")), PyStr("a.com/b"));
  EXPECT_EQ(KeysImpl::urlBase(PyStr("https://www.E.com?x=1")), PyStr("e.com/"));
  EXPECT_EQ(KeysImpl::searchQuery(PyStr("https://e.com/?Q=%20two+words%20")), PyStr("two words"));
  const std::string longValue(300, 'x');
  EXPECT_EQ(KeysImpl::searchQuery(PyStr("https://e.com/?q=" + longValue + "&text=later")),
            PyStr("later"));
  EXPECT_EQ(KeysImpl::searchQuery(PyStr("https://e.com/?q=+")), std::nullopt);
}

TEST(ThingKeysTest, ThingRulesInOrder) {
  auto m = [](const char* s) { return std::optional<MaskedText>(MaskedText::alreadyMasked(s)); };
  struct Case {
    const char* name;
    ThingFields fields;
    const char* key;
    const char* kind;
    std::optional<MaskedText> title, place, host;
  };
  const std::vector<Case> cases = {
      {"exclusion wins over a URL key",
       {m("com.x"), m("X"), m("T"), {}, {}, m("k.com/a"), {}, m("1")},
       "excluded:com.x",
       "excluded",
       m("X"),
       m("excluded"),
       {}},
      {"URL key with sub-key; host from the key",
       {m("com.b"), {}, m("Inbox (3)"), m("https://other.org/"), {}, m("Site.com/p"), m("s1"), {}},
       "url:Site.com/p~s1",
       "page",
       m("Inbox"),
       m("Site.com"),
       m("Site.com")},
      {"URL key without host falls back to the bundle",
       {m("com.b"), {}, {}, {}, {}, m(":7/p"), {}, {}},
       "url::7/p",
       "page",
       m(""),
       m("com.b"),
       {}},
      {"web URL canonicalised",
       {m("com.b"), {}, m("Page"), m("https://www.Site.com/x/"), {}, {}, {}, {}},
       "url:site.com/x",
       "page",
       m("Page"),
       m("site.com"),
       m("site.com")},
      {"bad port falls through to the window",
       {m("com.b"), {}, m("Log"), m("https://e.com:99999/"), {}, {}, {}, {}},
       "win:com.b:log",
       "window",
       m("Log"),
       m("com.b"),
       {}},
      {"document",
       {m("com.d"), {}, m("Doc"), {}, m("/a/b.txt"), {}, {}, {}},
       "doc:/a/b.txt",
       "doc",
       m("Doc"),
       m("com.d"),
       {}},
      {"folder path is a window",
       {m("com.d"), {}, m("Doc"), {}, m("/a/"), {}, {}, {}},
       "win:com.d:doc",
       "window",
       m("Doc"),
       m("com.d"),
       {}},
      {"no bundle", {{}, {}, {}, {}, {}, {}, {}, {}}, "win:None:", "window", {}, {}, {}},
      {"empty bundle", {m(""), m(""), {}, {}, {}, {}, {}, {}}, "win::", "window", m(""), m(""), {}},
      {"app name as title",
       {m("com.t"), m("Term"), {}, {}, {}, {}, {}, {}},
       "win:com.t:",
       "window",
       m("Term"),
       m("com.t"),
       {}},
  };
  for (const Case& c : cases) {
    ThingIdentity t = KeysImpl::thingOf(c.fields);
    EXPECT_EQ(t.key.string(), c.key) << c.name;
    EXPECT_EQ(t.kind.string(), c.kind) << c.name;
    EXPECT_EQ(t.title, c.title) << c.name;
    EXPECT_EQ(t.place, c.place) << c.name;
    EXPECT_EQ(t.host, c.host) << c.name;
  }
}

}  // namespace
}  // namespace tavrel::ingest
