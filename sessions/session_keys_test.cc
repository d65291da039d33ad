#include "sessions/session_keys.h"

#include <gtest/gtest.h>

namespace tavrel::sessions {
namespace {

TEST(TitleIdentityTest, Normalize) {
  struct Case {
    const char* title;
    const char* identity;
  };
  const Case cases[] = {
      {"(12) Inbox - Slack", "inbox"},
      {"\u25CF untitled.txt \u2014 Visual Studio Code", "untitled.txt"},
      {"Report (3)", "report"},
      {"Foo - Bar", "foo - bar"},                     // "bar" is no app name
      {"Slack", "slack"},                             // nothing before a separator
      {"(2) \u2022 draft - google chrome", "draft"},  // badges and suffixes stack
      {"(1.5k) feed", "(1.5k) feed"},                 // "k" ends the scan without a closer
      {"*untitled", "untitled"},
      {"[1,204] feed", "feed"},
      {"(99+) mail", "mail"},
      {"(beta) app", "(beta) app"},
      {"inbox [3]", "inbox [3]"},          // only parentheses count at the end
      {"a - slack - b", "a - slack - b"},  // only the last " - " is considered
      {"Notes | Notion \u2014 Safari", "notes"},
      {"  Mixed\t\n  CASE   title  ", "mixed case title"},
      {"(\u0663) Arabic-Indic digit", "arabic-indic digit"},
      {"\u00BD (\u2460)", "\u00BD"},  // a fraction and a circled number are number characters
      {"", ""},
      {" \n\t ", ""},
      {"(3)", "(3)"},  // nothing would be left
      {"ÉCOLE", "école"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TitleIdentity::normalize(c.title), c.identity) << c.title;
  }
}

TEST(TitleIdentityTest, CanonicalEquivalenceInTables) {
  // A decomposed letter stays one character before the suffix; " · " separates too.
  EXPECT_EQ(TitleIdentity::normalize("Cafe\u0301 - Safari"), "cafe\u0301");
  EXPECT_EQ(TitleIdentity::normalize("draft \u00B7 Arc"), "draft");
  // A mark on the space after a separator joins it: no separator there.
  EXPECT_EQ(TitleIdentity::normalize("draft -\u0301 arc"), "draft -\u0301 arc");
}

TEST(URLIdentityTest, Normalize) {
  struct Case {
    const char* url;
    std::optional<std::string> identity;
  };
  const Case cases[] = {
      {"https://www.Example.com/a/b/?x=1#top", "example.com/a/b?x=1"},
      {"http://example.com/a/b", "example.com/a/b"},
      {"https://example.com/", "example.com"},
      {"https://example.com", "example.com"},
      {"https://example.com./Path/Case", "example.com/Path/Case"},
      {"https://user:pw@example.com:8443/x", "example.com/x"},
      {"https://example.com/x?utm_source=news&id=7", "example.com/x?id=7"},
      {"https://example.com/x?utm_source=news", "example.com/x"},
      {"https://example.com/a%20b", "example.com/a b"},
      {"  https://example.com/x  \n", "example.com/x"},
      {"ftp://Files.Example.com/Pub", "ftp://files.example.com/pub"},
      {"not a url", "not a url"},
      {"HTTPS://WWW.example.com//", "example.com"},
      {"https://www./x", "https://www./x"},
      {"", std::nullopt},
      {" \n ", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(URLIdentity::normalize(c.url), c.identity) << c.url;
  }
}

TEST(SessionKeyTest, NormalisedTitle) {
  struct Case {
    const char* title;
    const char* result;
  };
  const Case cases[] = {
      {"\u2819 fix flaky test \u2014 node", "fix flaky test"},
      {"notes \u2014 my project", "notes \u2014 my project"},  // the tail has a space
      {"\u2733 refactor parser", "refactor parser"},
      {"build \u25C2 make", "build"},
      {"a -- b \u2013 zsh", "a -- b"},               // " — " first, then " ◂ ", then " – "
      {"~/src \u2014 ", "~/src \u2014"},             // nothing after the separator
      {"\u2014 node", "\u2014 node"},                // nothing before it
      {"\u280B\u2819\u2839", "\u280B\u2819\u2839"},  // only spinners: as given
      {"  \u2807  ", "  \u2807  "},
      {"plain", "plain"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SessionKey::normalisedTitle(c.title), c.result) << c.title;
  }
  EXPECT_EQ(SessionKey::normalisedTitle("\u2819 x \u2014 node", std::string("com.apple.Safari")),
            "\u2819 x \u2014 node");
  EXPECT_EQ(SessionKey::normalisedTitle("\u2819 x \u2014 node", std::string("com.apple.Terminal")),
            "x");
  EXPECT_EQ(SessionKey::normalisedTitle("\u2819 x \u2014 node", std::nullopt), "x");
}

TEST(SessionKeyTest, IdleTitles) {
  struct Case {
    const char* title;
    bool idle;
  };
  const Case cases[] = {
      {"  ", true},          {"", true},       {"me@host", true},        {"me@host: ~/src", false},
      {"Claude Code", true}, {"-zsh", true},   {"\U0001F47B", true},     {"~/src/tavrel", true},
      {"/usr/local", true},  {"\tzsh ", true}, {"vim notes.txt", false}, {"zsh2", false},
  };
  for (const Case& c : cases) EXPECT_EQ(SessionKey::isIdleTitle(c.title), c.idle) << c.title;
}

TEST(IdentityKeyTest, Make) {
  EXPECT_EQ(IdentityKey::make("com.apple.TextEdit", std::nullopt, "notes.txt - TextEdit",
                              std::string("/Users/me/notes.txt")),
            "com.apple.TextEdit|/Users/me/notes.txt");
  // An empty document path falls through to the address, then to the title.
  EXPECT_EQ(IdentityKey::make("com.apple.Safari", std::string("https://www.example.com/"),
                              "Example", std::string("")),
            "com.apple.Safari|example.com");
  EXPECT_EQ(
      IdentityKey::make("com.apple.Safari", std::string(" "), "(2) Example - Safari", std::nullopt),
      "com.apple.Safari|example");
  EXPECT_EQ(IdentityKey::make("com.apple.finder", std::nullopt, std::nullopt, std::nullopt),
            "com.apple.finder|");
}

TEST(SessionKindTest, Classify) {
  using store::SessionKind::agent;
  using store::SessionKind::screen;
  struct Case {
    const char* app;
    std::optional<std::string> title;
    const char* text;
    store::SessionKind kind;
  };
  const Case cases[] = {
      {"com.openai.codex", std::nullopt, "anything", agent},
      {"app.tavrel.Tavrel.import.assistantMemory", std::nullopt, "memory", agent},
      {"com.apple.Safari", "\u2733 claude", "esc to interrupt", screen},  // not a terminal
      {"com.apple.Terminal", "\u2733 refactor", "", agent},
      {"com.apple.Terminal", "refactor \u280B", "", agent},
      {"com.apple.Terminal", "vim notes.txt", "plain text", screen},
      {"com.apple.Terminal", "Claude Code \u2014 node", "", agent},
      {"com.googlecode.iterm2", "running opencode", "", agent},
      {"com.apple.Terminal", "zsh", "\u23FA Reading file", agent},
      {"com.apple.Terminal", "zsh", "\u23FAReading", screen},     // marker needs the space
      {"com.apple.Terminal", "zsh", "ESC TO INTERRUPT", screen},  // case-sensitive
      {"com.apple.Terminal", std::nullopt, "OpenAI Codex v1", agent},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SessionKind::classify(c.app, c.title, c.text), c.kind)
        << c.app << " " << c.title.value_or("<none>") << " " << c.text;
  }
}

}  // namespace
}  // namespace tavrel::sessions
