// Every multi-statement write of the flow store is one transaction: a failure on its last
// statement leaves the file exactly as it was.
#include <gtest/gtest.h>

#include "store/flow/flow_events.h"
#include "store/flow/flow_memory_reads.h"
#include "store/flow/flow_reviews.h"
#include "store/flow/flow_sensor_packs.h"
#include "store/flow/flow_sensor_runs.h"
#include "store/flow/flow_test_support.h"
#include "store/flow/flow_window_reads.h"
#include "store/flow/flow_work_understanding.h"

namespace tavrel::store {
namespace {

using namespace flowtest;

TEST(FlowAtomicity, MultiStepWritesLeaveNothingBehindWhenTheLastStatementFails) {
  FileStore store;
  int64_t session = addSession(*store, 100, 200);
  int64_t snap = addSnapshot(*store, "page");
  std::vector<int64_t> events;
  store->dbQueue().write([&](platform::Database& db) {
    for (int i = 0; i < 1200; ++i) events.push_back(insertFlowEvent(db, makeEvent(session, i)));
  });

  // Stamping in chunks: the last chunk fails.
  store.expectAtomic(
      "CREATE TEMP TRIGGER fail_last BEFORE UPDATE OF sent_at ON main.flow_events "
      "WHEN OLD.id = " +
          std::to_string(events.back()) + " BEGIN SELECT RAISE(ABORT, 'last statement'); END",
      [&] { markFlowEventsSent(*store, events, 5); });

  // The session review: its event is written last.
  FlowReviewWrite review;
  review.review = {.sessionID = session, .builtAt = 1, .numbersJSON = "{}", .sourceIDs = "[]"};
  review.tip = TipRecord{.kind = "agent_idle",
                         .headline = "h",
                         .numbersJSON = "{}",
                         .evidence = "[]",
                         .deepLink = "tavrel://page/automations"};
  review.event = makeEvent(session, 1, "flow_session_ended");
  store.expectAtomic(
      "CREATE TEMP TRIGGER fail_last BEFORE INSERT ON main.flow_events "
      "WHEN NEW.kind = 'flow_session_ended' BEGIN SELECT RAISE(ABORT, 'last statement'); END",
      [&] { insertFlowReviewOnce(*store, review); });

  // The chat distraction: the drift rule is written last.
  int64_t run = insertFlowSensorRun(*store, {.sensor = "ChatAboutLane",
                                             .sessionID = session,
                                             .bundleID = "com.example.chat",
                                             .snapshotID = snap,
                                             .inputHash = "h",
                                             .model = "m",
                                             .role = "flow_sensor",
                                             .value = "lane",
                                             .reason = "r",
                                             .mode = "applied",
                                             .createdAt = 1});
  store.expectAtomic(
      "CREATE TEMP TRIGGER fail_last BEFORE INSERT ON main.drift_rules "
      "BEGIN SELECT RAISE(ABORT, 'last statement'); END",
      [&] {
        recordChatDistraction(*store, run, "chat", "com.example.chat", "com.example.chat", 5);
      });

  // A pack write: the new pack is inserted after the old ones went stale.
  writeFlowSensorPack(*store, "TurnEnding", std::nullopt, "first", "[]", 1);
  store.expectAtomic(
      "CREATE TEMP TRIGGER fail_last BEFORE INSERT ON main.flow_sensor_packs "
      "BEGIN SELECT RAISE(ABORT, 'last statement'); END",
      [&] { writeFlowSensorPack(*store, "TurnEnding", std::nullopt, "second", "[]", 2); });

  // A window read: the prune runs after the insert.
  insertFlowWindowRead(*store, {.at = 1,
                                .appBundleID = "a",
                                .dedupeKey = "k",
                                .generation = "g",
                                .lane = "none",
                                .relationship = "r",
                                .surface = "s",
                                .servedBy = "decision",
                                .model = "m",
                                .outcome = "shadow"});
  store.expectAtomic(
      "CREATE TEMP TRIGGER fail_last BEFORE DELETE ON main.flow_window_reads "
      "BEGIN SELECT RAISE(ABORT, 'last statement'); END",
      [&] {
        insertFlowWindowRead(*store, {.at = kFlowWindowReadRetentionMs * 2,
                                      .appBundleID = "a",
                                      .dedupeKey = "k",
                                      .generation = "g",
                                      .lane = "none",
                                      .relationship = "r",
                                      .surface = "s",
                                      .servedBy = "decision",
                                      .model = "m",
                                      .outcome = "shadow"});
      });

  // A replay: its source rows are written last.
  store.expectAtomic(
      "CREATE TEMP TRIGGER fail_last BEFORE INSERT ON main.flow_work_replay_sources "
      "BEGIN SELECT RAISE(ABORT, 'last statement'); END",
      [&] { insertFlowWorkReplay(*store, "R", snap, {}, 1, "{}", {}); });
}

}  // namespace
}  // namespace tavrel::store
