// The day plan and the app snapshot lists on a migrated file.
#include "store/work/work_plan.h"

#include <gtest/gtest.h>

#include "store/snapshots/snapshots.h"
#include "store/work/work_items.h"
#include "store/work/work_test_support.h"

namespace tavrel::store {
namespace {

using namespace worktest;

const std::string kToday = "2025-03-07";
const std::string kTomorrow = "2025-03-08";

TEST(WorkPlan, PlacesOpenItemsAddsTitlesAndDefers) {
  FileStore store;
  const int64_t done = addItem(*store, {.key = "manual:done", .state = "done"});
  const int64_t a = addItem(*store, {.key = "manual:a"});
  const int64_t b = addItem(*store, {.key = "manual:b", .state = "waiting"});
  const int64_t old = addItem(*store, {.key = "manual:old"});
  exec(*store, "UPDATE work_items SET scheduled_for = ?, day_rank = 2 WHERE id = ?", {kToday, old});

  const std::vector<int64_t> placed = applyWorkPlan(
      *store,
      {WorkPlanEntry::item(done), WorkPlanEntry::item(a), WorkPlanEntry::added("Call the bank"),
       WorkPlanEntry::item(9999), WorkPlanEntry::item(b)},
      {b, done}, kToday, kTomorrow, 5000);
  ASSERT_EQ(placed.size(), 3u);
  EXPECT_EQ(placed[0], a);
  EXPECT_EQ(placed[2], b);  // placed, then deferred: still reported
  const WorkItemRecord added = *workItem(*store, placed[1]);
  EXPECT_EQ(added.key, "manual:call the bank");
  EXPECT_EQ(added.sourceKind, WorkSourceKind::manual);
  EXPECT_EQ(added.dayRank, 1);
  EXPECT_EQ(added.createdAt, 5000);

  EXPECT_EQ(workItem(*store, a)->dayRank, 0);
  EXPECT_EQ(workItem(*store, a)->touchedAt, 5000);
  EXPECT_EQ(workItem(*store, b)->scheduledFor, kTomorrow);
  EXPECT_EQ(workItem(*store, b)->dayRank, std::nullopt);
  EXPECT_EQ(workItem(*store, old)->scheduledFor, kToday);  // left out: keeps its day
  EXPECT_EQ(workItem(*store, old)->dayRank, std::nullopt);
  EXPECT_EQ(workItem(*store, done)->scheduledFor, std::nullopt);

  // The same title in the next plan is the same item, placed again while open.
  const std::vector<int64_t> again =
      applyWorkPlan(*store, {WorkPlanEntry::added("call the bank!")}, {}, kToday, kTomorrow, 6000);
  EXPECT_EQ(again, std::vector<int64_t>{placed[1]});
  EXPECT_EQ(workItem(*store, placed[1])->dayRank, 0);
  EXPECT_EQ(workItem(*store, a)->dayRank, std::nullopt);
}

TEST(WorkPlan, AppSnapshotLists) {
  FileStore store;
  const int64_t session = addSession(*store);
  const int64_t day = 86'400'000;
  const int64_t since = 10 * day;
  auto moment = [&](const std::string& app, const std::string& domain, int64_t captured,
                    std::optional<int64_t> lastSeen, SnapshotSource source = SnapshotSource::ax) {
    const int64_t id = insertSnapshot(*store, SnapshotRecord::make({.sessionID = session,
                                                                    .capturedAt = captured,
                                                                    .appBundleID = app,
                                                                    .appName = app,
                                                                    .text = "t"}));
    exec(*store,
         "UPDATE snapshots SET domain = ?, last_seen_at = COALESCE(?, captured_at), source = ? "
         "WHERE id = ?",
         {domain, platform::dbValue(lastSeen), std::string(enumText(source)), id});
    return id;
  };
  const int64_t tooOld = moment("com.a", "", since - 2 * day, since + 5);  // seen late, but old
  const int64_t m1 = moment("com.a", "", since - day, since + 1);
  const int64_t m2 = moment("com.b", "x.org", since + 2, std::nullopt);
  const int64_t m3 = moment("com.c", "x.org", since + 3, since + 9);
  const int64_t m4 = moment("com.a", "", since + 4, std::nullopt);
  moment("com.a", "", since + 5, std::nullopt, SnapshotSource::hook);
  moment("com.a", "", since + 6, std::nullopt, SnapshotSource::backgroundRead);
  moment("com.z", "", since + 7, std::nullopt);
  auto ids = [](const std::vector<SnapshotRecord>& rows) {
    std::vector<int64_t> out;
    for (const SnapshotRecord& r : rows) out.push_back(*r.id);
    return out;
  };
  EXPECT_EQ(ids(listAppSnapshots(*store, {"com.a"}, {"x.org"}, since, 10)),
            (std::vector<int64_t>{m1, m2, m4, m3}));
  EXPECT_EQ(ids(listAppSnapshots(*store, {}, {"x.org"}, since, 10)),
            (std::vector<int64_t>{m2, m3}));
  EXPECT_EQ(ids(listAppSnapshots(*store, {"com.a"}, {"x.org"}, since, 2)),
            (std::vector<int64_t>{m4, m3}));
  EXPECT_TRUE(listAppSnapshots(*store, {}, {}, since, 10).empty());
  (void)tooOld;
}

}  // namespace
}  // namespace tavrel::store
