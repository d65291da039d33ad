#include "store/timeline/timeline_pages.h"

#include <gtest/gtest.h>

#include "store/capture/capture_state.h"
#include "store/memory/memory_test_support.h"
#include "store/store_error_test_support.h"
#include "store/store_errors.h"

namespace tavrel::store {
namespace {

using memtest::exec;
using memtest::scalar;

class TimelinePagesTest : public ::testing::Test {
 protected:
  std::unique_ptr<TavrelStore> store_ = TavrelStore::inMemory();
  TavrelStore& store() { return *store_; }

  int64_t addSession(int64_t startedAt, std::optional<int64_t> endedAt = std::nullopt) {
    SessionRecord s;
    s.startedAt = startedAt;
    s.appBundleID = "com.example.editor";
    s.key = "k" + std::to_string(startedAt);
    const int64_t id = openSession(store(), s);
    if (endedAt) closeSession(store(), id, *endedAt);
    return id;
  }
  int64_t moment(std::optional<int64_t> sessionID, int64_t at, const std::string& text = "text",
                 std::optional<std::string> title = std::nullopt,
                 std::optional<std::string> domain = std::nullopt,
                 std::optional<int64_t> lastSeen = std::nullopt) {
    return insertSnapshot(store(), SnapshotRecord::make({.sessionID = sessionID,
                                                         .capturedAt = at,
                                                         .lastSeenAt = lastSeen,
                                                         .appBundleID = "com.example.editor",
                                                         .appName = "Editor",
                                                         .windowTitle = title,
                                                         .domain = domain,
                                                         .text = text}));
  }
  static std::vector<int64_t> ids(const std::vector<SessionRecord>& sessions) {
    std::vector<int64_t> out;
    for (const auto& s : sessions) out.push_back(*s.id);
    return out;
  }
  static std::vector<int64_t> ids(const std::vector<SnapshotSummary>& summaries) {
    std::vector<int64_t> out;
    for (const auto& s : summaries) out.push_back(s.id);
    return out;
  }
};

constexpr int64_t kStart = 1'000'000;
constexpr int64_t kEnd = 2'000'000;

TEST_F(TimelinePagesTest, DayFilterTakesOverlappingSessionsThatStillHaveMoments) {
  struct Case {
    const char* name;
    int64_t startedAt;
    std::optional<int64_t> endedAt;
    bool withMoment;
    bool listedWhole;  // by the unpaged form
    bool ofTheDay;     // by the paged form, the totals and the rank
  };
  const Case cases[] = {
      {"open, started the day before", kStart - 500, std::nullopt, true, true, true},
      {"ended one ms before the day", kStart - 500, kStart - 1, true, false, false},
      {"ended exactly at the start", kStart - 500, kStart, true, true, true},
      {"started exactly at the end", kEnd, kEnd + 10, true, true, true},
      {"started after the end", kEnd + 1, std::nullopt, true, false, false},
      {"of the day but emptied", kStart + 10, kStart + 20, false, true, false},
  };
  std::vector<int64_t> whole, paged;
  for (const Case& c : cases) {
    const int64_t id = addSession(c.startedAt, c.endedAt);
    if (c.withMoment) moment(id, c.startedAt);
    if (c.listedWhole) whole.push_back(id);
    if (c.ofTheDay) paged.push_back(id);
  }
  std::sort(whole.begin(), whole.end(), [&](int64_t a, int64_t b) {
    return std::pair(session(store(), a)->startedAt, a) <
           std::pair(session(store(), b)->startedAt, b);
  });
  std::sort(paged.begin(), paged.end(), [&](int64_t a, int64_t b) {
    return std::pair(session(store(), a)->startedAt, a) <
           std::pair(session(store(), b)->startedAt, b);
  });
  EXPECT_EQ(ids(sessionsForDay(store(), kStart, kEnd)), whole);
  EXPECT_EQ(ids(sessionsForDay(store(), kStart, kEnd, 100, std::nullopt, std::nullopt)), paged);
  EXPECT_EQ(sessionDayTotals(store(), kStart, kEnd).sessions, static_cast<int64_t>(paged.size()));
  // The emptied session is not counted by the rank either.
  EXPECT_EQ(sessionRank(store(), kStart, kEnd, paged.back()), static_cast<int64_t>(paged.size()));
}

TEST_F(TimelinePagesTest, SessionKeysetPagesBreakTiesByIdAndSurviveInsertsBetweenPages) {
  std::vector<int64_t> tied;
  for (int i = 0; i < 3; ++i) {
    tied.push_back(addSession(kStart + 100));
    moment(tied.back(), kStart + 100);
  }
  auto first = sessionsForDay(store(), kStart, kEnd, 2, std::nullopt, std::nullopt);
  EXPECT_EQ(ids(first), (std::vector<int64_t>{tied[0], tied[1]}));
  // A cursor with only one of its two values reads the first page again.
  EXPECT_EQ(ids(sessionsForDay(store(), kStart, kEnd, 2, kStart + 100, std::nullopt)), ids(first));

  // Sessions inserted between pages: one sorting before the cursor, one after it.
  const int64_t early = addSession(kStart + 50);
  moment(early, kStart + 50);
  const int64_t late = addSession(kStart + 200);
  moment(late, kStart + 200);
  auto second = sessionsForDay(store(), kStart, kEnd, 2, first.back().startedAt, *first.back().id);
  EXPECT_EQ(ids(second), (std::vector<int64_t>{tied[2], late}));
  EXPECT_TRUE(sessionsForDay(store(), kStart, kEnd, 2, kStart + 200, late).empty());
  EXPECT_TRUE(sessionsForDay(store(), kStart, kEnd, -3, std::nullopt, std::nullopt).empty());

  EXPECT_EQ(sessionRank(store(), kStart, kEnd, tied[2]), 4);  // early, tied0, tied1, tied2
  EXPECT_EQ(sessionRank(store(), kStart, kEnd, 9999), 0);
  // A session that exists but is not of the day gets the number of day sessions before it.
  const int64_t after = addSession(kEnd + 100);
  EXPECT_EQ(sessionRank(store(), kStart, kEnd, after), 5);
}

TEST_F(TimelinePagesTest, DayTotalsCountWholeSessionLengths) {
  // Open, with one moment last seen 10 minutes after the start: 600000.
  const int64_t open = addSession(kStart);
  moment(open, kStart, "a", std::nullopt, std::nullopt, kStart + 600'000);
  // Closed: its end counts, also past the day.
  const int64_t closed = addSession(kStart + 1000, kEnd + 5000);
  moment(closed, kStart + 1000);
  // Ended before it started: 0.
  const int64_t backwards = addSession(kStart + 3000, kStart + 2000);
  moment(backwards, kStart + 3000);
  // Neither end nor moments: not of the day.
  addSession(kStart + 4000);
  EXPECT_EQ(sessionDayTotals(store(), kStart, kEnd),
            (SessionDayTotals{3, 600'000 + (kEnd + 5000 - kStart - 1000)}));
  EXPECT_EQ(sessionDayTotals(store(), 0, 10), (SessionDayTotals{0, 0}));
}

TEST_F(TimelinePagesTest, SummariesCarryLengthsAndPagesMatchTheInMemoryBuild) {
  const int64_t s = addSession(kStart);
  const int64_t a = moment(s, kStart + 1, "héllo", "Inbox", "mail.example.com");
  const int64_t b = moment(s, kStart + 2, "x", "   ", std::nullopt);  // blanks count
  const int64_t c = moment(s, kStart + 2, "yy", "", "");              // same time, higher id
  const int64_t empty = addSession(kStart + 5);

  auto all = snapshotSummaries(store(), s);
  ASSERT_EQ(ids(all), (std::vector<int64_t>{a, b, c}));
  EXPECT_EQ(all[0].textLength, 5);  // characters, not bytes
  EXPECT_EQ(snapshotIDs(store(), s), (std::vector<int64_t>{a, b, c}));

  auto pages = snapshotSessionPages(store(), {s, s, empty}, 2);
  ASSERT_EQ(pages.size(), 1u);
  const SnapshotSessionPage& page = pages.at(s);
  EXPECT_EQ(page.count, 3);
  EXPECT_EQ(page.lastWindowTitle, "   ");
  EXPECT_EQ(page.lastDomain, "mail.example.com");
  EXPECT_EQ(ids(page.firstPage), (std::vector<int64_t>{a, b}));
  EXPECT_EQ(page, SnapshotSessionPage::allOf(all, 2));
  EXPECT_EQ(snapshotSessionPages(store(), {s}, 0).at(s), SnapshotSessionPage::allOf(all, 0));
  EXPECT_TRUE(snapshotSessionPages(store(), {s}, -1).at(s).firstPage.empty());
  EXPECT_TRUE(snapshotSessionPages(store(), {}, 2).empty());

  EXPECT_EQ(SnapshotSessionPage::allOf({}, std::nullopt), SnapshotSessionPage{});
  EXPECT_TRUE(SnapshotSessionPage::allOf(all, -4).firstPage.empty());
  EXPECT_EQ(SnapshotSessionPage::allOf(all, std::nullopt).firstPage.size(), 3u);

  // Moment keyset pages: ties on the time go by id, inserts between pages are not lost.
  auto first = snapshotSummaries(store(), s, 0, 0, 2);
  EXPECT_EQ(ids(first), (std::vector<int64_t>{a, b}));
  const int64_t d = moment(s, kStart + 2, "z");  // same time as b and c, larger id
  moment(s, kStart, "before the cursor");
  EXPECT_EQ(ids(snapshotSummaries(store(), s, first.back().capturedAt, first.back().id, 5)),
            (std::vector<int64_t>{c, d}));
  EXPECT_TRUE(snapshotSummaries(store(), s, 0, 0, -1).empty());
}

TEST_F(TimelinePagesTest, SummariesOfManySessionsReadInChunks) {
  std::vector<int64_t> sessions;
  for (int i = 0; i < 1001; ++i) sessions.push_back(addSession(kStart + i));
  const int64_t first = sessions.front(), last = sessions.back();
  const int64_t late = moment(last, kStart + 9);
  const int64_t early = moment(last, kStart + 1);
  moment(first, kStart);
  sessions.push_back(424242);  // no such session
  auto bySession = snapshotSummaries(store(), sessions);
  EXPECT_EQ(bySession.size(), 2u);
  EXPECT_EQ(ids(bySession.at(last)), (std::vector<int64_t>{early, late}));
  // An id given again in a later chunk of 500 still gives each moment once.
  sessions.insert(sessions.begin(), last);
  sessions.insert(sessions.begin() + 600, first);
  bySession = snapshotSummaries(store(), sessions);
  EXPECT_EQ(ids(bySession.at(last)), (std::vector<int64_t>{early, late}));
  EXPECT_EQ(bySession.at(first).size(), 1u);
  EXPECT_TRUE(snapshotSummaries(store(), std::vector<int64_t>{}).empty());
}

TEST_F(TimelinePagesTest, UpdateExclusionEditsOnlyUserRules) {
  ExclusionRecord user{.kind = ExclusionKind::app, .pattern = "com.a", .addedAt = 7};
  user.id = addExclusion(store(), user);
  ExclusionRecord edited = user;
  edited.kind = ExclusionKind::domain;
  edited.pattern = "a.example";
  edited.builtin = true;  // ignored
  edited.addedAt = 99;    // ignored
  updateExclusion(store(), edited);
  ExclusionRecord expected = user;
  expected.kind = ExclusionKind::domain;
  expected.pattern = "a.example";
  auto rows = exclusions(store());
  EXPECT_NE(std::find(rows.begin(), rows.end(), expected), rows.end());

  exec(store(),
       "INSERT INTO exclusions (kind, pattern, builtin, added_at) "
       "VALUES ('app', 'com.apple.keychainaccess', 1, 1)");
  const int64_t builtin = scalar(store(), "SELECT id FROM exclusions WHERE builtin = 1");
  const std::string before = *store().dbQueue().read([&](platform::Database& db) {
    return db.fetchString("SELECT kind || pattern FROM exclusions WHERE id = ?", {builtin});
  });
  auto kindOf = [](const std::function<void()>& f) { return testing::storeErrorOf(f).kind(); };
  ExclusionRecord noID = edited;
  noID.id.reset();
  EXPECT_EQ(kindOf([&] { updateExclusion(store(), noID); }), StoreError::Kind::missingID);
  ExclusionRecord missing = edited;
  missing.id = 777;
  EXPECT_EQ(kindOf([&] { updateExclusion(store(), missing); }), StoreError::Kind::notFound);
  ExclusionRecord protectedRule = edited;
  protectedRule.id = builtin;
  EXPECT_EQ(kindOf([&] { updateExclusion(store(), protectedRule); }),
            StoreError::Kind::builtinExclusion);
  EXPECT_EQ(*store().dbQueue().read([&](platform::Database& db) {
    return db.fetchString("SELECT kind || pattern FROM exclusions WHERE id = ?", {builtin});
  }),
            before);
}

}  // namespace
}  // namespace tavrel::store
