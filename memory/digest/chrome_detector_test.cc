#include "memory/digest/chrome_detector.h"

#include <gtest/gtest.h>

#include "memory/digest/line_index.h"
#include "memory/digest/session_baseline.h"
#include "memory/memory_config.h"
#include "platform/record_statements.h"
#include "store/memory/memory_test_support.h"
#include "store/records/snapshot_records.h"
#include "store/snapshots/snapshots.h"

namespace tavrel::memory {
namespace {

using store::ChromeSample;

ChromeHashes hashesOf(std::initializer_list<std::string_view> lines) {
  ChromeHashes out;
  for (std::string_view line : lines) out.insert(*ChromeDetector::lineHash(line, 3, 200));
  return out;
}

TEST(ChromeDetector, NormalisesLines) {
  const auto inbox = ChromeDetector::normalizeLine("Inbox", 3, 200);
  ASSERT_TRUE(inbox);
  EXPECT_EQ(ChromeDetector::normalizeLine("INBOX", 3, 200), inbox);
  EXPECT_EQ(ChromeDetector::normalizeLine("Ｉｎｂｏｘ", 3, 200), inbox);  // full width
  EXPECT_EQ(ChromeDetector::normalizeLine("café", 3, 200),
            ChromeDetector::normalizeLine("cafe", 3, 200));
  EXPECT_EQ(ChromeDetector::normalizeLine("  Sent \t  Items ", 3, 200), "sent items");
  EXPECT_EQ(ChromeDetector::normalizeLine("ab", 3, 200), std::nullopt);     // too short
  EXPECT_EQ(ChromeDetector::normalizeLine("abcdef", 3, 5), std::nullopt);   // too long
  EXPECT_EQ(ChromeDetector::normalizeLine("— · —", 3, 200), std::nullopt);  // no letter or number
}

TEST(ChromeDetector, LearnsLinesThatRecurAcrossSessions) {
  const std::vector<ChromeSample> samples = {
      {1, "k1", "Inbox\nInbox\nhello there"},  // a repeat within a sample counts once
      {2, "k1", "Inbox\nSettings"},
      {3, "k2", "INBOX\nSettings"},
      {4, "", "Inbox\nSettings"},  // no session: key "snapshot:4"
      {5, "", "ab\nhello there"},  // too short to learn
  };
  const std::vector<ChromeLine> lines = ChromeDetector::recurring(samples, 3, 3, 200);
  const ChromeLine inbox{*ChromeDetector::lineHash("inbox", 3, 200), 3, 4};
  const ChromeLine settings{*ChromeDetector::lineHash("settings", 3, 200), 3, 3};
  // Most keys first; ties by hash, ascending.
  const auto byHash = inbox.hash < settings.hash ? std::vector<ChromeLine>{inbox, settings}
                                                 : std::vector<ChromeLine>{settings, inbox};
  EXPECT_EQ(lines, byHash);
  const std::vector<ChromeLine> two = ChromeDetector::recurring(samples, 2, 3, 200);
  ASSERT_EQ(two.size(), 3u);
  EXPECT_EQ(two[2], (ChromeLine{*ChromeDetector::lineHash("hello there", 3, 200), 2, 2}));
  // Unrelated snapshots without sessions still make chrome.
  EXPECT_EQ(ChromeDetector::recurring({{7, "", "Toolbar"}, {8, "", "Toolbar"}, {9, "", "Toolbar"}},
                                      3, 3, 200)
                .size(),
            1u);
}

TEST(ChromeDetector, IsChrome) {
  const ChromeHashes chrome = hashesOf({"Inbox", "Settings"});
  EXPECT_TRUE(ChromeDetector::isChrome("inbox\n\nSETTINGS\nab", chrome, 3, 200));
  EXPECT_FALSE(ChromeDetector::isChrome("Inbox\nNew message", chrome, 3, 200));
  EXPECT_FALSE(ChromeDetector::isChrome("Inbox", {}, 3, 200));
  EXPECT_TRUE(ChromeDetector::isChrome("", chrome, 3, 200));  // nothing comparable, short
  EXPECT_TRUE(ChromeDetector::isChrome(" ab\n", chrome, 3, 200));
  EXPECT_FALSE(ChromeDetector::isChrome("— · —", chrome, 3, 200));
}

TEST(ChromeDetector, Strip) {
  const ChromeHashes chrome = hashesOf({"Inbox"});
  EXPECT_EQ(ChromeDetector::strip("\n\nA\n\n\n\nB\n\n", {}, 3, 200), "\n\nA\n\n\n\nB\n\n");
  EXPECT_EQ(ChromeDetector::strip("\n\nAlpha\n\n\n\nBravo\n\n", chrome, 3, 200), "Alpha\n\nBravo");
  EXPECT_EQ(ChromeDetector::strip("Alpha\n\nInbox\n\nBravo", chrome, 3, 200), "Alpha\n\nBravo");
  EXPECT_EQ(ChromeDetector::strip("Inbox\n  \t\nAlpha\nINBOX", chrome, 3, 200), "Alpha");
  EXPECT_EQ(ChromeDetector::strip("Inbox", chrome, 3, 200), "");
}

TEST(ChromeDetector, BlobsAndCutWords) {
  const std::string letters(30, 'a');
  EXPECT_FALSE(ChromeDetector::isBase64Blob(letters));
  EXPECT_TRUE(ChromeDetector::isBase64Blob(letters + "1"));
  EXPECT_FALSE(ChromeDetector::isBase64Blob(std::string(22, 'a') + "1=="));  // 23 without "=="
  EXPECT_TRUE(ChromeDetector::isBase64Blob(std::string(23, 'a') + "1=="));
  EXPECT_FALSE(ChromeDetector::isBase64Blob(std::string(23, 'a') + "1 x"));

  struct Case {
    const char* line;
    bool truncated;
    bool cut;
  } cases[] = {
      {"see you tomo", true, true},
      {"see you tomo", false, false},
      {"it is done", true, false},
      {"see you Tomorrow", true, false},
      {"ask NASA", true, false},
      {"version 2", true, false},
      {"so it goes ok", true, false},
      {"увидимся зав", true, true},
      {"", true, false},
      {"all set.", true, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChromeDetector::isCutMidWord(c.line, c.truncated), c.cut) << c.line;
  }
}

TEST(ChromeCache, LearnsCachesAndRebuildsWhenOld) {
  auto store = store::TavrelStore::inMemory();
  for (const char* key : {"k1", "k2", "k3"}) {
    store::SessionRecord s;
    s.startedAt = 1;
    s.appBundleID = "com.example.mail";
    s.key = key;
    const int64_t id = store::openSession(*store, s);
    store::memtest::addSnapshot(*store, id, "Inbox\nSome text of " + std::string(key), 10'000);
  }
  ChromeSettings settings;
  ChromeCache cache;
  const int64_t now = 20'000;
  const ChromeHashes first = cache.hashes("com.example.mail", now, *store, settings);
  EXPECT_EQ(first, hashesOf({"Inbox"}));

  // A fourth session adds a recurring line; the cached set stands until it is an hour old.
  for (const char* key : {"k4", "k5"}) {
    store::SessionRecord s;
    s.startedAt = 1;
    s.appBundleID = "com.example.mail";
    s.key = key;
    const int64_t id = store::openSession(*store, s);
    store::memtest::addSnapshot(*store, id, "Inbox\nSome text of k1", 11'000);
  }
  const int64_t hour = 60 * 60'000;
  EXPECT_EQ(cache.hashes("com.example.mail", now + hour - 1, *store, settings), first);
  EXPECT_EQ(cache.hashes("com.example.mail", now + hour, *store, settings).size(), 2u);
  // An entry dated after now is stale too.
  EXPECT_EQ(cache.hashes("com.example.mail", now, *store, settings).size(), 2u);
  // Samples older than the window are not read.
  settings.chromeWindowDays = 0;
  cache.clear();
  EXPECT_TRUE(cache.hashes("com.example.mail", 12'000, *store, settings).empty());
}

TEST(SessionBaseline, CandidateLines) {
  EXPECT_TRUE(SessionBaseline::candidateLines("").empty());
  EXPECT_TRUE(SessionBaseline::candidateLines("\n \t\r\n").empty());
  EXPECT_EQ(SessionBaseline::candidateLines("❯ make test"),
            (std::vector<std::string>{"❯ make test"}));
  EXPECT_EQ(SessionBaseline::candidateLines("done ⏺ next step"),
            (std::vector<std::string>{"done", "⏺ next step"}));
  EXPECT_EQ(SessionBaseline::candidateLines("a>b and a > b"),
            (std::vector<std::string>{"a>b and a", "> b"}));
  EXPECT_EQ(SessionBaseline::candidateLines("one\r\ntwo\u2028three"),
            (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_EQ(SessionBaseline::candidateLines("│ cell │"), (std::vector<std::string>{"│ cell", "│"}));
}

TEST(SessionBaseline, LinesOfEarlierSessionsOfTheWindow) {
  auto store = store::TavrelStore::inMemory();
  auto add = [&](int64_t startedAt, store::DigestState state, const std::string& key,
                 const std::string& text) {
    store::SessionRecord s;
    s.startedAt = startedAt;
    s.endedAt = startedAt + 10;
    s.appBundleID = "com.example.mail";
    s.key = key;
    s.digestState = state;
    const int64_t id = store->dbQueue().write([&](platform::Database& db) {
      platform::insertRecord(db, s);
      return *s.id;
    });
    store::memtest::addSnapshot(*store, id, text, startedAt);
    s.id = id;
    return s;
  };
  add(100, store::DigestState::done, "w", "old digested");
  add(200, store::DigestState::done, "w", "newest digested");
  add(300, store::DigestState::pending, "w", "waiting one");
  add(350, store::DigestState::skipped, "w", "skipped one");
  add(360, store::DigestState::pending, "other", "other window");
  const store::SessionRecord current = add(400, store::DigestState::pending, "w", "now");
  add(500, store::DigestState::stale, "w", "later one");
  EXPECT_EQ(SessionBaseline::lines(current, *store),
            (std::unordered_set<std::string>{"newest digested", "waiting one"}));
  const store::SessionRecord first = add(50, store::DigestState::pending, "fresh", "x");
  EXPECT_TRUE(SessionBaseline::lines(first, *store).empty());
}

}  // namespace
}  // namespace tavrel::memory

namespace tavrel::memory {
namespace {

// The readers' own settings start where the memory's configuration does.
TEST(DigestSettings, DefaultsAreTheConfigurationsDefaults) {
  const MemoryConfig config = MemoryConfig::defaults();
  EXPECT_EQ(ChromeSettings::from(config), ChromeSettings{});
  EXPECT_EQ(LineIndexSettings::from(config), LineIndexSettings{});
}

}  // namespace
}  // namespace tavrel::memory
