#include "store/flow/flow_sensor_runs.h"

#include <gtest/gtest.h>

#include "platform/json.h"
#include "store/flow/flow_test_support.h"
#include "store/flow/flow_work_context.h"

namespace tavrel::store {
namespace {

using namespace flowtest;

struct SensorFixture {
  FileStore store;
  int64_t session = addSession(*store);
  int64_t lane = addLane(*store, session);
  int64_t snap = addSnapshot(*store, "$ npm test\n> 12 passing");

  FlowSensorRunRecord run(int64_t at, const std::string& mode = "applied",
                          const std::string& model = "m1") {
    return {.sensor = "TurnEnding",
            .sessionID = session,
            .laneID = lane,
            .bundleID = "com.example.terminal",
            .snapshotID = snap,
            .inputHash = "h1",
            .model = model,
            .role = "flow_sensor",
            .value = "finished",
            .reason = "prompt is back",
            .mode = mode,
            .createdAt = at};
  }
  FlowSensorRunRecord stored(int64_t id) {
    for (auto& r : exportFlowSensorRuns(*store)) {
      if (r.id == id) return r;
    }
    throw std::runtime_error("no run");
  }
};

TEST(FlowSensorRuns, InsertStoresUnreferencedColumnsAndRefusesAMissingLane) {
  SensorFixture f;
  FlowSensorRunRecord r = f.run(10);
  r.predictedLaneID = 4040;
  r.sourceSnapshotID = 5050;
  int64_t id = insertFlowSensorRun(*f.store, r);
  r.id = id;
  EXPECT_EQ(f.stored(id), r);
  json::Value encoded = r.toJSON();
  EXPECT_EQ(encoded.find("verdict"), nullptr);
  EXPECT_EQ(FlowSensorRunRecord::fromJSON(encoded), r);
  FlowSensorRunRecord orphan = f.run(11);
  orphan.laneID = 999;
  EXPECT_THROW(insertFlowSensorRun(*f.store, orphan), platform::DatabaseError);
}

TEST(FlowSensorRuns, GuardedUpdatesLetTheFirstWriterWin) {
  SensorFixture f;
  int64_t shadow = insertFlowSensorRun(*f.store, f.run(10, "shadow"));
  int64_t applied = insertFlowSensorRun(*f.store, f.run(11));
  setFlowSensorRunApplied(*f.store, shadow, 20);
  EXPECT_EQ(f.stored(shadow).appliedAt, std::nullopt);
  setFlowSensorRunApplied(*f.store, applied, 21);
  setFlowSensorRunApplied(*f.store, applied, 22);
  EXPECT_EQ(f.stored(applied).appliedAt, 21);
  setFlowSensorRunMode(*f.store, applied, FlowSensorMode::shadow);
  EXPECT_EQ(f.stored(applied).mode, "applied");
  setFlowSensorRunMode(*f.store, shadow, FlowSensorMode::applied);
  EXPECT_EQ(f.stored(shadow).mode, "applied");

  setFlowSensorVerdict(*f.store, applied, FlowSensorVerdict::contradicted,
                       FlowSensorVerdictSource::user, std::nullopt, 30);
  EXPECT_EQ(f.stored(applied).verdict, std::nullopt);
  setFlowSensorVerdict(*f.store, applied, FlowSensorVerdict::contradicted,
                       FlowSensorVerdictSource::judge, "waiting", 31);
  FlowSensorRunRecord judged = f.stored(applied);
  EXPECT_EQ(judged.verdict, "contradicted");
  EXPECT_EQ(judged.verdictSource, "judge");
  EXPECT_EQ(judged.verdictAt, 31);
  EXPECT_EQ(judged.judgeValue, "waiting");
  setFlowSensorAppliedVerdict(*f.store, applied, FlowSensorVerdict::confirmed,
                              FlowSensorVerdictSource::hook, 32);
  EXPECT_EQ(f.stored(applied).verdict, "contradicted");
  setFlowSensorAppliedVerdict(*f.store, shadow, FlowSensorVerdict::confirmed,
                              FlowSensorVerdictSource::hook, 33);
  EXPECT_EQ(f.stored(shadow).verdict, "confirmed");
  EXPECT_EQ(f.stored(shadow).judgeValue, std::nullopt);
}

TEST(FlowSensorRuns, LookupsAndLists) {
  SensorFixture f;
  int64_t a = insertFlowSensorRun(*f.store, f.run(10));
  FlowSensorRunRecord other = f.run(10);
  other.sensor = "AgentWaiting";
  other.turn = 2;
  int64_t b = insertFlowSensorRun(*f.store, other);
  FlowSensorRunRecord failed = f.run(12, "applied", "none");
  failed.errorKind = "call_failed";
  int64_t c = insertFlowSensorRun(*f.store, failed);
  int64_t rule = insertFlowSensorRun(*f.store, f.run(13, "applied", "rule"));
  EXPECT_EQ(flowSensorRunByInput(*f.store, f.lane, "h1", std::nullopt)->id, rule);
  EXPECT_EQ(flowSensorRunByInput(*f.store, f.lane, "h1", "AgentWaiting")->id, b);
  EXPECT_EQ(flowSensorRunForTurn(*f.store, "AgentWaiting", f.lane, 2)->id, b);
  EXPECT_EQ(flowSensorRunSince(*f.store, "TurnEnding", "com.example.terminal", 10)->id, rule);
  EXPECT_EQ(flowSensorLatestRun(*f.store)->id, rule);
  EXPECT_EQ(flowSensorLatestError(*f.store)->id, c);
  auto ids = [](const std::vector<FlowSensorRunRecord>& runs) {
    std::vector<int64_t> out;
    for (const auto& r : runs) out.push_back(*r.id);
    return out;
  };
  EXPECT_EQ(ids(flowSensorRunsInSession(*f.store, f.session, 10)),
            (std::vector<int64_t>{a, b, c, rule}));
  EXPECT_EQ(ids(flowSensorRunsSince(*f.store, 12, 10)), (std::vector<int64_t>{rule, c}));
  setFlowSensorAppliedVerdict(*f.store, a, FlowSensorVerdict::confirmed,
                              FlowSensorVerdictSource::hook, 20);
  EXPECT_EQ(ids(flowSensorRunsUnjudged(*f.store, 0, 10)), (std::vector<int64_t>{c, b}));

  setFlowSensorRunApplied(*f.store, rule, 30);
  EXPECT_TRUE(flowSensorUnjudgedRuns(*f.store, f.session, "TurnEnding", {}, false, 10).empty());
  EXPECT_EQ(ids(flowSensorUnjudgedRuns(*f.store, f.session, "TurnEnding", {"finished"}, false, 10)),
            (std::vector<int64_t>{rule, c}));
  EXPECT_EQ(ids(flowSensorUnjudgedRuns(*f.store, f.session, "TurnEnding", {"finished"}, true, 10)),
            (std::vector<int64_t>{rule}));
  expectInvalid([&] { flowSensorRunsSince(*f.store, 0, -1); },
                "flowSensorRuns(since:): the limit is negative");
}

TEST(FlowSensorRuns, CountsBudgetPrecisionAndJudgeTally) {
  SensorFixture f;
  EXPECT_EQ(flowSensorCallCounts(*f.store, 0), (FlowSensorCallCounts{0, 0}));
  for (int i = 0; i < 3; ++i) {
    reserveFlowWorkReading(*f.store, f.snap, 100, "c1", "h", 1000);
  }
  insertFlowWorkReading(*f.store, f.snap, 100, "c1", "h", "m", "decision", "apply", "{}");
  EXPECT_EQ(flowSensorCallCounts(*f.store, 100), (FlowSensorCallCounts{3, 3}));
  insertFlowSensorRun(*f.store, f.run(100, "applied", "rule"));
  insertFlowSensorRun(*f.store, f.run(100, "shadow", "none"));
  insertFlowSensorRun(*f.store, f.run(100, "applied"));
  insertFlowSensorRun(*f.store, f.run(99, "applied"));
  EXPECT_EQ(flowSensorCallCounts(*f.store, 100), (FlowSensorCallCounts{5, 4}));

  FlowSensorRunRecord panes = f.run(1);
  panes.panes = 2;
  panes.value = "unknown";
  int64_t p = insertFlowSensorRun(*f.store, panes);
  setFlowSensorVerdict(*f.store, p, FlowSensorVerdict::confirmed, FlowSensorVerdictSource::judge,
                       std::nullopt, 5);
  FlowSensorRunRecord chat = f.run(1);
  chat.sensor = "ChatAboutLane";
  chat.bundleID = "com.example.chat";
  int64_t q = insertFlowSensorRun(*f.store, chat);
  setFlowSensorVerdict(*f.store, q, FlowSensorVerdict::contradicted, FlowSensorVerdictSource::judge,
                       "other", 5);
  auto counts = flowSensorRunCounts(*f.store);
  ASSERT_EQ(counts.size(), 2u);
  EXPECT_EQ(counts[0], (FlowSensorRunCounts{"ChatAboutLane", "com.example.chat", 1, 0, 1, 0, 0}));
  EXPECT_EQ(counts[1], (FlowSensorRunCounts{"TurnEnding", "com.example.terminal", 5, 1, 0, 1, 1}));
  EXPECT_EQ(flowSensorJudgeCounts(*f.store),
            (std::vector<FlowSensorJudgeCount>{{"ChatAboutLane", "contradicted", "other", 1},
                                               {"TurnEnding", "confirmed", std::nullopt, 1}}));

  // Deleting the run's session, lane or snapshot deletes it.
  exec(*f.store, "DELETE FROM snapshots WHERE id = ?", {f.snap});
  EXPECT_TRUE(exportFlowSensorRuns(*f.store).empty());
}

}  // namespace
}  // namespace tavrel::store
