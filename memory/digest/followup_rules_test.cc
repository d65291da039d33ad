#include "memory/digest/followup_rules.h"

#include <gtest/gtest.h>

namespace tavrel::memory {
namespace {

TEST(FollowupRules, LastSentenceEndCountsCharactersFrom40) {
  BasicFollowupRules rules;
  const std::string forty(40, 'a');
  struct Case {
    std::string text;
    std::optional<size_t> want;
  };
  const Case cases[] = {
      {"Short. Text.", std::nullopt},                 // ends before character 40
      {forty + ". more", 41},                         // "." at character 40
      {forty + "x. y! z", 45},                        // the last one wins
      {forty + ".5 and so", std::nullopt},            // not followed by a blank or the end
      {forty + "?", 41},                              // at the very end
      {forty + "\u2026\nnext", 43},                   // "…" before a line feed: 3 bytes
      {"\u00e9" + std::string(39, 'b') + ". x", 42},  // characters, not bytes
  };
  for (const Case& c : cases) EXPECT_EQ(rules.lastSentenceEnd(c.text), c.want) << c.text;
}

TEST(FollowupRules, BasicRules) {
  BasicFollowupRules rules;
  EXPECT_TRUE(rules.containsPhrase("Due Friday, ok", "friday"));
  EXPECT_FALSE(rules.containsPhrase("Fridays are long", "friday"));
  EXPECT_FALSE(rules.containsPhrase("anything", ""));
  EXPECT_EQ(rules.refusal({.text = " \n"}), "empty");
  EXPECT_EQ(rules.refusal({.text = "call Mira"}), std::nullopt);
  EXPECT_EQ(rules.windowDescription("conversation"), "a chat or email with other people");
}

}  // namespace
}  // namespace tavrel::memory
