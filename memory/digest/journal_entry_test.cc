#include "memory/digest/journal_entry.h"

#include <gtest/gtest.h>

#include <string>

#include "memory/digest/list_view_detector.h"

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
