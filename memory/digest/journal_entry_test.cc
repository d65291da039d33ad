#include "memory/digest/journal_entry.h"

#include <gtest/gtest.h>

#include <string>

#include "memory/digest/list_view_detector.h"
#include "platform/local_time.h"
#include "platform/zone_calendar.h"

namespace tavrel::memory {
namespace {

TEST(JournalEntry, Intentions) {
  struct Case {
    const char* text;
    bool intention;
  } cases[] = {
      {"Buy milk\nToday will be a calm day", true},
      {"Tomorrow will be busy", true},
      {"Finish the report today", false},
      {"It will be a great day!", true},
      {"The release will be on Monday", false},
      {"It will be a really long and very tiring but productive day", false},
      {"Сегодня будет хороший день", true},
      {"Хороший будет день.", true},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(JournalEntry::isIntention(c.text), c.intention) << c.text;
}

TEST(JournalEntry, Headings) {
  EXPECT_EQ(JournalEntry::bare("  Mon, March 3 — :- "), "Mon, March 3");
  const std::string note = "Plans\nMon, March 3:\nwake up\nrun\ncall the bank\n";
  EXPECT_EQ(JournalEntry::heading("call the bank", note), "Mon, March 3:");
  EXPECT_EQ(JournalEntry::heading("call the bank\nand more", note), "Mon, March 3:");
  EXPECT_EQ(JournalEntry::heading("Plans", note), std::nullopt);  // the first line
  EXPECT_EQ(JournalEntry::heading("missing", note), std::nullopt);
  EXPECT_EQ(JournalEntry::heading("wake up", "Plans\nwake up"), std::nullopt);  // no stamp above
  // A window line that is a prefix of the sought line, longer than 11 characters.
  EXPECT_EQ(JournalEntry::heading("call the bank about the card", "March 4\ncall the bank"),
            "March 4");
  EXPECT_EQ(JournalEntry::heading("call the bk about", "March 4\ncall the bk"), std::nullopt);

  std::string far = "March 3\n";
  for (int i = 0; i < 40; ++i) far += "line " + std::to_string(i) + " text\n";
  far += "call the bank\n";
  EXPECT_EQ(JournalEntry::heading("call the bank", far), std::nullopt);  // 41 lines above
}

// Milliseconds of a local wall-clock time "yyyy-MM-dd HH:mm" in Berlin.
int64_t berlinTime(const char* text) {
  return static_cast<int64_t>(
      platform::parseTimeText(text, "yyyy-MM-dd HH:mm", "Europe/Berlin").value_or(0));
}

TEST(JournalEntry, HeadingDays) {
  const platform::ZoneCalendar berlin("Europe/Berlin");
  struct Case {
    const char* heading;
    const char* readAt;
    const char* day;  // nullptr: no day
  } cases[] = {
      // A day without a year that lies far ahead is the same day of the year before.
      {"Mon, March 3", "2026-03-10 12:00", "2026-03-03"},
      {"Dec 31", "2026-01-05 12:00", "2025-12-31"},
      {"March 3, 2027", "2026-03-10 12:00", "2027-03-03"},
      {"March 20", "2026-03-10 12:00", "2026-03-20"},
      {"2026-03-09", "2026-03-10 12:00", "2026-03-09"},
      {"Today", "2026-03-10 12:00", "2026-03-10"},
      {"Yesterday", "2026-03-10 12:00", nullptr},
      {"Notes", "2026-03-10 12:00", nullptr},
  };
  for (const Case& c : cases) {
    const std::optional<int64_t> day = JournalEntry::day(c.heading, berlinTime(c.readAt), berlin);
    if (c.day == nullptr) {
      EXPECT_FALSE(day.has_value()) << c.heading;
    } else {
      ASSERT_TRUE(day.has_value()) << c.heading;
      EXPECT_EQ(berlin.format(*day, "yyyy-MM-dd HH:mm"), std::string(c.day) + " 00:00")
          << c.heading;
    }
  }
}

TEST(JournalEntry, PastEntries) {
  const platform::ZoneCalendar berlin("Europe/Berlin");
  const std::string window = "Mon, March 3\nx\ncall the bank\nTuesday, March 10:\nbuy milk";
  struct Case {
    const char* line;
    const char* readAt;
    bool past;
  } cases[] = {
      {"call the bank", "2026-03-10 12:00", true},
      {"call the bank", "2026-03-03 23:30", false},
      {"call the bank", "2026-03-04 00:00", true},
      {"buy milk", "2026-03-10 00:00", false},
      {"buy milk", "2026-03-11 00:30", true},
      {"Mon, March 3", "2026-03-10 12:00", false},
      {"not in the window", "2026-03-10 12:00", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JournalEntry::isPast(c.line, window, berlinTime(c.readAt), berlin), c.past)
        << c.line << " read " << c.readAt;
  }
  // The day the clocks go forward lasts 23 hours: its last hour still reads the 28th as past
  // and the 29th as today.
  const std::string dst = "March 28\nold line\nMarch 29\nnew line";
  EXPECT_TRUE(JournalEntry::isPast("old line", dst, berlinTime("2026-03-29 23:30"), berlin));
  EXPECT_FALSE(JournalEntry::isPast("new line", dst, berlinTime("2026-03-29 23:30"), berlin));
  EXPECT_FALSE(JournalEntry::isPast("new line", dst, berlinTime("2026-03-29 00:00"), berlin));
}

TEST(ListViewDetector, Addresses) {
  struct Case {
    const char* url;
    bool list;
  } cases[] = {
      {"https://mail.google.com/mail/u/0/#inbox", true},
      {"https://mail.google.com/mail/u/0/#inbox/FMfcgzQ", false},
      {"https://mail.google.com/mail/u/0/#label/work", true},
      {"https://mail.google.com/mail/u/0/#label/work/FMfcg", false},
      {"https://mail.google.com/mail/u/0/", true},
      {"https://mail.google.com/mail/u/0/#search/deck?compose=new", true},
      {"https://outlook.office.com/mail/inbox", true},
      {"https://outlook.office.com/mail/inbox/id/AAQk", false},
      {"https://mail.proton.me/u/0/inbox", true},
      {"https://www.reddit.com/r/rust/", true},
      {"https://www.reddit.com/r/rust/comments/abc/title", false},
      {"https://old.reddit.com/", true},
      {"https://github.com/org/repo/pulls", true},
      {"https://github.com/org/repo/pull/12", false},
      {"https://github.com/notifications?query=x", true},
      {"https://news.ycombinator.com/item?id=1", false},
      {"https://news.ycombinator.com/", true},
      {"https://x.com/home", true},
      {"https://twitter.com/someone/status/1", false},
      {"https://www.youtube.com/watch?v=x", false},
      {"https://drive.google.com/drive/my-drive", true},
      {"https://t.me/channel", false},
      {"https://example.com/", false},
      {"notgithub.com/notifications", false},
      {"not an address", false},
  };
  for (const Case& c : cases) EXPECT_EQ(ListViewDetector::isListURL(c.url), c.list) << c.url;

  const auto parts = ListViewDetector::URLParts::of(" https://WWW.Example.COM/A/B/// ");
  ASSERT_TRUE(parts);
  EXPECT_EQ(parts->host, "example.com");
  EXPECT_EQ(parts->path, "/a/b");
  EXPECT_EQ(parts->fragment, "");
}

TEST(ListViewDetector, Snapshots) {
  auto snap = [](std::string app, std::optional<std::string> role, std::optional<std::string> url) {
    return store::SnapshotRecord::make({.id = 1,
                                        .appBundleID = std::move(app),
                                        .url = url,
                                        .text = "",
                                        .focusedRole = std::move(role)});
  };
  EXPECT_TRUE(ListViewDetector::showsList(snap("com.apple.finder", {}, {})));
  EXPECT_TRUE(ListViewDetector::showsList(snap("com.apple.mail", "AXTable", {})));
  EXPECT_FALSE(ListViewDetector::showsList(snap("com.apple.mail", "AXTextArea", {})));
  EXPECT_TRUE(ListViewDetector::showsList(
      snap("com.apple.Safari", {}, "https://mail.google.com/mail/u/0/#inbox")));
  EXPECT_FALSE(ListViewDetector::showsList(snap("com.apple.Safari", {}, "https://example.com")));
}

}  // namespace
}  // namespace tavrel::memory
