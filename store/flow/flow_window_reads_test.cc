#include "store/flow/flow_window_reads.h"

#include <gtest/gtest.h>

#include "store/capture/capture_state.h"
#include "store/flow/flow_drift.h"
#include "store/flow/flow_observations.h"
#include "store/flow/flow_test_support.h"
#include "store/flow/flow_work_context.h"

namespace tavrel::store {
namespace {

using namespace flowtest;

constexpr int64_t kDays30 = 2'592'000'000;

FlowWindowReadRecord windowRead(int64_t at) {
  return {.at = at,
          .appBundleID = "com.example.mail",
          .dedupeKey = "k",
          .generation = "g1",
          .lane = "none",
          .relationship = "unrelated",
          .surface = "inbox",
          .servedBy = "decision",
          .model = "m",
          .latencyMs = 120,
          .outcome = "shadow"};
}

TEST(FlowWindowReads, ThirtyDaysBehindTheNewestInsert) {
  FileStore store;
  const int64_t t = 10'000'000'000;
  int64_t first = insertFlowWindowRead(*store, windowRead(t));
  insertFlowWindowRead(*store, windowRead(t + kDays30));
  EXPECT_EQ(exportFlowWindowReads(*store).size(), 2u);  // exactly 30 days: kept
  insertFlowWindowRead(*store, windowRead(t + 5));      // an old read prunes nothing newer
  EXPECT_EQ(exportFlowWindowReads(*store).size(), 3u);
  insertFlowWindowRead(*store, windowRead(t + kDays30 + 1));
  std::vector<FlowWindowReadRecord> left = exportFlowWindowReads(*store);
  ASSERT_EQ(left.size(), 3u);
  EXPECT_NE(left[0].id, first);  // 30 days + 1 ms: pruned

  int64_t same1 = insertFlowWindowRead(*store, windowRead(t + kDays30 + 1));
  auto recent = flowWindowReads(*store, t + kDays30 + 1, 10);
  ASSERT_EQ(recent.size(), 2u);
  EXPECT_EQ(recent[0].id, same1);
  expectInvalid([&] { flowWindowReads(*store, 0, -1); }, "flowWindowReads: the limit is negative");

  FlowWindowReadRecord orphan = windowRead(t + kDays30 * 3);
  orphan.snapshotID = 424242;
  EXPECT_THROW(insertFlowWindowRead(*store, orphan), platform::DatabaseError);
  EXPECT_EQ(exportFlowWindowReads(*store).size(), 4u);  // nothing pruned either
}

TEST(FlowWindowReads, CallsCountReservedWorkReadings) {
  FileStore store;
  int64_t snap = addSnapshot(*store, "p");
  std::optional<int64_t> id = reserveFlowWorkReading(*store, snap, 100, "c", "h", 10);
  settleFlowWorkReading(*store, *id, 1, 1, std::nullopt, "m", "decision", 100);
  insertFlowWorkReading(*store, snap, 100, "c", "h", "m", "decision", "apply", "{}");
  EXPECT_EQ(flowWindowReadCalls(*store, 100), 1);
  EXPECT_EQ(flowWindowReadCalls(*store, 101), 0);
}

TEST(FlowWindowReads, ReplayedSwitchesLastFrontAndRules) {
  FileStore store;
  int64_t session = addSession(*store);
  int64_t lane = addLane(*store, session, 0, 1000);
  FlowLaneRecord shortLived = makeLane(session, 1, 500);
  shortLived.lifetime = "closed";
  shortLived.closedAt = 800;
  insertFlowLane(*store, shortLived);
  auto ledger = [&](int64_t start, int64_t end, const std::string& app) {
    return insertLedgerEntry(*store, {.startedAt = start, .endedAt = end, .appBundleID = app});
  };
  ledger(800, 900, "com.example.mail");  // the only lane open then closed exactly at 800
  int64_t exact = ledger(2000, 2500, "com.example.mail");  // exactly the minimum dwell
  ledger(3000, 3499, "com.example.mail");                  // too short
  int64_t before = addSnapshot(*store, "4 s before", 2000 - 4000, "com.example.mail");
  addSnapshot(*store, "4 s after the end", 2500 + 4000, "com.example.mail");
  addSnapshot(*store, "6 s before", 2000 - 6000, "com.example.mail");
  auto switches = replayWindowSwitches(*store, 0, 10, 500);
  ASSERT_EQ(switches.size(), 1u);
  EXPECT_EQ(switches[0].ledger.id, exact);
  EXPECT_EQ(switches[0].snapshot->id, before);
  EXPECT_EQ(switches[0].sessionID, session);
  ASSERT_EQ(switches[0].lanes.size(), 1u);
  EXPECT_EQ(switches[0].lanes[0].id, lane);

  insertFlowObservation(*store, makeObservation(lane, 100, "focus", "front"));
  FlowLaneObservationRecord left = makeObservation(lane, 150, "focus", "away");
  left.fromValue = "front";
  insertFlowObservation(*store, left);
  insertFlowObservation(*store, makeObservation(lane, 200, "focus", "front"));
  EXPECT_TRUE(replayLaneLastFront(*store, {}, 1000).empty());
  EXPECT_EQ(replayLaneLastFront(*store, {lane, lane}, 200),
            (std::map<int64_t, int64_t>{{lane, 150}}));
  EXPECT_EQ(flowLaneLastFront(*store, session, 1000), (std::map<int64_t, int64_t>{{lane, 200}}));

  upsertDriftRule(*store, {.kind = "app", .pattern = "a", .source = "user", .createdAt = 10});
  upsertDriftRule(*store, {.kind = "app", .pattern = "b", .source = "user", .createdAt = 11});
  EXPECT_EQ(replayDriftRules(*store, 10).size(), 1u);
}

}  // namespace
}  // namespace tavrel::store
