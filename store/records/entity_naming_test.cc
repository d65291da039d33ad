#include "store/records/entity_naming.h"

#include <gtest/gtest.h>

#include "store/records/entity_json.h"

namespace tavrel::store {
namespace {

TEST(EntityNamingTest, NormalizeKeys) {
  struct Case {
    std::string name;
    std::string key;
  } cases[] = {
      {"  @@Dr. Mira-Lena O\u2019Neil's  ", "mira lena o neil"},
      {"Dr.", "dr"},  // only honorifics: they stay
      {"Sir Madam", "sir madam"},
      {"Café Zoë", "cafe zoe"},
      {"ＡＣＭＥ Ｃｏｒｐ", "acme corp"},  // full width
      {"#design", "design"},
      {"a#b", "a b"},  // only leading signs are stripped
      {"it's", "it"},
      {"'s", "s"},  // too short for the possessive rule
      {"Bob\u2019s", "bob"},
      {"James's's", "james s"},  // one suffix per word
      {"?!… —", ""},
      {"\n\t Ünïcödé\u00a0 Straße ", "unicode strasse"},
      {"\ufb01le 42", "file 42"},  // compatibility ligature
      {"Mr Smith Jr.", "smith jr"},
      {"Ⅻ Legion", "xii legion"},  // NFKC of the Roman numeral
      {"日本語 テキスト", "日本語 テキスト"},
      {"a\u0301b", "ab"},
  };
  for (const auto& c : cases) EXPECT_EQ(EntityNaming::normalize(c.name), c.key) << c.name;
}

TEST(EntityNamingTest, NormalizedAliasesPutTheCanonicalKeyFirstWithoutRepeats) {
  EXPECT_EQ(EntityNaming::normalizedAliases({"MIRA", "Mira K."}, "mira"),
            (std::vector<std::string>{"mira", "mira k"}));
  EXPECT_EQ(EntityNaming::normalizedAliases({"...", "Acme", "ACME"}, "!!"),
            std::vector<std::string>{"acme"});
  EXPECT_TRUE(EntityNaming::normalizedAliases({}, "").empty());
}

TEST(EntityNamingTest, TokensAreTheWordsOfTheKey) {
  EXPECT_EQ(EntityNaming::tokens("Dr. Mira-Lena O'Neil"),
            (std::vector<std::string>{"mira", "lena", "o", "neil"}));
  EXPECT_EQ(EntityNaming::tokens("?!"), std::vector<std::string>{});
}

TEST(EntityNamingTest, EmailAddresses) {
  struct Case {
    std::string text;
    bool email;
  } cases[] = {
      {"mira@example.org", true},
      {"  mira@mail.example.org\n", true},
      {"@example.org", false},       // nothing before "@"
      {"mira@.org", false},          // the last dot opens the domain
      {"mira@example.", false},      // the last dot closes it
      {"mira@example", false},       // no dot
      {"a@b@example.org", false},    // two "@"
      {"mira @example.org", false},  // white space
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(EntityNaming::isEmailAddress(c.text), c.email) << c.text;
}

TEST(EntityNamingTest, JunkNames) {
  struct Case {
    std::string name;
    bool junk;
  } cases[] = {
      {"AI", true},  // a key of two characters
      {"Bob", false},
      {"the user", true},
      {"Пользователь", true},
      {"readme", true},
      {"PR #42", true},
      {"ABC-123", true},
      {"#1234", true},
      {"docs/notes.txt", true},
      {"README.md", true},
      {"main.swift", true},
      {"gpt-4o", true},
      {"Claude 3.5 Sonnet", false},  // the model rule wants the version right after the name
      {"claude-3-opus", true},
      {"+1 (555) 010-2030", true},
      {"12:30", true},
      {"€ 1,200.50", true},
      {"https://example.org/path", false},  // a web address is not a path
      {"a/b", true},
      {"mira.k@example.org", false},  // an address is never junk
      {"Acme Corp", false},
      {"  Mira  ", false},
  };
  for (const auto& c : cases) EXPECT_EQ(EntityNaming::isJunk(c.name), c.junk) << c.name;
}

TEST(EntityJSONTest, StringsAndIDs) {
  EXPECT_EQ(EntityJSON::strings(std::nullopt), std::vector<std::string>{});
  EXPECT_EQ(EntityJSON::strings(""), std::vector<std::string>{});
  EXPECT_EQ(EntityJSON::strings("{\"a\":1}"), std::vector<std::string>{});
  EXPECT_EQ(EntityJSON::strings("[\"a\", 1]"), std::vector<std::string>{});
  EXPECT_EQ(EntityJSON::strings("[\"a\",\"b/c\"]"), (std::vector<std::string>{"a", "b/c"}));
  EXPECT_EQ(EntityJSON::ids("[3, \"4\"]"), std::vector<int64_t>{});
  EXPECT_EQ(EntityJSON::ids("[3,17]"), (std::vector<int64_t>{3, 17}));

  EXPECT_EQ(EntityJSON::encode(std::vector<std::string>{}), "[]");
  EXPECT_EQ(EntityJSON::encode(std::vector<std::string>{"a/b", "Zoë", "q\""}),
            "[\"a/b\",\"Zoë\",\"q\\\"\"]");
  EXPECT_EQ(EntityJSON::encode(std::vector<int64_t>{3, 17}), "[3,17]");
  EXPECT_EQ(EntityJSON::encode(std::vector<int64_t>{}), "[]");
}

}  // namespace
}  // namespace tavrel::store
