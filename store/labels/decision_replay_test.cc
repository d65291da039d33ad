#include "store/labels/decision_replay.h"

#include <gtest/gtest.h>

#include "store/flow/flow_sensor_packs.h"
#include "store/flow/flow_sensor_runs.h"
#include "store/flow/flow_test_support.h"
#include "store/labels/decision_labels.h"
#include "store/memory/memory_test_support.h"

namespace tavrel::store {
namespace {

using memtest::exec;
using memtest::scalar;

class DecisionReplay : public ::testing::Test {
 protected:
  void SetUp() override { store_ = TavrelStore::inMemory(); }

  int64_t batch(int64_t at, const std::string& state = "fresh",
                const std::string& role = "entity_admit") {
    return insertDecisionBatch(*store_,
                               DecisionBatchRecord{.role = role, .state = state, .createdAt = at});
  }
  int64_t label(std::optional<int64_t> batchID, int64_t at, const std::string& source = "model",
                const std::string& state = "fresh", const std::string& role = "entity_admit") {
    return insertDecisionLabel(*store_, DecisionLabelRecord{.role = role,
                                                            .question = "q",
                                                            .state = state,
                                                            .createdAt = at,
                                                            .batchID = batchID,
                                                            .labelSource = source});
  }

  // Each unit as its batch id (0 without a batch) and its label ids.
  std::vector<std::pair<int64_t, std::vector<int64_t>>> units(int64_t since, int64_t limit) {
    std::vector<std::pair<int64_t, std::vector<int64_t>>> out;
    for (const ReplayDecisionBatch& u :
         replayDecisionBatches(*store_, "entity_admit", since, limit)) {
      std::vector<int64_t> ids;
      for (const DecisionLabelRecord& l : u.labels) ids.push_back(*l.id);
      out.push_back({u.batch ? *u.batch->id : 0, ids});
    }
    return out;
  }

  ReplayLabelWrite write(int64_t at, std::optional<std::string> verdict) {
    return ReplayLabelWrite{.role = "entity_admit",
                            .question = "q",
                            .kind = "choice",
                            .stateJSON = "{}",
                            .questionJSON = "{}",
                            .sourceIDs = "[]",
                            .answerJSON = R"({"choice":"yes"})",
                            .confidence = 0.5,
                            .servedBy = "decision",
                            .model = "m",
                            .judgeVerdict = verdict,
                            .createdAt = at,
                            .labelSource = "replay",
                            .policyVersion = "p2",
                            .questionVersion = "q2",
                            .optionsCount = 3,
                            .candidateSetHash = "h"};
  }

  std::unique_ptr<TavrelStore> store_;
};

TEST_F(DecisionReplay, BatchesThenUnbatchedLabelsUpToTheLimit) {
  int64_t older = batch(100);
  int64_t b1 = label(older, 500);  // a label's own time does not matter
  int64_t b2 = label(older, 1);
  label(older, 2, "model", "stale");
  label(older, 3, "replay");
  int64_t newer = batch(200);
  int64_t n1 = label(newer, 200);
  int64_t onlyReplays = batch(300);
  label(onlyReplays, 300, "replay");
  int64_t staleBatch = batch(400, "stale");
  label(staleBatch, 400);
  label(batch(500, "fresh", "memory_select"), 500, "model", "fresh", "memory_select");
  batch(600);  // no labels at all
  int64_t u1 = label(std::nullopt, 150);
  int64_t u2 = label(std::nullopt, 160);
  label(std::nullopt, 170, "replay");
  label(std::nullopt, 50);  // before `since`

  using Units = std::vector<std::pair<int64_t, std::vector<int64_t>>>;
  EXPECT_EQ(units(100, 10), (Units{{newer, {n1}}, {older, {b1, b2}}, {0, {u2}}, {0, {u1}}}));
  EXPECT_EQ(units(100, 3), (Units{{newer, {n1}}, {older, {b1, b2}}, {0, {u2}}}));
  EXPECT_EQ(units(100, 2), (Units{{newer, {n1}}, {older, {b1, b2}}}));
  EXPECT_EQ(units(100, 0), Units{});
  EXPECT_EQ(units(150, 10), (Units{{newer, {n1}}, {0, {u2}}, {0, {u1}}}));
}

TEST_F(DecisionReplay, LaneStateAtAMoment) {
  exec(
      *store_,
      "INSERT INTO flow_sessions (id, started_at, planned_end_at, source) VALUES (1, 0, 1, 'cli')");
  exec(*store_,
       "INSERT INTO flow_lanes (id, session_id, kind, title, anchor_json, ordinal, created_at) "
       "VALUES (1, 1, 'agent', 't', '{}', 1, 0), (2, 1, 'agent', 't', '{}', 2, 0)");
  auto observe = [&](int64_t lane, int64_t at, const char* field, const char* to) {
    exec(*store_,
         "INSERT INTO flow_lane_observations (lane_id, observed_at, turn, field, from_value, "
         "to_value, source, channel) VALUES (?, ?, 0, ?, '', ?, 's', 'c')",
         {lane, at, std::string(field), std::string(to)});
  };
  observe(1, 10, "pending", "needs_input");
  observe(1, 20, "focus", "here");
  observe(1, 30, "run", "running");
  observe(1, 30, "run", "stopped");
  observe(1, 40, "run", "later");
  observe(2, 10, "run", "running");

  EXPECT_FALSE(replayLaneState(*store_, 1, 9));
  EXPECT_EQ(replayLaneState(*store_, 1, 10), (ReplayLaneState{"unknown", "needs_input"}));
  EXPECT_EQ(replayLaneState(*store_, 1, 35), (ReplayLaneState{"stopped", "needs_input"}));
  EXPECT_EQ(replayLaneState(*store_, 2, 99), (ReplayLaneState{"running", "none"}));
  EXPECT_FALSE(replayLaneState(*store_, 3, 99));
}

TEST_F(DecisionReplay, WritesReplayLabelsWithTheColumnsTheTableHas) {
  EXPECT_TRUE(decisionLabelsCarryLabelSource(*store_));
  EXPECT_EQ(insertReplayLabels(*store_, {}), 0);
  EXPECT_EQ(insertReplayLabels(*store_, {write(10, "overruled"), write(20, std::nullopt)}), 2);
  EXPECT_EQ(replayLabelCount(*store_, "entity_admit"), 2);
  EXPECT_EQ(replayLabelCount(*store_, "memory_select"), 0);
  EXPECT_EQ(scalar(*store_, "SELECT judged_at FROM decision_labels WHERE created_at = 10"), 10);
  EXPECT_EQ(scalar(*store_,
                   "SELECT COUNT(*) FROM decision_labels WHERE created_at = 20 AND "
                   "judged_at IS NULL AND applied = 0 AND state = 'fresh' AND "
                   "options_count = 3 AND candidate_set_hash = 'h'"),
            1);
  // Replay labels are never replayed.
  EXPECT_TRUE(replayDecisionBatches(*store_, "entity_admit", 0, 10).empty());

  exec(*store_, "ALTER TABLE decision_labels DROP COLUMN candidate_set_hash");
  EXPECT_EQ(insertReplayLabels(*store_, {write(30, std::nullopt)}), 1);
  EXPECT_EQ(scalar(*store_, "SELECT options_count FROM decision_labels WHERE created_at = 30"), 3);

  // A failing label undoes the labels before it.
  ReplayLabelWrite orphan = write(40, std::nullopt);
  orphan.batchID = 999;
  EXPECT_ANY_THROW(insertReplayLabels(*store_, {write(40, std::nullopt), orphan}));
  EXPECT_EQ(scalar(*store_, "SELECT COUNT(*) FROM decision_labels WHERE created_at = 40"), 0);
}

TEST_F(DecisionReplay, ALayoutWithoutTheLaterColumnsReadsAsTheModelsAndWritesNothing) {
  int64_t b = batch(100);
  label(b, 100);
  label(std::nullopt, 100, "replay");  // indistinguishable once the column is gone
  for (const char* column : {"label_source", "policy_version", "question_version", "options_count",
                             "candidate_set_hash"})
    exec(*store_, std::string("ALTER TABLE decision_labels DROP COLUMN ") + column);

  EXPECT_FALSE(decisionLabelsCarryLabelSource(*store_));
  EXPECT_FALSE(decisionLabelColumns(*store_).contains("policy_version"));
  std::vector<ReplayDecisionBatch> got = replayDecisionBatches(*store_, "entity_admit", 0, 10);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].labels[0].labelSource, "model");
  EXPECT_EQ(got[0].labels[0].policyVersion, std::nullopt);
  EXPECT_FALSE(got[1].batch);
  EXPECT_EQ(insertReplayLabels(*store_, {write(1, std::nullopt)}), 0);
  EXPECT_EQ(replayLabelCount(*store_, "entity_admit"), 0);
  EXPECT_EQ(scalar(*store_, "SELECT COUNT(*) FROM decision_labels"), 2);
}

TEST(DecisionReplaySensors, OnlyReadingsAModelMadeAreReplayedNewestFirst) {
  memtest::FileStore store;
  int64_t session = flowtest::addSession(*store);
  int64_t snap = flowtest::addSnapshot(*store, "$ make\n> done");
  auto run = [&](const std::string& sensor, int64_t at, const std::string& model,
                 std::optional<std::string> error = {}) {
    return insertFlowSensorRun(*store, FlowSensorRunRecord{.sensor = sensor,
                                                           .sessionID = session,
                                                           .bundleID = "com.example.terminal",
                                                           .snapshotID = snap,
                                                           .inputHash = "h",
                                                           .model = model,
                                                           .role = "flow_sensor",
                                                           .value = "finished",
                                                           .reason = "r",
                                                           .errorKind = error,
                                                           .mode = "applied",
                                                           .createdAt = at});
  };
  int64_t early = run("TurnEnding", 50, "m1");
  int64_t a = run("TurnEnding", 100, "m1");
  int64_t b = run("AgentWaiting", 100, "m2");
  run("TurnEnding", 200, "rule");
  run("TurnEnding", 210, "none");
  run("AgentWaiting", 220, "m2", "malformed");
  int64_t c = run("AgentWaiting", 300, "m2");
  auto ids = [&](std::optional<std::string> sensor, int64_t since, int64_t limit) {
    std::vector<int64_t> out;
    for (const auto& r : replayFlowSensorRuns(*store, sensor, since, limit)) out.push_back(*r.id);
    return out;
  };
  EXPECT_EQ(ids(std::nullopt, 100, 10), (std::vector<int64_t>{c, b, a}));
  EXPECT_EQ(ids(std::string("TurnEnding"), 0, 10), (std::vector<int64_t>{a, early}));
  EXPECT_EQ(ids(std::string("AgentWaiting"), 0, 1), (std::vector<int64_t>{c}));
  EXPECT_EQ(ids(std::nullopt, 301, 10), (std::vector<int64_t>{}));
  EXPECT_EQ(ids(std::nullopt, 0, -1).size(), 4u);
}

TEST(DecisionReplaySensors, APackIsFoundByItsKeyStaleOrNot) {
  memtest::FileStore store;
  auto pack = [&](std::optional<std::string> bundle, int64_t version, const std::string& state) {
    return upsertFlowSensorPack(*store, FlowSensorPackRecord{.sensor = "TurnEnding",
                                                             .bundleID = bundle,
                                                             .text = "pack",
                                                             .version = version,
                                                             .builtAt = 10,
                                                             .builtFromJSON = "[]",
                                                             .state = state});
  };
  int64_t everyApp = pack(std::nullopt, 1, "stale");
  int64_t terminal = pack(std::string("com.example.terminal"), 1, "fresh");
  int64_t later = pack(std::nullopt, 2, "fresh");
  auto found = [&](std::optional<std::string> bundle, int64_t version) -> int64_t {
    auto p = flowSensorPack(*store, "TurnEnding", bundle, version);
    return p ? *p->id : 0;
  };
  EXPECT_EQ(found(std::nullopt, 1), everyApp);
  EXPECT_EQ(found(std::string(""), 1), everyApp);
  EXPECT_EQ(found(std::string("com.example.terminal"), 1), terminal);
  EXPECT_EQ(found(std::nullopt, 2), later);
  EXPECT_EQ(found(std::string("com.example.other"), 1), 0);
  EXPECT_EQ(found(std::nullopt, 3), 0);
  EXPECT_FALSE(flowSensorPack(*store, "AgentWaiting", std::nullopt, 1).has_value());
}

}  // namespace
}  // namespace tavrel::store
