#include "store/automations/briefs.h"

#include <gtest/gtest.h>

#include "platform/json.h"
#include "store/automations/automations_test_support.h"
#include "store/memory/memory_test_support.h"
#include "store/store_error_test_support.h"

namespace tavrel::store {
namespace {

using memtest::exec;
using memtest::FileStore;
using memtest::scalar;
using testing::storeErrorOf;

BriefRecord makeBrief(int64_t at, std::vector<int64_t> citations = {}) {
  BriefRecord b;
  b.kind = ScheduleKind::briefMorning;
  b.generatedAt = at;
  b.title = "Morning";
  b.bodyMD = "# Today\n- call Ana";
  b.citations = std::move(citations);
  return b;
}

TEST(Briefs, AnOlderDatabaseGainsTheTablesOnTheFirstBriefCall) {
  FileStore dir;
  const std::string path = dir.path() + ".v5.sqlite";
  auto old = automationstest::storeMigratedTo(path, "v5");
  EXPECT_EQ(scalar(*old,
                   "SELECT COUNT(*) FROM sqlite_schema WHERE name IN ('briefs', "
                   "'nudge_state')"),
            0);
  EXPECT_EQ(unreadBriefCount(*old), 0);
  EXPECT_EQ(scalar(*old,
                   "SELECT COUNT(*) FROM sqlite_schema WHERE name IN ('briefs', "
                   "'nudge_state')"),
            2);
  EXPECT_GT(insertBrief(*old, makeBrief(1)), 0);
}

class BriefStore : public ::testing::Test {
 protected:
  FileStore store_;
  TavrelStore& s() { return *store_; }
};

TEST_F(BriefStore, CheckOnACompleteDatabaseWritesNothing) {
  exec(s(), "PRAGMA wal_checkpoint(TRUNCATE)");
  const std::string before = memtest::sqliteDump(store_.path());
  ensureSchedulerTables(s());
  EXPECT_EQ(memtest::sqliteDump(store_.path()), before);
}

TEST_F(BriefStore, InsertListReadAndCount) {
  int64_t a = insertBrief(s(), makeBrief(100));
  int64_t b = insertBrief(s(), makeBrief(100, {7, 3}));
  int64_t c = insertBrief(s(), makeBrief(100));
  EXPECT_EQ(scalar(s(), "SELECT COUNT(*) FROM briefs WHERE citations_json = '[]'"), 2);
  exec(s(), "UPDATE briefs SET citations_json = NULL WHERE id = ?", {a});
  EXPECT_TRUE(brief(s(), a)->citations.empty());
  EXPECT_EQ(brief(s(), b)->citations, (std::vector<int64_t>{7, 3}));

  std::vector<BriefRecord> two = briefs(s(), 2);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ((std::pair{two[0].id, two[1].id}), (std::pair{c, b}));

  exec(s(), "UPDATE briefs SET kind = 'digest' WHERE id = ?", {c});
  EXPECT_EQ(brief(s(), c), std::nullopt);
  EXPECT_EQ(briefs(s(), 2).size(), 1u);  // the digest row still takes a place
  EXPECT_EQ(unreadBriefCount(s()), 3);

  markBriefRead(s(), b, 10);
  markBriefRead(s(), b, 20);
  markBriefRead(s(), 999, 20);
  EXPECT_EQ(brief(s(), b)->readAt, 20);
  EXPECT_EQ(unreadBriefCount(s()), 2);
  EXPECT_EQ(storeErrorOf([&] { briefs(s(), -1); }).kind(), StoreError::Kind::invalidArgument);

  json::Value j = brief(s(), b)->toJSON();
  EXPECT_NE(j.find("citations"), nullptr);
  EXPECT_EQ(j.find("citations_json"), nullptr);
  EXPECT_EQ(BriefRecord::fromJSON(j), *brief(s(), b));
}

TEST_F(BriefStore, NudgeStateSnoozesAndCounts) {
  upsertNudgeState(s(), {1, 100, 50, 5});
  upsertNudgeState(s(), {2, NudgeStateRecord::forever, std::nullopt, 0});
  upsertNudgeState(s(), {3, std::nullopt, 60, 1});
  auto ids = [&](int64_t at) {
    std::vector<int64_t> out;
    for (const auto& n : snoozedNudges(s(), at)) out.push_back(n.followupID);
    return out;
  };
  EXPECT_EQ(ids(99), (std::vector<int64_t>{1, 2}));
  EXPECT_EQ(ids(100), std::vector<int64_t>{2});
  EXPECT_EQ(ids(NudgeStateRecord::forever - 1), std::vector<int64_t>{2});
  NudgeStateRecord one = *nudgeState(s(), 1);
  EXPECT_TRUE(one.isSnoozed(99));
  EXPECT_FALSE(one.isSnoozed(100));
  EXPECT_TRUE(nudgeState(s(), 2)->isSnoozedForever());
  EXPECT_EQ(nudgeCount(s(), 50), 2);
  EXPECT_EQ(nudgeCount(s(), 55), 1);

  upsertNudgeState(s(), {1, std::nullopt, 70, 9});
  EXPECT_EQ(nudgeState(s(), 1), (NudgeStateRecord{1, std::nullopt, 70, 9}));
  EXPECT_EQ(nudgeState(s(), 4), std::nullopt);
}

}  // namespace
}  // namespace tavrel::store
