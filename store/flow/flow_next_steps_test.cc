#include "store/flow/flow_next_steps.h"

#include <gtest/gtest.h>

#include "store/flow/flow_test_support.h"

namespace tavrel::store {
namespace {

using namespace flowtest;

FlowNextStepRecord step(std::optional<int64_t> lane, std::optional<int64_t> turn, int64_t at,
                        const std::string& title = "Reply") {
  return {.source = "typed",
          .laneID = lane,
          .turn = turn,
          .act = "reply_to_agent",
          .title = title,
          .state = "done",
          .createdAt = at,
          .updatedAt = at};
}

TEST(FlowNextSteps, TurnStepsRebuildInPlaceKeepingTheUsersState) {
  FileStore store;
  int64_t lane = addLane(*store, addSession(*store));
  int64_t id = upsertTurnNextStep(*store, step(lane, 1, 10));
  FlowNextStepRecord stored = exportFlowNextSteps(*store).at(0);
  EXPECT_EQ(stored.source, "turn");
  EXPECT_EQ(stored.state, "open");
  setNextStepState(*store, id, "done", 11);
  FlowNextStepRecord rebuilt = step(lane, 1, 20, "Open the doc");
  rebuilt.act = "go_to_document";
  rebuilt.app = "com.example.docs";
  rebuilt.url = "file:///a";
  rebuilt.confidence = 0.5;
  EXPECT_EQ(upsertTurnNextStep(*store, rebuilt), id);
  stored = exportFlowNextSteps(*store).at(0);
  EXPECT_EQ(stored.state, "done");
  EXPECT_EQ(stored.createdAt, 10);
  EXPECT_EQ(stored.updatedAt, 20);
  EXPECT_EQ(stored.title, "Open the doc");
  EXPECT_EQ(stored.url, "file:///a");

  // Without a lane or a turn every call is a new row, never listed as a lane's step.
  int64_t loose1 = upsertTurnNextStep(*store, step(std::nullopt, 1, 30));
  int64_t loose2 = upsertTurnNextStep(*store, step(std::nullopt, 1, 30));
  EXPECT_NE(loose1, loose2);
  EXPECT_TRUE(openNextSteps(*store, {lane}, 1000).empty());
}

TEST(FlowNextSteps, TypedStepsDeduplicateWhileOpen) {
  FileStore store;
  FlowNextStepRecord typed = step(std::nullopt, std::nullopt, 10, "Write intro");
  typed.textKey = "write intro";
  typed.act = "planned";
  int64_t id = insertTypedNextStep(*store, typed);
  FlowNextStepRecord again = typed;
  again.title = "other title";
  again.app = "com.example.docs";
  again.updatedAt = 20;
  EXPECT_EQ(insertTypedNextStep(*store, again), id);
  FlowNextStepRecord stored = exportFlowNextSteps(*store).at(0);
  EXPECT_EQ(stored.title, "Write intro");
  EXPECT_EQ(stored.app, "com.example.docs");
  EXPECT_EQ(stored.updatedAt, 20);
  setNextStepState(*store, id, "dropped", 21);
  EXPECT_NE(insertTypedNextStep(*store, typed), id);
  FlowNextStepRecord unkeyed = typed;
  unkeyed.textKey = "";
  EXPECT_NE(insertTypedNextStep(*store, unkeyed), insertTypedNextStep(*store, unkeyed));
  EXPECT_EQ(openTypedNextSteps(*store, 10).size(), 3u);
  expectInvalid([&] { openTypedNextSteps(*store, -1); },
                "openTypedNextSteps: the limit is negative");
}

TEST(FlowNextSteps, OpenStepsTakeEachLanesNewestTurnStep) {
  FileStore store;
  int64_t session = addSession(*store);
  int64_t a = addLane(*store, session);
  int64_t b = addLane(*store, session, 1);
  upsertTurnNextStep(*store, step(a, 1, 10));
  int64_t aNewest = upsertTurnNextStep(*store, step(a, 2, 11));
  upsertTurnNextStep(*store, step(b, 1, 12));  // older, open
  int64_t bNewest = upsertTurnNextStep(*store, step(b, 2, 13));
  setNextStepState(*store, bNewest, "done", 14);
  FlowNextStepRecord typed = step(std::nullopt, std::nullopt, 100);
  int64_t atSince = insertTypedNextStep(*store, typed);
  typed.createdAt = 99;
  insertTypedNextStep(*store, typed);
  std::vector<int64_t> ids;
  for (const auto& s : openNextSteps(*store, {a, b}, 100)) ids.push_back(*s.id);
  EXPECT_EQ(ids, (std::vector<int64_t>{aNewest, atSince}));
  ids.clear();
  for (const auto& s : openNextSteps(*store, {}, 100)) ids.push_back(*s.id);
  EXPECT_EQ(ids, (std::vector<int64_t>{atSince}));
  setNextStepState(*store, bNewest, "open", 15);
  EXPECT_EQ(openNextSteps(*store, {b}, 1000).at(0).id, bNewest);
  setNextStepState(*store, 999, "done", 1);
  exec(*store, "DELETE FROM flow_lanes WHERE id = ?", {a});
  EXPECT_EQ(exportFlowNextSteps(*store).size(), 4u);
}

}  // namespace
}  // namespace tavrel::store
