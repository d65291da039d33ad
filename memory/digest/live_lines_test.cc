#include "memory/digest/live_lines.h"

#include <gtest/gtest.h>

namespace tavrel::memory {
namespace {

store::SnapshotRecord chatShot(int64_t id, std::string text,
                               std::optional<std::string> draft = std::nullopt,
                               bool truncated = false) {
  store::SnapshotRecord s = store::SnapshotRecord::make({.capturedAt = 1000 + id,
                                                         .appBundleID = "com.tinyspeck.slackmacgap",
                                                         .appName = "Slack",
                                                         .text = text});
  s.id = id;
  s.focusedValue = std::move(draft);
  s.truncated = truncated;
  return s;
}

IndexedLine liveLine(std::string text, int64_t n = 1) {
  IndexedLine l;
  l.n = n;
  l.text = std::move(text);
  return l;
}

TEST(LiveLines, TextReadings) {
  EXPECT_EQ(LiveLines::withoutDigits("call at 10:30 with 2 people"), "call at : with people");
  EXPECT_EQ(LiveLines::withoutDigits("  42  apples "), "apples");
  EXPECT_EQ(LiveLines::physicalLines(" a \r\n\tb\u2028 \n c"),
            (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(LiveLines::keyWithoutDigits("meeting at 10:30"),
            LiveLines::keyWithoutDigits("meeting at 11:45"));

  const std::set<std::string> read{LiveLines::key("first part"), LiveLines::key("second part")};
  EXPECT_TRUE(LiveLines::isRead(liveLine("first part\nsecond part"), read, &LiveLines::key));
  EXPECT_FALSE(LiveLines::isRead(liveLine("first part\nthird part"), read, &LiveLines::key));
  EXPECT_FALSE(LiveLines::isRead(liveLine("first part and more"), read, &LiveLines::key));

  EXPECT_TRUE(LiveLines::isInsideDraft({"hello there, see you"}, "see you"));
  EXPECT_FALSE(LiveLines::isInsideDraft({}, "see you"));
  EXPECT_FALSE(LiveLines::isInsideDraft({"hello"}, "see you"));
}

TEST(LiveLines, DraftsThatLand) {
  // A 7-character draft line that only begins the line does not count; 8 characters do.
  auto views = [](const std::string& draft) {
    return LiveLines::views({chatShot(1, "old text line here", draft),
                             chatShot(2, "old text line here\nsend the report today")});
  };
  EXPECT_FALSE(LiveLines::landedFromDraft(liveLine("send the report today"), views("send th")));
  EXPECT_TRUE(LiveLines::landedFromDraft(liveLine("send the report today"), views("send the")));
  // A draft in the newest snapshot alone never counts.
  EXPECT_FALSE(LiveLines::landedFromDraft(
      liveLine("send the report today"),
      LiveLines::views({chatShot(1, "send the report today"),
                        chatShot(2, "x", std::string("send the report today"))})));
}

TEST(LiveLines, TruncatedLastLine) {
  store::SnapshotRecord cut = chatShot(1, "first line\nlast li  \n", std::nullopt, true);
  std::map<int64_t, const store::SnapshotRecord*> byID{{1, &cut}};
  IndexedLine last = liveLine("last li");
  last.snapshotID = 1;
  last.offset = 11;
  last.length = 7;
  EXPECT_TRUE(LiveLines::endsAtTruncation(last, byID));
  IndexedLine first = liveLine("first line");
  first.snapshotID = 1;
  first.length = 10;
  EXPECT_FALSE(LiveLines::endsAtTruncation(first, byID));
  cut.truncated = false;
  EXPECT_FALSE(LiveLines::endsAtTruncation(last, byID));
}

TEST(LiveLines, ReadSplitsNewLinesAndKeepsContext) {
  std::string old;
  for (int i = 0; i < 12; ++i)
    old += "earlier message number " + std::string(1, char('a' + i)) + " here\n";
  const std::string fresh = old + "Could you send the signed contract today\n";
  std::set<std::string> alreadyRead;
  for (const std::string& line : LiveLines::physicalLines(old))
    alreadyRead.insert(LiveLines::key(line));
  LiveLines::Reading r =
      LiveLines::read({chatShot(1, fresh)}, alreadyRead, {}, LineIndexSettings{}, LineContext{});
  ASSERT_EQ(r.received.size() + r.sent.size(), 1u);
  EXPECT_EQ(r.context.size(), 8u);
  EXPECT_EQ((r.received.empty() ? r.sent : r.received)[0].text,
            "Could you send the signed contract today");

  // Everything read: three empty lists.
  alreadyRead.insert(LiveLines::key("Could you send the signed contract today"));
  EXPECT_EQ(
      LiveLines::read({chatShot(1, fresh)}, alreadyRead, {}, LineIndexSettings{}, LineContext{}),
      LiveLines::Reading{});
  // A line that differs only in its numbers is not new.
  std::set<std::string> times{LiveLines::key("the meeting starts at 10:30 in room four")};
  EXPECT_EQ(LiveLines::read({chatShot(1, "the meeting starts at 11:45 in room four")}, times, {},
                            LineIndexSettings{}, LineContext{}),
            LiveLines::Reading{});
  // A line standing only in the newest snapshot's message field is not new.
  EXPECT_EQ(LiveLines::read({chatShot(1, "typing a reply to everyone",
                                      std::string("typing a reply to everyone"))},
                            {}, {}, LineIndexSettings{}, LineContext{}),
            LiveLines::Reading{});
}

TEST(ListEvent, MessageBodiesAndIDs) {
  EXPECT_EQ(ListEvent::messageBody("\u0412\u044b: \u043e\u043a", {}), "\u043e\u043a");
  EXPECT_EQ(ListEvent::messageBody("you: ok", {}), "ok");
  EXPECT_EQ(ListEvent::messageBody("Support: hi", {}), "Support: hi");
  EXPECT_EQ(ListEvent::messageBody("Support: hi", {" Support "}), "hi");
  EXPECT_EQ(ListEvent::messageID(ListEvent::Kind::replySent, "Me: Ship it Friday", {}),
            "reply_sent:" + LiveLines::key("Ship it Friday"));
  EXPECT_EQ(enumFromText<ListEvent::Kind>("item_reopened"), ListEvent::Kind::itemReopened);
  EXPECT_EQ(enumFromText<ListEvent::Effect>("joined"), ListEvent::Effect::joined);
  EXPECT_EQ(enumFromText<ListEvent::Effect>("merged"), std::nullopt);
}

}  // namespace
}  // namespace tavrel::memory
