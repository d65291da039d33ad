// The lane's page moves only forward; reservations, settlements and the budget's charges.
#include "store/flow/flow_work_context.h"

#include <gtest/gtest.h>

#include "store/flow/flow_test_support.h"

namespace tavrel::store {
namespace {

using namespace flowtest;

TEST(FlowWorkContext, PageMovesOnlyForwardForOpenLanesOfOpenSessions) {
  FileStore store;
  int64_t session = addSession(*store);
  int64_t lane = addLane(*store, session, 0, 100, "work");
  int64_t agent = addLane(*store, session, 1, 100, "agent");
  int64_t s5 = addSnapshot(*store, "p5");
  int64_t s6 = addSnapshot(*store, "p6");
  auto page = [&] { return exportFlowWorkContexts(*store).at(0); };
  rememberFlowWork(*store, lane, s6, 100);
  rememberFlowWork(*store, lane, s5, 90);  // older
  EXPECT_EQ(page().snapshotID, s6);
  rememberFlowWork(*store, lane, s5, 100);  // equal instant, smaller id
  EXPECT_EQ(page().snapshotID, s6);
  rememberFlowWork(*store, lane, s5, 101);
  EXPECT_EQ(page().snapshotID, s5);
  EXPECT_EQ(page().observedAt, 101);
  EXPECT_EQ(flowWorkSnapshot(*store, lane)->text, "p5");

  rememberFlowWork(*store, agent, s6, 200);
  EXPECT_EQ(flowMostRecentWork(*store, session), lane);  // agents are not work lanes
  int64_t lane2 = addLane(*store, session, 2, 100, "work");
  rememberFlowWork(*store, lane2, s6, 101);
  EXPECT_EQ(flowMostRecentWork(*store, session), lane2);  // greater snapshot id at equal instant

  FlowLaneRecord closed = makeLane(session, 3, 100, "work");
  closed.lifetime = "closed";
  int64_t closedLane = insertFlowLane(*store, closed);
  rememberFlowWork(*store, closedLane, s6, 300);
  int64_t ended = addSession(*store, 10, 20);
  rememberFlowWork(*store, addLane(*store, ended, 0, 10, "work"), s6, 300);
  rememberFlowWork(*store, lane, 9999, 400);  // no snapshot
  EXPECT_EQ(exportFlowWorkContexts(*store).size(), 3u);
  EXPECT_EQ(page().snapshotID, s5);
}

TEST(FlowWorkContext, ReservationsSettlementsAndBudget) {
  FileStore store;
  int64_t snap = addSnapshot(*store, "page");
  EXPECT_EQ(flowWorkBudget(*store, 0), (FlowWorkBudget{0, 0}));
  std::optional<int64_t> id = reserveFlowWorkReading(*store, snap, 100, "c1", "h", 1000);
  ASSERT_TRUE(id);
  EXPECT_EQ(exportFlowWorkReadings(*store).at(0).resultJSON,
            "{\"reservation_version\":1,\"reserved_tokens\":1000}");
  EXPECT_EQ(flowWorkBudget(*store, 100), (FlowWorkBudget{1, 1000}));
  EXPECT_EQ(flowWorkBudget(*store, 101), (FlowWorkBudget{0, 0}));

  struct Refused {
    const char* name;
    std::function<bool()> settle;
  };
  const std::vector<Refused> refused = {
      {"before the reservation",
       [&] { return settleFlowWorkReading(*store, *id, 600, 100, {}, "m", "decision", 99); }},
      {"capital served-by",
       [&] { return settleFlowWorkReading(*store, *id, 600, 100, {}, "m", "Decision", 100); }},
      {"cached above input",
       [&] { return settleFlowWorkReading(*store, *id, 600, 100, 601, "m", "decision", 100); }},
      {"no input tokens",
       [&] { return settleFlowWorkReading(*store, *id, 0, 100, {}, "m", "decision", 100); }},
      {"negative output",
       [&] { return settleFlowWorkReading(*store, *id, 600, -1, {}, "m", "decision", 100); }},
      {"overflow",
       [&] { return settleFlowWorkReading(*store, *id, INT64_MAX, 1, {}, "m", "decision", 100); }},
      {"empty model",
       [&] { return settleFlowWorkReading(*store, *id, 600, 100, {}, "", "decision", 100); }},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.name);
    EXPECT_FALSE(r.settle());
  }
  EXPECT_TRUE(settleFlowWorkReading(*store, *id, 600, 100, 600, "m", "adapter", 150));
  EXPECT_FALSE(settleFlowWorkReading(*store, *id, 600, 100, 600, "m", "adapter", 150));
  EXPECT_EQ(flowWorkBudget(*store, 0), (FlowWorkBudget{1, 700}));

  std::optional<int64_t> unsettled = reserveFlowWorkReading(*store, snap, 100, "c1", "h", 50);
  EXPECT_TRUE(settleFlowWorkReading(*store, *unsettled, 5, 0, std::nullopt, "m", "decision", 100));
  EXPECT_NE(exportFlowWorkReadings(*store).at(1).resultJSON.find("\"cached_input_tokens\":null"),
            std::string::npos);

  // Unusable ledger texts charge the default; other dispositions are not counted.
  exec(*store,
       "INSERT INTO flow_work_readings (snapshot_id, observed_at, contract_version, "
       "candidate_hash, model, served_by, disposition, result_json) VALUES "
       "(?, 100, 'c', 'h', 'm', 'decision', 'requested', '{}'), "
       "(?, 100, 'c', 'h', 'm', 'decision', 'requested', 'not json'), "
       "(?, 100, 'c', 'h', 'm', 'decision', 'apply', '{}')",
       {snap, snap, snap});
  EXPECT_EQ(flowWorkBudget(*store, 0), (FlowWorkBudget{4, 700 + 5 + 2 * 16384}));

  EXPECT_FALSE(reserveFlowWorkReading(*store, snap, 100, "c", "h", 0));
  EXPECT_FALSE(reserveFlowWorkReading(*store, 0, 100, "c", "h", 10));
  EXPECT_FALSE(reserveFlowWorkReading(*store, snap, -1, "c", "h", 10));
  EXPECT_FALSE(reserveFlowWorkReading(*store, snap + 100, 100, "c", "h", 10));
  EXPECT_TRUE(insertFlowWorkReading(*store, snap, 5, "c", "h", "m", "x", "apply", "{\"r\":1}"));
  EXPECT_FALSE(insertFlowWorkReading(*store, snap + 100, 5, "c", "h", "m", "x", "apply", "{}"));
  EXPECT_EQ(exportFlowWorkReadings(*store).size(), 6u);
}

}  // namespace
}  // namespace tavrel::store
