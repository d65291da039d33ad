// The questions asked of a lane's history, each on a small history that shows its order,
// window or filter.
#include "store/flow/flow_observations.h"

#include <gtest/gtest.h>

#include "store/flow/flow_test_support.h"

namespace tavrel::store {
namespace {

using namespace flowtest;

FlowLaneObservationRecord obs(int64_t lane, int64_t at, const std::string& field,
                              const std::string& to, const std::string& source,
                              const std::string& channel = "hook",
                              std::optional<int64_t> snapshot = {},
                              std::optional<std::string> evidence = {}) {
  FlowLaneObservationRecord r = makeObservation(lane, at, field, to);
  r.source = source;
  r.channel = channel;
  r.snapshotID = snapshot;
  r.evidence = std::move(evidence);
  return r;
}

TEST(FlowObservations, InsertAbsorbsOnlyARepeatedKey) {
  FileStore store;
  int64_t lane = addLane(*store, addSession(*store));
  EXPECT_TRUE(insertFlowObservation(*store, makeObservation(lane, 1, "run", "running", "k")));
  EXPECT_FALSE(insertFlowObservation(*store, makeObservation(lane, 2, "run", "idle", "k")));
  EXPECT_TRUE(insertFlowObservation(*store, makeObservation(lane, 3)));
  EXPECT_TRUE(insertFlowObservation(*store, makeObservation(lane, 4)));  // null keys never clash
  EXPECT_EQ(exportFlowObservations(*store).size(), 3u);
  EXPECT_TRUE(flowObservationExists(*store, "k"));
  // A lane that does not exist is a failure, not a skipped row.
  EXPECT_THROW(insertFlowObservation(*store, makeObservation(lane + 9, 5)),
               platform::DatabaseError);
  // So is reusing a row id.
  FlowLaneObservationRecord again = makeObservation(lane, 6);
  again.id = exportFlowObservations(*store).at(0).id;
  EXPECT_THROW(insertFlowObservation(*store, again), platform::DatabaseError);
}

TEST(FlowObservations, ListsAndLatest) {
  FileStore store;
  int64_t session = addSession(*store);
  int64_t lane = addLane(*store, session);
  int64_t other = addLane(*store, session, 1);
  insertFlowObservation(*store, obs(lane, 30, "run", "running", "detector:x"));
  insertFlowObservation(*store, obs(lane, 10, "run", "idle", "detector:x"));
  insertFlowObservation(*store, obs(lane, 20, "focus", "front", "user"));
  insertFlowObservation(*store, obs(lane, 20, "run", "finished", "detector:x"));
  insertFlowObservation(*store, obs(other, 40, "focus", "front", "user"));
  auto runs = flowObservations(*store, lane, std::nullopt, "run", 2);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].observedAt, 10);
  EXPECT_EQ(runs[1].observedAt, 20);
  EXPECT_EQ(flowObservations(*store, lane, 0, std::nullopt, 10).size(), 4u);
  EXPECT_TRUE(flowObservations(*store, lane, 1, std::nullopt, 10).empty());

  insertFlowObservation(*store, obs(lane, 50, "focus", "away", "user"));
  insertFlowObservation(*store, obs(lane, 50, "focus", "front", "user"));
  EXPECT_EQ(flowLatestObservation(*store, lane, "focus")->toValue, "front");  // larger id
  EXPECT_EQ(flowFocusEpisodeStart(*store, lane), 50);
  auto newest = flowSessionObservations(*store, session, 2);
  ASSERT_EQ(newest.size(), 2u);
  EXPECT_EQ(newest[0].toValue, "front");
  EXPECT_EQ(newest[1].toValue, "away");
  EXPECT_FALSE(flowLatestHookObservedAt(*store, lane).has_value());  // detectors and user only
}

TEST(FlowObservations, HookInstantsAndTurnEnds) {
  FileStore store;
  int64_t session = addSession(*store);
  int64_t lane = addLane(*store, session);
  FlowLaneRecord closedLane = makeLane(session, 1);
  closedLane.lifetime = "closed";
  int64_t closed = insertFlowLane(*store, closedLane);
  insertFlowObservation(*store, obs(lane, 100, "run", "finished", "hook:Stop"));  // at from
  insertFlowObservation(*store, obs(lane, 150, "run", "finished", "hook:Stop"));
  insertFlowObservation(*store, obs(lane, 150, "run", "running", "hook:UserPromptSubmit"));
  insertFlowObservation(*store, obs(lane, 200, "run", "failed", "hook:Stop"));  // at to
  insertFlowObservation(*store, obs(lane, 180, "run", "finished", "detector:x"));
  insertFlowObservation(*store, obs(lane, 181, "pending", "finished", "hook:Stop"));
  insertFlowObservation(*store, obs(closed, 150, "run", "finished", "hook:Stop"));
  EXPECT_EQ(flowTurnEnds(*store, session, 100, 200), (std::map<int64_t, int64_t>{{lane, 2}}));
  EXPECT_EQ(flowHookObservedAts(*store, lane, 100, 200),
            (std::vector<int64_t>{100, 150, 150, 181, 200}));
  EXPECT_EQ(flowLatestHookObservedAt(*store, lane), 200);
}

TEST(FlowObservations, EvidenceSnapshotsAndRequests) {
  FileStore store;
  int64_t session = addSession(*store);
  int64_t lane = addLane(*store, session);
  int64_t hookSnap =
      addSnapshot(*store, "Fix the tests", 10, "com.example.terminal", SnapshotSource::hook);
  int64_t axSnap = addSnapshot(*store, "screen", 11, "com.example.editor");
  int64_t awaySnap = addSnapshot(*store, "elsewhere", 12);
  int64_t hookOtherApp =
      addSnapshot(*store, "earlier", 9, "com.example.iterm", SnapshotSource::hook);
  insertFlowObservation(*store,
                        obs(lane, 10, "run", "running", "hook:UserPromptSubmit", "hook", hookSnap));
  insertFlowObservation(
      *store, obs(lane, 11, "run", "running", "detector:x", "frontmost", axSnap, "npm test"));
  insertFlowObservation(*store,
                        obs(lane, 12, "focus", "away", "user", "frontmost", awaySnap, "left"));
  insertFlowObservation(*store,
                        obs(lane, 13, "run", "idle", "hook:Stop", "hook", axSnap, "from a hook"));
  insertFlowObservation(*store,
                        obs(lane, 14, "run", "idle", "detector:x", "frontmost", std::nullopt, ""));
  insertFlowObservation(*store, obs(lane, 15, "run", "idle", "detector:x", "frontmost"));
  insertFlowObservation(*store, obs(lane, 9, "run", "idle", "hook:Stop", "hook", hookOtherApp));
  insertFlowObservation(*store, obs(lane, 17, "run", "idle", "hook:Stop", "hook", hookSnap));

  EXPECT_EQ(flowLatestEvidence(*store, lane)->evidence, "left");
  EXPECT_EQ(flowLatestEvidenceSnapshot(*store, lane, 10)->id, axSnap);
  EXPECT_EQ(flowLatestRequest(*store, lane), "Fix the tests");
  // The newest hook observation whose snapshot a hook wrote; the newer one citing a screen
  // snapshot does not count.
  EXPECT_EQ(flowHookProviderApp(*store, lane), "com.example.terminal");
  int64_t bare = addLane(*store, session, 1);
  EXPECT_FALSE(flowLatestEvidenceSnapshot(*store, bare, 10).has_value());
  EXPECT_FALSE(flowHookProviderApp(*store, bare).has_value());
  expectInvalid([&] { flowLatestEvidenceSnapshot(*store, lane, -1); },
                "flowLatestEvidenceSnapshot: the limit is negative");
  expectInvalid([&] { flowObservations(*store, lane, std::nullopt, std::nullopt, -1); },
                "flowObservations: the limit is negative");
}

}  // namespace
}  // namespace tavrel::store
