// The reducer step: the snapshot it reads, the order and atomicity of its writes, and the one
// refusal it absorbs (a repeated hook delivery).
#include "store/flow/flow_open_session.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string_view>

#include "store/flow/flow_events.h"
#include "store/flow/flow_observations.h"
#include "store/flow/flow_test_support.h"

namespace tavrel::store {
namespace {

using namespace flowtest;

using Step = std::pair<FlowWriteSet, int>;

TEST(FlowOpenSession, NoOpenSessionStillWritesTheWriteSet) {
  FileStore store;
  int64_t ended = addSession(*store, 100, 200);
  bool sawNone = false;
  int result = transactOpenFlowSession(*store, "key", [&](const auto& snapshot) {
    sawNone = !snapshot.has_value();
    FlowWriteSet writes;
    writes.events.push_back(makeEvent(ended, 300, "flow_session_started"));
    return Step{writes, 7};
  });
  EXPECT_TRUE(sawNone);
  EXPECT_EQ(result, 7);
  EXPECT_EQ(exportFlowEvents(*store).size(), 1u);
}

TEST(FlowOpenSession, PicksTheNewestOpenSession) {
  FileStore store;
  addSession(*store, 100);
  int64_t later = addSession(*store, 500);
  addSession(*store, 900, 950);  // ended: never the open one
  EXPECT_EQ(openFlowSessionSnapshot(*store)->session.id, later);
  int64_t tie = addSession(*store, 500);
  EXPECT_EQ(openFlowSessionSnapshot(*store)->session.id, tie);
  EXPECT_FALSE(flowSessionSnapshot(*store, 999).has_value());
}

TEST(FlowOpenSession, SnapshotListsEveryLaneWithKeysAndFocusEpisodes) {
  FileStore store;
  int64_t session = addSession(*store);
  FlowLaneRecord closed = makeLane(session, 1);
  closed.lifetime = "closed";
  closed.closedAt = 150;
  int64_t awayLane = insertFlowLane(*store, closed);
  int64_t frontLane = addLane(*store, session, 0);
  int64_t quiet = addLane(*store, session, 2);

  insertFlowObservation(*store, makeObservation(awayLane, 10, "focus", "front", "a1"));
  insertFlowObservation(*store, makeObservation(awayLane, 20, "focus", "away", "a2"));
  // Two focus changes at one instant: the larger id counts.
  insertFlowObservation(*store, makeObservation(frontLane, 30, "focus", "away"));
  insertFlowObservation(*store, makeObservation(frontLane, 30, "focus", "front", "f1"));

  auto snapshot = flowSessionSnapshot(*store, session);
  ASSERT_TRUE(snapshot);
  ASSERT_EQ(snapshot->lanes.size(), 3u);
  EXPECT_EQ(snapshot->lanes[0].id, frontLane);  // by ordinal
  EXPECT_EQ(snapshot->lanes[1].id, awayLane);
  EXPECT_EQ(snapshot->appliedEventKeys.at(awayLane), (FlowEventKeys{"a1", "a2"}));
  EXPECT_EQ(snapshot->appliedEventKeys.at(frontLane), (FlowEventKeys{"f1"}));
  EXPECT_TRUE(snapshot->appliedEventKeys.at(quiet).empty());
  EXPECT_EQ(snapshot->focusEpisodeStarts, (std::map<int64_t, int64_t>{{frontLane, 30}}));
  EXPECT_FALSE(snapshot->eventKeyExists);
}

TEST(FlowOpenSession, NextLaneIDCountsEveryLaneOfTheTable) {
  FileStore store;
  int64_t other = addSession(*store, 50, 60);
  int64_t session = addSession(*store, 100);
  EXPECT_EQ(openFlowSessionSnapshot(*store)->nextLaneID, 1);
  for (int i = 1; i <= 9; ++i) addLane(*store, other, i);
  EXPECT_EQ(openFlowSessionSnapshot(*store)->nextLaneID, 10);
  EXPECT_TRUE(openFlowSessionSnapshot(*store)->lanes.empty());
  (void)session;
}

TEST(FlowOpenSession, InsertedLaneCarriesItsObservationAndEventInOneStep) {
  FileStore store;
  int64_t session = addSession(*store);
  for (int i = 1; i <= 9; ++i) addLane(*store, addSession(*store, 10 + i, 20 + i), 0);
  std::string got = transactOpenFlowSession(*store, std::nullopt, [&](const auto& snapshot) {
    FlowWriteSet writes;
    FlowLaneRecord lane = makeLane(session, 0);
    lane.id = snapshot->nextLaneID;
    writes.laneInserts.push_back(lane);
    writes.observations.push_back(makeObservation(*lane.id, 120, "run", "running", "k10"));
    writes.events.push_back(makeEvent(session, 120, "next_shown", *lane.id));
    return std::pair{writes, std::string("done")};
  });
  EXPECT_EQ(got, "done");
  ASSERT_TRUE(flowLane(*store, 10));
  EXPECT_EQ(flowObservations(*store, 10, std::nullopt, std::nullopt, 10).size(), 1u);
  EXPECT_EQ(exportFlowEvents(*store).at(0).laneID, 10);
}

TEST(FlowOpenSession, RepeatedDeliverySkipsOnlyThatObservation) {
  FileStore store;
  int64_t session = addSession(*store);
  int64_t lane = addLane(*store, session);
  insertFlowObservation(*store, makeObservation(lane, 10, "run", "running", "dup"));
  bool existed = false;
  int result = transactOpenFlowSession(*store, "dup", [&](const auto& snapshot) {
    existed = snapshot->eventKeyExists;
    FlowWriteSet writes;
    writes.observations = {makeObservation(lane, 20, "run", "idle", "first"),
                           makeObservation(lane, 21, "run", "finished", "dup"),
                           makeObservation(lane, 22, "pending", "turn_ended", "third")};
    writes.events = {makeEvent(session, 20), makeEvent(session, 21)};
    return Step{writes, 42};
  });
  EXPECT_TRUE(existed);
  EXPECT_EQ(result, 42);
  EXPECT_EQ(flowAppliedEventKeys(*store, lane, 10), (FlowEventKeys{"dup", "first", "third"}));
  EXPECT_EQ(exportFlowObservations(*store).size(), 3u);
  EXPECT_EQ(exportFlowEvents(*store).size(), 2u);
}

// Refusals other than the repeated delivery fail the whole step: otherwise the lane change
// would be stored without the observation that explains it.
TEST(FlowOpenSession, EveryOtherObservationRefusalFailsTheWholeStep) {
  FileStore store;
  int64_t session = addSession(*store);
  int64_t lane = addLane(*store, session);
  int64_t snap = addSnapshot(*store, "terminal");
  FlowLaneRecord moved = *flowLane(*store, lane);
  moved.run = "running";
  EXPECT_THROW(transactOpenFlowSession(*store, std::nullopt,
                                       [&](const auto&) {
                                         FlowWriteSet writes;
                                         writes.laneUpdates.push_back(moved);
                                         writes.observations.push_back(
                                             makeObservation(lane + 100, 5));  // no such lane
                                         return Step{writes, 0};
                                       }),
               platform::DatabaseError);
  EXPECT_EQ(flowLane(*store, lane)->run, "unknown");
  EXPECT_TRUE(exportFlowObservations(*store).empty());

  // An observation whose snapshot was deleted is skipped as its cascade would have removed it.
  FlowLaneObservationRecord cited = makeObservation(lane, 6);
  cited.snapshotID = snap;
  exec(*store, "DELETE FROM snapshots WHERE id = ?", {snap});
  transactOpenFlowSession(*store, std::nullopt, [&](const auto&) {
    FlowWriteSet writes;
    writes.laneUpdates.push_back(moved);
    writes.observations = {cited, makeObservation(lane, 7)};
    return Step{writes, 0};
  });
  EXPECT_EQ(flowLane(*store, lane)->run, "running");
  EXPECT_EQ(exportFlowObservations(*store).size(), 1u);
}

TEST(FlowOpenSession, FailingWritesAndCallbacksStoreNothing) {
  FileStore store;
  int64_t session = addSession(*store);
  int64_t lane = addLane(*store, session);
  FlowLaneRecord agent = makeLane(session, 1);
  agent.providerSessionID = "hook-1";
  insertFlowLane(*store, agent);

  FlowLaneRecord missing = makeLane(session, 5);
  missing.id = 999;
  FlowLaneRecord noID = makeLane(session, 6);
  FlowLaneRecord secondOpen = makeLane(session, 7);
  secondOpen.providerSessionID = "hook-1";
  // Each step fails; the file must dump exactly as before it.
  auto run = [&](std::function<FlowWriteSet(const FlowSessionSnapshot&)> writes) {
    transactOpenFlowSession(*store, std::nullopt, [&](const auto& snapshot) {
      return Step{writes(*snapshot), 0};
    });
  };
  struct Case {
    const char* name;
    std::function<void()> check;
  };
  const std::vector<Case> cases = {
      {"update of a missing lane after an insert",
       [&] {
         try {
           run([&](const FlowSessionSnapshot& s) {
             FlowLaneRecord fresh = makeLane(session, 3);
             fresh.id = s.nextLaneID;
             FlowWriteSet w;
             w.laneInserts = {fresh};
             w.laneUpdates = {missing};
             return w;
           });
           ADD_FAILURE();
         } catch (const StoreError& e) {
           EXPECT_EQ(e, StoreError::notFound("flow_lanes", 999));
         }
       }},
      {"update without an id",
       [&] {
         expectInvalid(
             [&] {
               run([&](const FlowSessionSnapshot&) {
                 FlowWriteSet w;
                 w.laneUpdates = {noID};
                 return w;
               });
             },
             "updateFlowLane: the lane has no id");
       }},
      {"second open lane of one provider session",
       [&] {
         EXPECT_THROW(run([&](const FlowSessionSnapshot&) {
                        FlowWriteSet w;
                        w.laneInserts = {secondOpen};
                        w.events = {makeEvent(session, 1)};
                        return w;
                      }),
                      platform::DatabaseError);
       }},
      {"event of a missing session",
       [&] {
         EXPECT_THROW(run([&](const FlowSessionSnapshot&) {
                        FlowWriteSet w;
                        w.observations = {makeObservation(lane, 3)};
                        w.events = {makeEvent(session + 50, 1)};
                        return w;
                      }),
                      platform::DatabaseError);
       }},
      {"callback failure",
       [&] {
         EXPECT_THROW(transactOpenFlowSession(
                          *store, std::nullopt,
                          [&](const auto&) -> Step { throw std::runtime_error("reducer"); }),
                      std::runtime_error);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    exec(*store, "PRAGMA wal_checkpoint(TRUNCATE)");
    const std::string before = memtest::sqliteDump(store.path());
    c.check();
    EXPECT_EQ(memtest::sqliteDump(store.path()), before);
  }
}

TEST(FlowOpenSession, AppliedKeysKeepTheNewest2000AndExistenceSearchesEverySession) {
  FileStore store;
  int64_t old = addSession(*store, 10, 20);
  int64_t oldLane = addLane(*store, old);
  insertFlowObservation(*store, makeObservation(oldLane, 15, "run", "running", "yesterday"));
  int64_t session = addSession(*store, 100);
  int64_t lane = addLane(*store, session);
  store->dbQueue().write([&](platform::Database& db) {
    for (int i = 0; i < 2500; ++i) {
      insertFlowObservation(
          db, makeObservation(lane, 200 + i, "run", "running", "k" + std::to_string(i)));
    }
  });
  transactOpenFlowSession(*store, "yesterday", [&](const auto& snapshot) {
    const FlowEventKeys& keys = snapshot->appliedEventKeys.at(lane);
    EXPECT_EQ(keys.size(), 2000u);
    EXPECT_TRUE(keys.count("k500"));
    EXPECT_FALSE(keys.count("k499"));
    EXPECT_TRUE(snapshot->eventKeyExists);
    return Step{FlowWriteSet{}, 0};
  });
}

TEST(FlowEventKeys, MembershipIsByExactBytes) {
  using namespace std::string_view_literals;
  // Keys that differ only in length, case, a trailing byte or an embedded NUL are different.
  FlowEventKeys keys{"s1|7|Stop", "s1|7|Sto", "S1|7|Stop", ""sv, "a\0b"sv};
  EXPECT_EQ(keys.size(), 5u);
  for (std::string_view present : {"s1|7|Stop"sv, "s1|7|Sto"sv, "S1|7|Stop"sv, ""sv, "a\0b"sv}) {
    EXPECT_TRUE(keys.contains(present)) << present;
  }
  for (std::string_view absent : {"s1|7|Stop "sv, "s1|7|St"sv, "a"sv, "a\0c"sv, "\0"sv}) {
    EXPECT_FALSE(keys.contains(absent)) << absent;
  }
  EXPECT_FALSE(keys.insert("s1|7|Sto"));  // already there: no second copy
  EXPECT_EQ(keys.size(), 5u);
  EXPECT_EQ(keys, (FlowEventKeys{"a\0b"sv, ""sv, "S1|7|Stop", "s1|7|Sto", "s1|7|Stop"}));
  EXPECT_NE(keys, (FlowEventKeys{"a\0b"sv, ""sv, "S1|7|Stop", "s1|7|Sto", "s1|7|Stop!"}));
  EXPECT_FALSE(FlowEventKeys{}.contains(""));
}

TEST(FlowEventKeys, GrowsPastItsRoomAndClearsToEmpty) {
  FlowEventKeys keys;
  keys.reserve(4, 8);
  for (int i = 0; i < 5000; ++i) EXPECT_TRUE(keys.insert("key-" + std::to_string(i)));
  EXPECT_EQ(keys.size(), 5000u);
  for (int i = 0; i < 5000; i += 499) EXPECT_TRUE(keys.contains("key-" + std::to_string(i)));
  EXPECT_FALSE(keys.contains("key-5000"));
  std::set<std::string> seen(keys.begin(), keys.end());
  EXPECT_EQ(seen.size(), 5000u);
  keys.clear();
  EXPECT_TRUE(keys.empty());
  EXPECT_FALSE(keys.contains("key-1"));
  EXPECT_TRUE(keys.insert("key-1"));
  EXPECT_EQ(keys, FlowEventKeys{"key-1"});
}

TEST(FlowOpenSession, LaterStepsSeeOnlyTheirOwnKeys) {
  // Steps reuse the key sets of earlier steps: a lane must never show another lane's keys,
  // nor keys of a lane it replaced.
  FileStore store;
  int64_t session = addSession(*store, 100);
  std::vector<int64_t> lanes;
  store->dbQueue().write([&](platform::Database& db) {
    for (int l = 0; l < 6; ++l) {
      lanes.push_back(insertFlowLane(db, makeLane(session, l)));
      for (int i = 0; i < 400 * (l + 1); ++i) {
        insertFlowObservation(db,
                              makeObservation(lanes.back(), 200 + i, "run", "running",
                                              "l" + std::to_string(l) + "-" + std::to_string(i)));
      }
    }
  });
  for (int step = 0; step < 3; ++step) {
    SCOPED_TRACE(step);
    transactOpenFlowSession(*store, "step" + std::to_string(step), [&](const auto& snapshot) {
      for (size_t l = 0; l < lanes.size(); ++l) {
        const FlowEventKeys& keys = snapshot->appliedEventKeys.at(lanes[l]);
        const size_t stored = 400 * (l + 1) + (l == 0 ? step : 0);
        EXPECT_EQ(keys.size(), std::min<size_t>(stored, 2000));
        const std::string other = "l" + std::to_string((l + 1) % lanes.size()) + "-";
        EXPECT_FALSE(keys.contains(other + "0") || keys.contains(other + "399"));
        EXPECT_TRUE(
            keys.contains("l" + std::to_string(l) + "-" + std::to_string(400 * (l + 1) - 1)));
        for (std::string_view key : keys) {
          EXPECT_TRUE(key.starts_with("l" + std::to_string(l) + "-") ||
                      (l == 0 && key.starts_with("step")))
              << key;
        }
      }
      FlowWriteSet writes;
      writes.observations.push_back(
          makeObservation(lanes[0], 9000 + step, "run", "idle", "step" + std::to_string(step)));
      return Step{writes, 0};
    });
  }
  EXPECT_EQ(openFlowSessionSnapshot(*store)->appliedEventKeys.at(lanes[0]).count("step2"), 1u);
}

}  // namespace
}  // namespace tavrel::store
