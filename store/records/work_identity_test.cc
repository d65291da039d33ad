// Work identity's pure rules: the title key, screen keys, tokens and their score, the
// same-words key and the same-party test.
#include "store/records/work_identity.h"

#include <gtest/gtest.h>

namespace tavrel::store {
namespace {

using namespace WorkIdentity;

TEST(WorkIdentity, NormalizedTitlesAndScreenKeys) {
  struct Case {
    const char* title;
    const char* normalized;
  } cases[] = {
      {"  \uFF32\uFF45\uFF56\uFF49\uFF45\uFF57  caf\u00E9\u2014notes!! ", "review cafe notes"},
      {"---", ""},
      {"", ""},
      {"a.b", "a b"},
      {"Fix the Login page!", "fix the login page"},
      {"\u0417\u0432\u043E\u043D\u043E\u043A\n\u041C\u0430\u0448\u0435",
       "\u0437\u0432\u043E\u043D\u043E\u043A \u043C\u0430\u0448\u0435"},
      {"v2.1 \u2014 release", "v2 1 release"},
  };
  for (const Case& c : cases) EXPECT_EQ(normalizedTitle(c.title), c.normalized) << c.title;
  EXPECT_EQ(screenKey("linear", "Fix the Login page!"), "screen:linear:fix the login page");
  EXPECT_EQ(screenKey("todoist", ""), "screen:todoist:");
  EXPECT_EQ(screenKey("Things 3", "A"), "screen:Things 3:a");
}

TEST(WorkIdentity, TitleScores) {
  struct Case {
    const char* a;
    const char* b;
    std::optional<double> score;
  } cases[] = {
      {"send contract invoice", "send contract report", std::nullopt},  // 2 of 4 = 0.5
      {"send signed contract", "Send signed contract today", 0.75},     // 3 of 4
      {"send signed contract", "SEND signed contract", 1.0},
      {"to do it by me", "to do it by me", std::nullopt},  // no long tokens
      {"send report", "send report", 1.0},                 // two shared
      {"send", "send", std::nullopt},                      // one shared
  };
  for (const Case& c : cases) {
    EXPECT_EQ(titleScore(tokens(c.a), tokens(c.b)), c.score) << c.a << " / " << c.b;
  }
  EXPECT_EQ(tokens("Do it: send the Q3 report"), (std::set<std::string>{"send", "the", "report"}));
}

TEST(WorkIdentity, SameWordsKeysAndReads) {
  EXPECT_EQ(sameWordsKey("Send the signed contract"), "send the signed contract");
  EXPECT_EQ(sameWordsKey("SEND the signed, contract!"), "send the signed contract");
  EXPECT_EQ(sameWordsKey("Send it to Bo"), std::nullopt);  // one long word
  EXPECT_EQ(sameWordsKey("Call mum now"), "call mum now");
  EXPECT_TRUE(reads("followup:send x"));
  EXPECT_TRUE(reads("mail:acct:1"));
  EXPECT_FALSE(reads("manual:send x"));
  EXPECT_FALSE(reads("Followup:x"));
}

TEST(WorkIdentity, SameParty) {
  const int64_t t = 1'000'000'000;
  struct Case {
    Reading first;
    Reading second;
    bool same;
  } cases[] = {
      {{7, "a", t}, {7, "b", t + 10 * windowMs}, true},  // counterparts decide alone
      {{7, "a", t}, {8, "a", t}, false},
      {{std::nullopt, "a", t}, {std::nullopt, "a", t + windowMs}, true},
      {{std::nullopt, "a", t + windowMs + 1}, {std::nullopt, "a", t}, false},
      {{std::nullopt, "", t}, {std::nullopt, "", t}, false},
      {{std::nullopt, std::nullopt, t}, {std::nullopt, std::nullopt, t}, false},
      {{7, "a", t}, {std::nullopt, "a", t}, true},  // one counterpart: the app decides
      {{std::nullopt, "a", t}, {std::nullopt, "b", t}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(sameParty(c.first, c.second), c.same);
}

}  // namespace
}  // namespace tavrel::store
