// Sessions and lanes outside the reducer: guarded session writes, flag updates and merges,
// closing, and the lane lists and counts.
#include "store/flow/flow_sessions.h"

#include <gtest/gtest.h>

#include "platform/json.h"
#include "store/flow/flow_observations.h"
#include "store/flow/flow_open_session.h"
#include "store/flow/flow_test_support.h"

namespace tavrel::store {
namespace {

using namespace flowtest;

TEST(FlowSessions, RecordsRoundTripAndKeepTheirIDs) {
  FileStore store;
  int64_t session = addSession(*store);
  EXPECT_GT(session, 0);
  FlowLaneRecord lane = makeLane(session);
  lane.id = 57;
  lane.anchorJSON = "not json at all \xC3\xA9\x01";
  EXPECT_EQ(insertFlowLane(*store, lane), 57);
  EXPECT_EQ(*flowLane(*store, 57), lane);
  EXPECT_THROW(insertFlowLane(*store, lane), platform::DatabaseError);  // id taken

  FlowSessionRecord open = *flowSession(*store, session);
  json::Value encoded = open.toJSON();
  ASSERT_TRUE(encoded.isObject());
  EXPECT_EQ(encoded.asObject().size(), 5u);  // no ended_at, end_reason or name
  EXPECT_EQ(FlowSessionRecord::fromJSON(encoded), open);
}

TEST(FlowSessions, SessionWritesKeepTheirGuards) {
  FileStore store;
  int64_t id = addSession(*store, 100);
  endFlowSession(*store, id, 500, "stop");
  endFlowSession(*store, id, 900, "time");
  EXPECT_EQ(flowSession(*store, id)->endedAt, 500);
  EXPECT_EQ(flowSession(*store, id)->endReason, "stop");

  promoteFlowSession(*store, id, 9000, "Deep work", "composer");
  EXPECT_EQ(flowSession(*store, id)->source, "cli");  // ended: unchanged

  setFlowSessionAlertsPaused(*store, id, true);
  updateFlowSessionName(*store, id, "Writing");
  EXPECT_TRUE(flowSession(*store, id)->alertsPaused);
  EXPECT_EQ(flowSession(*store, id)->name, "Writing");
  updateFlowSessionName(*store, id, std::nullopt);
  EXPECT_EQ(flowSession(*store, id)->name, std::nullopt);

  int64_t open = addSession(*store, 200);
  promoteFlowSession(*store, open, 9000, "Deep work", "composer");
  EXPECT_EQ(flowSession(*store, open)->plannedEndAt, 9000);
  EXPECT_EQ(openFlowSession(*store)->id, open);
  endFlowSession(*store, 12345, 1, "stop");  // missing: no error

  // The window is closed at both ends.
  int64_t atTo = addSession(*store, 300);
  auto listed = flowSessions(*store, 100, 300, 10);
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0].id, atTo);
  EXPECT_EQ(listed[2].id, id);
}

TEST(FlowSessions, FlagUpdatesSetOnlyWhatIsGiven) {
  FileStore store;
  int64_t session = addSession(*store);
  exec(*store,
       "INSERT INTO entities (id, type, canonical_name, first_seen_at, last_seen_at) VALUES (7, "
       "'project', 'Tavrel', 1, 1)");
  FlowLaneRecord lane = makeLane(session);
  lane.projectID = 7;
  int64_t id = insertFlowLane(*store, lane);

  // Nothing given: no write at all, even for a missing lane.
  EXPECT_NO_THROW(updateFlowLaneFlags(*store, 999, std::nullopt, std::nullopt, std::nullopt,
                                      std::nullopt, std::nullopt));
  try {
    updateFlowLaneFlags(*store, 999, std::nullopt, true, std::nullopt, std::nullopt, std::nullopt);
    ADD_FAILURE();
  } catch (const StoreError& e) {
    EXPECT_EQ(e, StoreError::notFound("flow_lanes", 999));
  }

  updateFlowLaneFlags(*store, id, true, std::nullopt, std::nullopt, std::nullopt, "Renamed");
  FlowLaneRecord got = *flowLane(*store, id);
  EXPECT_TRUE(got.byHand);
  EXPECT_FALSE(got.pinned);
  EXPECT_EQ(got.projectID, 7);  // absent: kept
  EXPECT_EQ(got.title, "Renamed");
  updateFlowLaneFlags(*store, id, std::nullopt, std::nullopt, std::optional<int64_t>{},
                      std::nullopt, std::nullopt);
  EXPECT_EQ(flowLane(*store, id)->projectID, std::nullopt);  // given as null: cleared
}

TEST(FlowSessions, MergeWritesOnlyWhatChanged) {
  FileStore store;
  int64_t session = addSession(*store);
  int64_t id = addLane(*store, session);
  // A trigger counts the columns each UPDATE touched.
  exec(*store, "CREATE TABLE temp.touched (what TEXT)");
  exec(*store,
       "CREATE TEMP TRIGGER t_anchor AFTER UPDATE OF anchor_json ON main.flow_lanes "
       "BEGIN INSERT INTO touched VALUES ('anchor'); END");
  exec(*store,
       "CREATE TEMP TRIGGER t_title AFTER UPDATE OF title ON main.flow_lanes "
       "BEGIN INSERT INTO touched VALUES ('title'); END");
  int calls = 0;
  auto same = mergeFlowLaneFlags(*store, id, std::nullopt, std::nullopt, std::nullopt,
                                 [&](const FlowLaneAnchorTitle& stored) {
                                   ++calls;
                                   return stored;
                                 });
  EXPECT_EQ(same, (FlowLaneAnchorTitle{"{}", "Lane 0"}));
  EXPECT_EQ(scalar(*store, "SELECT COUNT(*) FROM touched"), 0);
  mergeFlowLaneFlags(*store, id, std::nullopt, std::nullopt, std::nullopt,
                     [](const FlowLaneAnchorTitle& stored) {
                       return FlowLaneAnchorTitle{stored.anchorJSON, "New"};
                     });
  EXPECT_EQ(scalar(*store, "SELECT COUNT(*) FROM touched WHERE what = 'title'"), 1);
  EXPECT_EQ(scalar(*store, "SELECT COUNT(*) FROM touched WHERE what = 'anchor'"), 0);
  EXPECT_EQ(flowLane(*store, id)->title, "New");

  try {
    mergeFlowLaneFlags(*store, 999, true, std::nullopt, std::nullopt,
                       [&](const FlowLaneAnchorTitle& s) {
                         ++calls;
                         return s;
                       });
    ADD_FAILURE();
  } catch (const StoreError& e) {
    EXPECT_EQ(e, StoreError::notFound("flow_lanes", 999));
  }
  EXPECT_EQ(calls, 1);
}

TEST(FlowSessions, ClosingListingAndCounting) {
  FileStore store;
  int64_t session = addSession(*store);
  EXPECT_EQ(nextFlowLaneOrdinal(*store, session), 0);
  int64_t a = addLane(*store, session, 0);
  FlowLaneRecord front = makeLane(session, 1);
  front.focus = "front";
  front.providerSessionID = "p1";
  int64_t b = insertFlowLane(*store, front);
  FlowLaneRecord done = makeLane(session, 5);
  done.lifetime = "closed";
  done.closedAt = 50;
  done.closeReason = "user_done";
  int64_t c = insertFlowLane(*store, done);
  EXPECT_EQ(nextFlowLaneOrdinal(*store, session), 6);
  EXPECT_EQ(openFlowLaneCount(*store, session), 2);
  EXPECT_EQ(flowLane(*store, session, "p1")->id, b);

  EXPECT_EQ(closeOpenFlowLanes(*store, session, 400, "session_end"), 2);
  EXPECT_EQ(flowLane(*store, b)->focus, "away");
  EXPECT_EQ(flowLane(*store, a)->closeReason, "session_end");
  EXPECT_EQ(flowLane(*store, c)->closedAt, 50);
  EXPECT_EQ(flowLane(*store, c)->closeReason, "user_done");
  EXPECT_FALSE(flowLane(*store, session, "p1").has_value());  // closed: not the open lane
  EXPECT_EQ(flowLanesWithProvider(*store, "p1", 5).size(), 1u);
  EXPECT_EQ(flowLanes(*store, session, true).size(), 0u);
  EXPECT_EQ(flowLanes(*store, session, false).size(), 3u);
  EXPECT_EQ(nextFlowLaneID(*store), c + 1);

  // The provider index counts open lanes only, per session.
  FlowLaneRecord again = makeLane(session, 6);
  again.providerSessionID = "p1";
  EXPECT_NO_THROW(insertFlowLane(*store, again));
  EXPECT_THROW(insertFlowLane(*store, again), platform::DatabaseError);
  FlowLaneRecord elsewhere = again;
  elsewhere.sessionID = addSession(*store, 900);
  EXPECT_NO_THROW(insertFlowLane(*store, elsewhere));
  EXPECT_EQ(recentAgentLanes(*store, 10).size(), 3u);
}

TEST(FlowSessions, LanesAliveInAWindow) {
  FileStore store;
  int64_t session = addSession(*store);
  auto lane = [&](int64_t created, std::optional<int64_t> closed) {
    FlowLaneRecord r = makeLane(session, created, created);
    if (closed) {
      r.lifetime = "closed";
      r.closedAt = closed;
    }
    return insertFlowLane(*store, r);
  };
  int64_t at199 = lane(199, std::nullopt);
  int64_t closedAtFrom = lane(50, 100);
  lane(200, std::nullopt);
  lane(50, 99);
  std::vector<int64_t> ids;
  for (const FlowLaneRecord& r : flowLanesAlive(*store, 100, 200)) ids.push_back(*r.id);
  EXPECT_EQ(ids, (std::vector<int64_t>{closedAtFrom, at199}));
}

TEST(FlowSessions, DeletionsCascade) {
  FileStore store;
  int64_t session = addSession(*store);
  int64_t snap = addSnapshot(*store, "page");
  FlowLaneRecord lane = makeLane(session);
  lane.proposedFromSnapshotID = snap;
  int64_t id = insertFlowLane(*store, lane);
  FlowLaneObservationRecord cited = makeObservation(id, 5);
  cited.snapshotID = snap;
  insertFlowObservation(*store, cited);
  insertFlowObservation(*store, makeObservation(id, 6));
  exec(*store, "DELETE FROM snapshots WHERE id = ?", {snap});
  EXPECT_EQ(exportFlowObservations(*store).size(), 1u);
  EXPECT_EQ(flowLane(*store, id)->proposedFromSnapshotID, std::nullopt);
  exec(*store, "DELETE FROM flow_sessions WHERE id = ?", {session});
  EXPECT_TRUE(exportFlowLanes(*store).empty());
  EXPECT_TRUE(exportFlowObservations(*store).empty());
}

TEST(FlowSessions, NegativeLimitsAreRefused) {
  FileStore store;
  expectInvalid([&] { flowSessions(*store, 0, 1, -1); }, "flowSessions: the limit is negative");
  expectInvalid([&] { recentAgentLanes(*store, -1); }, "recentAgentLanes: the limit is negative");
  expectInvalid([&] { flowLanesWithProvider(*store, "p", -5); },
                "flowLanes(providerSessionID:): the limit is negative");
}

}  // namespace
}  // namespace tavrel::store
