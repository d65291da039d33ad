#include "memory/digest/followup_rules.h"

#include <gtest/gtest.h>

#include "memory/digest/digest_followups.h"

namespace tavrel::memory {
namespace {

store::SnapshotRecord window(int64_t id, std::string app, std::string text) {
  store::SnapshotRecord s;
  s.id = id;
  s.capturedAt = 1718022600000;  // Monday 2024-06-10 12:30 UTC
  s.lastSeenAt = s.capturedAt;
  s.appBundleID = std::move(app);
  s.text = std::move(text);
  return s;
}

TEST(FollowupRules, RefusesByTheFollowupAreasWireNames) {
  const FollowupRules rules{platform::ZoneCalendar("Europe/Berlin")};
  const store::SnapshotRecord mail =
      window(1, "com.apple.mail", "Mira: can you send the signed contract by Friday?");
  const store::SnapshotRecord terminal =
      window(2, "com.apple.Terminal", "TODO: send the signed contract by Friday");
  struct Case {
    const char* name;
    FollowupCandidate candidate;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"blank", {.text = " \n"}, "empty"},
      {"agent's own step", {.text = "Run the tests again", .owner = "agent"}, "agent_step"},
      {"developer tool window",
       {.text = "send the signed contract by Friday", .owner = "me", .snapshot = &terminal},
       "developer_tool"},
      {"not on the screen",
       {.text = "book the flights to Lisbon", .owner = "me", .snapshot = &mail},
       "unwitnessed"},
      {"seen in a conversation",
       {.text = "send the signed contract by Friday", .owner = "me", .snapshot = &mail},
       std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(rules.refusal(c.candidate), c.want) << c.name;
}

TEST(FollowupRules, ReadsDueDatesInItsZone) {
  const int64_t createdAt = 1718022600000;  // 14:30 in Berlin, 08:30 in New York
  const FollowupRules berlin{platform::ZoneCalendar("Europe/Berlin")};
  const FollowupRules newYork{platform::ZoneCalendar("America/New_York")};
  const std::optional<DueReading> inBerlin = berlin.due("send it tomorrow", createdAt);
  ASSERT_TRUE(inBerlin);
  EXPECT_EQ(inBerlin->precision, "day");
  EXPECT_EQ(inBerlin->span, "tomorrow");
  EXPECT_TRUE(inBerlin->isExplicit);
  // 23:59:59 of Tuesday 2024-06-11, local time.
  EXPECT_EQ(inBerlin->at, 1718143199000);
  EXPECT_EQ(newYork.due("send it tomorrow", createdAt)->at, 1718164799000);
  EXPECT_EQ(berlin.due("call at 5pm", createdAt)->precision, "minute");
  EXPECT_EQ(berlin.due("send it", createdAt), std::nullopt);
}

TEST(FollowupRules, WindowClassesAndPhrases) {
  const FollowupRules rules;
  EXPECT_EQ(rules.windowClass(window(1, "com.apple.mail", "x")), "conversation");
  EXPECT_EQ(rules.windowClass(window(1, "com.apple.iCal", "x")), "calendar");
  EXPECT_EQ(rules.windowDescription("conversation"), "a chat or email with other people");
  EXPECT_EQ(rules.windowDescription("no_such_class"), "no_such_class");
  EXPECT_TRUE(rules.containsPhrase("Due Friday, ok", "friday"));
  EXPECT_FALSE(rules.containsPhrase("Fridays are long", "friday"));
  EXPECT_FALSE(rules.containsPhrase("anything", ""));
}

// The digest's evidence rule and the admission's on-screen test are one rule.
TEST(FollowupRules, EvidenceAndWitnessAgree) {
  const std::string shown = "please send the signed contract back today";
  const std::vector<store::SnapshotRecord> one{window(7, "com.apple.mail", shown)};
  const std::string quotes[] = {
      "Please send the signed contract back today",     // whole, other case
      "please send the signed contract elsewhere now",  // through its first 24 characters
      "please send it",                                 // prefix of 14 characters: whole only
      "send the signed",
      "book the flights to Lisbon",
  };
  for (const std::string& quote : quotes) {
    EXPECT_EQ(DigestFollowups::evidence(quote, one).has_value(),
              DigestFollowups::shows(quote, one.front()))
        << quote;
  }
  EXPECT_TRUE(DigestFollowups::shows(quotes[1], one.front()));
  EXPECT_FALSE(DigestFollowups::shows("please send the contract", one.front()));
}

}  // namespace
}  // namespace tavrel::memory
