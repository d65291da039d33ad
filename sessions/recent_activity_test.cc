#include "sessions/recent_activity.h"

#include <gtest/gtest.h>

#include <limits>

#include "store/memory/memory_test_support.h"
#include "store/snapshots/snapshots.h"

namespace tavrel::sessions {
namespace {

using store::SnapshotSource;
using store::memtest::exec;

constexpr int64_t kNow = 1'760'000'000'000;
constexpr int64_t kMinute = 60'000;
constexpr int64_t kHour = 3'600'000;

TEST(ExcerptTest, Make) {
  struct Case {
    const char* text;
    int64_t limit;
    const char* excerpt;
  };
  const Case cases[] = {
      {"hello world", 8, "hello\u2026"},
      {"abcdefghij", 4, "abcd\u2026"},
      {"hi", 5, "hi"},
      {"hi", 2, "hi"},
      {"anything", 0, ""},
      {"anything", -3, ""},
      {"  leading words", 4, "  le\u2026"},   // only white space before the last white space
      {"one two three", 9, "one two\u2026"},  // only the last white space counts
      {"one  two", 5, "one\u2026"},
      {"e\u0301e\u0301e\u0301 x", 2, "e\u0301e\u0301\u2026"},  // characters, not code points
      {"\U0001F468\u200D\U0001F469\u200D\U0001F467 family", 1,
       "\U0001F468\u200D\U0001F469\u200D\U0001F467\u2026"},
  };
  for (const Case& c : cases) EXPECT_EQ(Excerpt::make(c.text, c.limit), c.excerpt) << c.text;
}

class ReadsTest : public ::testing::Test {
 protected:
  int64_t session(int64_t startedAt, std::optional<int64_t> endedAt = std::nullopt,
                  std::string app = "com.apple.Safari") {
    store::SessionRecord s;
    s.startedAt = startedAt;
    s.appBundleID = app;
    s.key = app + "|k" + std::to_string(startedAt);
    const int64_t id = store::openSession(*store_, s);
    if (endedAt) store::closeSession(*store_, id, *endedAt);
    return id;
  }
  int64_t moment(int64_t at, std::optional<int64_t> sessionID, std::string text,
                 SnapshotSource source = SnapshotSource::ax) {
    store::SnapshotRecord::Init r;
    r.sessionID = sessionID;
    r.capturedAt = at;
    r.lastSeenAt = at + 1'000;
    r.appBundleID = "com.apple.Safari";
    r.appName = "Safari";
    r.windowTitle = "Title " + text;
    r.url = "https://example.com/" + text;
    r.domain = "example.com";
    r.text = std::move(text);
    r.source = source;
    return store::insertSnapshot(*store_, store::SnapshotRecord::make(std::move(r)));
  }
  std::unique_ptr<store::TavrelStore> store_ = store::TavrelStore::inMemory();
};

std::vector<int64_t> snapshotIDs(const std::vector<ActivityItem>& items) {
  std::vector<int64_t> out;
  for (const auto& i : items) out.push_back(i.snapshotID);
  return out;
}

std::vector<int64_t> sessionIDs(const std::vector<WorkingMemoryItem>& items) {
  std::vector<int64_t> out;
  for (const auto& i : items) out.push_back(i.sessionID);
  return out;
}

TEST_F(ReadsTest, RecentActivity) {
  const int64_t s = session(kNow - 20 * kMinute);
  const int64_t old = moment(kNow - 11 * kMinute, s, "old");
  const int64_t ax = moment(kNow - 5 * kMinute, s, "screen words here");
  const int64_t imported =
      moment(kNow - 4 * kMinute, std::nullopt, "imported", SnapshotSource::imported);
  const int64_t call = moment(kNow - 3 * kMinute, std::nullopt, "call", SnapshotSource::call);
  moment(kNow - 2 * kMinute, std::nullopt, "hook", SnapshotSource::hook);
  moment(kNow - 1 * kMinute, std::nullopt, "background", SnapshotSource::backgroundRead);
  const int64_t tie = moment(kNow - 3 * kMinute, s, "tie");
  const int64_t atNow = moment(kNow, s, "now");

  EXPECT_EQ(snapshotIDs(recentActivity(*store_, 10, 50, 6, kNow)),
            (std::vector<int64_t>{atNow, tie, call, imported, ax}));
  EXPECT_EQ(snapshotIDs(recentActivity(*store_, 10, 2, 6, kNow)),
            (std::vector<int64_t>{atNow, tie}));
  EXPECT_TRUE(recentActivity(*store_, 10, 0, 6, kNow).empty());
  EXPECT_EQ(recentActivity(*store_, 60, -1, 6, kNow).size(), 6u);
  EXPECT_EQ(snapshotIDs(recentActivity(*store_, 0, 50, 6, kNow)), (std::vector<int64_t>{atNow}));
  EXPECT_EQ(recentActivity(*store_, 12, 50, 6, kNow).back().snapshotID, old);

  const auto items = recentActivity(*store_, 10, 50, 6, kNow);
  const ActivityItem want{ax,
                          s,
                          kNow - 5 * kMinute,
                          kNow - 5 * kMinute + 1'000,
                          1'000,
                          "Safari",
                          "com.apple.Safari",
                          "Title screen words here",
                          "https://example.com/screen words here",
                          "example.com",
                          "screen\u2026"};
  EXPECT_EQ(items.back(), want);
}

TEST_F(ReadsTest, WorkingMemory) {
  const int64_t open = session(kNow - 30 * kHour);  // open: always found
  moment(kNow - 30 * kHour, open, "first");
  const int64_t openNewest = moment(kNow - 29 * kHour, open, "newest");
  const int64_t recent = session(kNow - 2 * kHour, kNow - 90 * kMinute);
  const int64_t recentMoment = moment(kNow - 2 * kHour, recent, "recent");
  const int64_t endedBefore = session(kNow - 3 * kHour, kNow - 2 * kHour - 1);
  moment(kNow - 3 * kHour, endedBefore, "ended before the cutoff");
  // Ended late, but started more than a day before the cutoff.
  const int64_t tooOld = session(kNow - 26 * kHour - 1, kNow);
  moment(kNow - 26 * kHour, tooOld, "too old");
  const int64_t future = session(kNow + 1, std::nullopt, "com.future");
  moment(kNow + 1, future, "future");
  const int64_t erased = session(kNow - kHour, kNow - 30 * kMinute);
  const int64_t gone = moment(kNow - kHour, erased, "gone");
  exec(*store_, "DELETE FROM snapshots WHERE id = ?", {gone});
  const int64_t twinLow = session(kNow - 50 * kMinute, kNow - 40 * kMinute);
  moment(kNow - 50 * kMinute, twinLow, "twin");
  const int64_t twinHigh = session(kNow - 50 * kMinute, kNow - 40 * kMinute);
  moment(kNow - 50 * kMinute, twinHigh, "twin");

  auto items = workingMemory(*store_, 2, kNow);
  EXPECT_EQ(sessionIDs(items), (std::vector<int64_t>{twinHigh, twinLow, recent, open}));
  ASSERT_EQ(items.size(), 4u);
  const WorkingMemoryItem want{
      open,          kNow - 30 * kHour,  std::nullopt,
      "Safari",      "com.apple.Safari", "com.apple.Safari|k" + std::to_string(kNow - 30 * kHour),
      openNewest,    "Title newest",     "https://example.com/newest",
      "example.com", "newest",           2};
  EXPECT_EQ(items.back(), want);
  EXPECT_EQ(items[2].latestSnapshotID, recentMoment);

  // No hours: the open sessions and those ending at or after now.
  EXPECT_EQ(sessionIDs(workingMemory(*store_, 0, kNow)), (std::vector<int64_t>{open}));
  store::closeSession(*store_, recent, kNow);
  EXPECT_EQ(sessionIDs(workingMemory(*store_, 0, kNow)), (std::vector<int64_t>{recent, open}));
}

TEST_F(ReadsTest, ExtremeSpansAndTimes) {
  const int64_t s = session(0);
  moment(0, s, "epoch");
  const int64_t max = std::numeric_limits<int64_t>::max();
  EXPECT_EQ(recentActivity(*store_, max, 10, 5, kNow).size(), 1u);
  EXPECT_EQ(workingMemory(*store_, max, kNow).size(), 1u);
  EXPECT_EQ(recentActivity(*store_, 1, 10, 5, std::numeric_limits<int64_t>::min()).size(), 1u);
  EXPECT_EQ(workingMemory(*store_, max, std::numeric_limits<int64_t>::min()).size(), 0u);
}

}  // namespace
}  // namespace tavrel::sessions
