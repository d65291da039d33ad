#include "memory/followups/followup_sentences.h"

#include <gtest/gtest.h>

#include <string>

namespace tavrel::memory {
namespace {

std::string repeated(char c, size_t n) { return std::string(n, c); }

TEST(FollowupSentences, ChatRowsAndTitles) {
  const auto row = FollowupAdmission::chatRow(
      "Message, Can you send the deck?, 10:42, received from ~ Landlord.");
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(row->body, "Can you send the deck?");
  EXPECT_FALSE(row->isGroup);
  EXPECT_FALSE(row->outgoing);
  EXPECT_EQ(row->person, "Landlord");

  const auto group =
      FollowupAdmission::chatRow("Inbox\nMessage from Landlord, hi there, received in Family");
  ASSERT_TRUE(group.has_value());
  EXPECT_EQ(group->body, "hi there");
  EXPECT_EQ(group->person, "Landlord");
  EXPECT_EQ(group->group, "Family");

  EXPECT_FALSE(FollowupAdmission::chatRow("Message, , received from Ann").has_value());
  EXPECT_EQ(FollowupAdmission::partyName("Maybe Landlord, +1 555"), "Landlord");
  EXPECT_EQ(FollowupAdmission::partyName(" , ,"), std::nullopt);
  EXPECT_EQ(FollowupAdmission::title("  first line \n\n second line "), "first line second line");
  EXPECT_EQ(FollowupAdmission::title("Your message, On my way, 09:15, sent to Landlord"),
            "On my way");
}

TEST(FollowupSentences, SentenceEnds) {
  // A sentence end counts from the 41st character on (position 40), followed by a space,
  // a line feed or the end.
  const std::string at39 = repeated('a', 39) + ". rest";
  const std::string at40 = repeated('a', 40) + ". rest";
  EXPECT_EQ(FollowupAdmission::lastSentenceEnd(at39), std::nullopt);
  EXPECT_EQ(FollowupAdmission::lastSentenceEnd(at40), 41u);
  EXPECT_EQ(FollowupAdmission::lastSentenceEnd(repeated('a', 40) + ".b"), std::nullopt);
  EXPECT_EQ(FollowupAdmission::lastSentenceEnd(repeated('a', 40) + "…\nnext"), 41u);
  // Characters, not bytes: forty Cyrillic letters before the full stop.
  std::string cyrillic;
  for (int i = 0; i < 40; ++i) cyrillic += "ж";
  EXPECT_EQ(FollowupAdmission::lastSentenceEnd(cyrillic + "! x"), 41u);
  EXPECT_EQ(FollowupAdmission::lastSentenceEnd(repeated('a', 45) + " e.g. more"), 50u);

  const std::string head = repeated('a', 50) + ". ";
  struct Case {
    std::string text;
    std::string whole;
  } cases[] = {
      {"  " + repeated('a', 159) + "  ", repeated('a', 159)},
      {head + repeated('b', 108), head.substr(0, 51)},
      {head + repeated('b', 107) + "!", head + repeated('b', 107) + "!"},
      {repeated('a', 160), repeated('a', 160)},
  };
  for (const Case& c : cases) EXPECT_EQ(FollowupAdmission::wholeSentences(c.text), c.whole);
}

TEST(FollowupSentences, FolderHeaders) {
  store::SnapshotRecord snapshot;
  snapshot.windowTitle = "Inbox \u2013 Mail \u2014 Work";
  snapshot.text = "Projects\n  Family  \n 3 unread\nCall mom";
  EXPECT_TRUE(FollowupAdmission::isFolderHeader("Inbox", snapshot));
  EXPECT_TRUE(FollowupAdmission::isFolderHeader("Family", snapshot));
  EXPECT_FALSE(FollowupAdmission::isFolderHeader("Projects", snapshot));
  EXPECT_FALSE(FollowupAdmission::isFolderHeader("Call mom", snapshot));
  snapshot.windowTitle = "Notes \u2014 Draft";
  EXPECT_TRUE(FollowupAdmission::isFolderHeader("Notes", snapshot));
  snapshot.windowTitle = "   ";
  EXPECT_FALSE(FollowupAdmission::isFolderHeader("", snapshot));
}

}  // namespace
}  // namespace tavrel::memory
