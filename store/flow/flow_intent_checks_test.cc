#include "store/flow/flow_intent_checks.h"

#include <gtest/gtest.h>

#include "store/flow/flow_test_support.h"

namespace tavrel::store {
namespace {

using namespace flowtest;

struct IntentFixture {
  FileStore store;
  int64_t lane = addLane(*store, addSession(*store));
  int64_t prompt = addSnapshot(*store, "make the tests pass");
  int64_t report = addSnapshot(*store, "done: tests pass");

  FlowIntentCheckRecord check(int64_t turn, int64_t builtAt, const std::string& rows = "[{}]") {
    return {.laneID = lane,
            .turn = turn,
            .requestSnapshotID = prompt,
            .reportSnapshotID = report,
            .builtAt = builtAt,
            .spansJSON = "[]",
            .rowsJSON = rows,
            .model = "m1"};
  }
};

TEST(FlowIntentChecks, RebuildReplacesAllButTheClickThrough) {
  IntentFixture f;
  FlowIntentCheckRecord first = f.check(1, 100);
  first.openedSpan = 3;
  int64_t id = upsertFlowIntentCheck(*f.store, first);
  EXPECT_EQ(flowIntentCheck(*f.store, f.lane, 1)->openedSpan, 3);
  FlowIntentCheckRecord second = f.check(1, 200, "[{\"span_id\":1}]");
  second.reportSnapshotID.reset();
  second.model = "m2";
  second.state = "stale";
  second.servedBy = "adapter";
  second.openedSpan = 9;
  EXPECT_EQ(upsertFlowIntentCheck(*f.store, second), id);
  FlowIntentCheckRecord got = *flowIntentCheck(*f.store, f.lane, 1);
  second.id = id;
  second.openedSpan = 3;
  EXPECT_EQ(got, second);
  setFlowIntentCheckOpenedSpan(*f.store, f.lane, 1, std::nullopt);
  EXPECT_EQ(flowIntentCheck(*f.store, f.lane, 1)->openedSpan, std::nullopt);
  setFlowIntentCheckOpenedSpan(*f.store, f.lane, 7, 1);  // no check: nothing
  EXPECT_EQ(exportFlowIntentChecks(*f.store).size(), 1u);
}

TEST(FlowIntentChecks, ListingShowsCompleteChecksCountingShowsAll) {
  IntentFixture f;
  upsertFlowIntentCheck(*f.store, f.check(1, 100, "[]"));
  FlowIntentCheckRecord noReport = f.check(2, 100);
  noReport.reportSnapshotID.reset();
  upsertFlowIntentCheck(*f.store, noReport);
  int64_t a = upsertFlowIntentCheck(*f.store, f.check(3, 150));
  int64_t b = upsertFlowIntentCheck(*f.store, f.check(4, 150));
  upsertFlowIntentCheck(*f.store, f.check(5, 50));
  auto listed = flowIntentChecks(*f.store, 100, 10);
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].id, b);
  EXPECT_EQ(listed[1].id, a);
  EXPECT_EQ(flowIntentCheckCount(*f.store, 100), 4);
  expectInvalid([&] { flowIntentChecks(*f.store, 0, -1); },
                "flowIntentChecks: the limit is negative");
}

TEST(FlowIntentChecks, DeletingWhatACheckCitesRemovesIt) {
  for (const char* table : {"flow_lanes", "prompt", "report"}) {
    SCOPED_TRACE(table);
    IntentFixture f;
    upsertFlowIntentCheck(*f.store, f.check(1, 100));
    if (std::string(table) == "flow_lanes") {
      exec(*f.store, "DELETE FROM flow_lanes WHERE id = ?", {f.lane});
    } else {
      exec(*f.store, "DELETE FROM snapshots WHERE id = ?",
           {std::string(table) == "prompt" ? f.prompt : f.report});
    }
    EXPECT_TRUE(exportFlowIntentChecks(*f.store).empty());
  }
}

}  // namespace
}  // namespace tavrel::store
