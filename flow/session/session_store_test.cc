#include "flow/session/session_store.h"

#include <gtest/gtest.h>

#include <limits>

#include "flow/flow_errors.h"
#include "store/entities/entity_test_support.h"
#include "store/flow/flow_observations.h"
#include "store/flow/flow_sessions.h"
#include "store/flow/flow_test_support.h"

namespace tavrel::flow {
namespace {

using store::flowtest::exec;
using store::flowtest::FileStore;
using store::flowtest::scalar;

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

// Every insert and update of lanes and observations the store's writer makes, in order, as
// "insert lane 3", "update lane 2", "insert observation <key or id>". Temporary triggers live
// on the writer's connection, so the log is read inside a write.
class WriteLog {
 public:
  explicit WriteLog(store::TavrelStore& store) : store_(store) {
    for (const char* sql : {
             "CREATE TEMP TABLE IF NOT EXISTS write_log (n INTEGER PRIMARY KEY, what TEXT)",
             "DELETE FROM temp.write_log",
             "CREATE TEMP TRIGGER IF NOT EXISTS log_lane_insert AFTER INSERT ON main.flow_lanes "
             "BEGIN INSERT INTO write_log(what) VALUES ('insert lane ' || NEW.id); END",
             "CREATE TEMP TRIGGER IF NOT EXISTS log_lane_update AFTER UPDATE ON main.flow_lanes "
             "BEGIN INSERT INTO write_log(what) VALUES ('update lane ' || NEW.id); END",
             "CREATE TEMP TRIGGER IF NOT EXISTS log_observation AFTER INSERT ON "
             "main.flow_lane_observations BEGIN INSERT INTO write_log(what) VALUES "
             "('insert observation ' || NEW.lane_id || ' ' || NEW.field || ' ' || NEW.to_value); "
             "END",
         }) {
      exec(store_, sql);
    }
  }
  ~WriteLog() {
    for (const char* sql : {"DROP TRIGGER IF EXISTS temp.log_lane_insert",
                            "DROP TRIGGER IF EXISTS temp.log_lane_update",
                            "DROP TRIGGER IF EXISTS temp.log_observation"}) {
      exec(store_, sql);
    }
  }
  std::vector<std::string> take() {
    return store_.dbQueue().write([](platform::Database& db) {
      std::vector<std::string> out;
      for (const platform::Row& row : db.fetchAll("SELECT what FROM temp.write_log ORDER BY n")) {
        out.push_back(row.getString("what"));
      }
      db.execute("DELETE FROM temp.write_log");
      return out;
    });
  }

 private:
  store::TavrelStore& store_;
};

FlowLaneProposal proposal(const std::string& provider, const std::string& cwd = "/p") {
  return {.kind = FlowLaneKind::agent,
          .title = "agent " + provider,
          .anchor = LaneAnchor{.app = "com.apple.Terminal", .cwd = cwd},
          .providerSessionID = provider};
}

FlowObservation hook(FlowRun run, const std::string& provider, std::optional<std::string> key,
                     int64_t at, bool propose = true) {
  return FlowObservation::run(
      run, std::nullopt, provider, FlowSource::hook("PreToolUse"), FlowChannel::hook,
      std::move(key), std::nullopt, std::nullopt, at, std::nullopt, false,
      propose ? std::optional<FlowLaneProposal>(proposal(provider)) : std::nullopt);
}

TEST(FlowSessionStore, OpenSessions) {
  FileStore db;
  FlowSessionStore sessions(*db);
  EXPECT_FALSE(sessions.loadOpen());
  const FlowSession first = sessions.ensureOpen(1000);
  EXPECT_EQ(first.source, FlowSessionSource::ambient);
  EXPECT_EQ(first.plannedEndAt, kMax);
  EXPECT_EQ(first.startedAt, 1000);
  EXPECT_TRUE(first.lanes.empty());
  EXPECT_EQ(first.nextLaneID, 1);
  EXPECT_EQ(sessions.ensureOpen(2000), first);
  EXPECT_EQ(*sessions.loadOpen(), first);

  // Two open rows: the newest start wins, then the higher id.
  const FlowSession later = sessions.start(5000, 9000, "named", FlowSessionSource::island);
  const FlowSession tie = sessions.start(5000, 9000, std::nullopt, FlowSessionSource::cli);
  EXPECT_EQ(sessions.loadOpen()->id, tie.id);
  EXPECT_GT(tie.id, later.id);
  EXPECT_EQ(sessions.load(later.id)->name, "named");
  EXPECT_FALSE(sessions.load(999));

  const FlowSession promoted =
      sessions.promote(tie, 7000, "Deep work", FlowSessionSource::composer);
  EXPECT_EQ(promoted.plannedEndAt, 7000);
  EXPECT_EQ(promoted.name, "Deep work");
  EXPECT_EQ(promoted.source, FlowSessionSource::composer);
  // An ended session is not promoted; a missing one comes back with the three replaced.
  sessions.end(promoted, 8000, FlowEndReason::stop);
  EXPECT_EQ(sessions.promote(promoted, 1, std::nullopt, FlowSessionSource::cli).plannedEndAt, 7000);
  FlowSession ghost = promoted;
  ghost.id = 12345;
  EXPECT_EQ(sessions.promote(ghost, 1, "g", FlowSessionSource::cli).name, "g");
}

TEST(FlowSessionStore, RowsWithUnknownWordsTakeTheFallbacks) {
  FileStore db;
  const int64_t session = store::flowtest::addSession(*db);
  const int64_t lane = store::flowtest::addLane(*db, session);
  exec(
      *db,
      "UPDATE flow_lanes SET kind = 'robot', run = 'spinning', pending = 'later', focus = 'Front', "
      "lifetime = 'Closed', close_reason = 'bored', anchor_json = '{\"window_number\":-1}' "
      "WHERE id = ?",
      {lane});
  exec(*db, "UPDATE flow_sessions SET source = 'phone', end_reason = 'whim' WHERE id = ?",
       {session});
  const FlowSession s = *FlowSessionStore(*db).load(session);
  EXPECT_EQ(s.source, FlowSessionSource::cli);
  EXPECT_FALSE(s.endReason);
  ASSERT_EQ(s.lanes.size(), 1u);
  const FlowLane& l = s.lanes[0];
  EXPECT_EQ(l.kind, FlowLaneKind::work);
  EXPECT_EQ(l.run, FlowRun::unknown);
  EXPECT_EQ(l.pending, FlowPending::none);
  EXPECT_EQ(l.focus, FlowFocus::away);
  EXPECT_EQ(l.lifetime, FlowLifetime::open);
  EXPECT_FALSE(l.closeReason);
  EXPECT_EQ(l.anchor, LaneAnchor{});
}

TEST(FlowSessionStore, ApplyWritesWhatTheStepChanged) {
  FileStore db;
  FlowSessionStore sessions(*db);
  FlowSession s = sessions.ensureOpen(100);
  WriteLog log(*db);

  const FlowStep opened = sessions.apply(hook(FlowRun::running, "a", "k1", 200), s);
  EXPECT_EQ(log.take(),
            (std::vector<std::string>{"insert lane 1", "insert observation 1 run running"}));
  EXPECT_EQ(opened.session, *sessions.loadOpen()) << "what was written reads back the same";
  // The same value again: the lane remembers the key; no observation row.
  const FlowStep same = sessions.apply(hook(FlowRun::running, "a", "k2", 300), s);
  EXPECT_TRUE(same.effects.empty());
  EXPECT_TRUE(same.session.lanes[0].appliedEventKeys.contains("k2"));
  // Keys are rebuilt from observation rows on each read: this one had none to keep it.
  EXPECT_EQ(log.take(), (std::vector<std::string>{"update lane 1"}));
  EXPECT_FALSE(sessions.loadOpen()->lanes[0].appliedEventKeys.contains("k2"));
  // A key stored anywhere is refused before the reducer, and nothing is written.
  FlowObservation again = hook(FlowRun::idle, "b", "k1", 400);
  EXPECT_EQ(sessions.apply(again, s).effects,
            (std::vector<FlowEffect>{FlowEffect::refuse(FlowRefusal::duplicateEvent)}));
  EXPECT_TRUE(log.take().empty());

  // A session that has been ended meanwhile: the passed session, refused, nothing written.
  const FlowSession ended = sessions.end(s, 500, FlowEndReason::stop);
  EXPECT_EQ(ended.lanes[0].closeReason, FlowCloseReason::sessionEnd);
  log.take();
  const FlowStep refused = sessions.apply(hook(FlowRun::idle, "a", "k3", 600), s);
  EXPECT_EQ(refused.session, s);
  EXPECT_EQ(refused.effects,
            (std::vector<FlowEffect>{FlowEffect::refuse(FlowRefusal::sessionClosed)}));
  EXPECT_TRUE(log.take().empty());
  // A key of an earlier session is refused in the next one too.
  const FlowSession next = sessions.ensureOpen(700);
  EXPECT_NE(next.id, s.id);
  EXPECT_EQ(sessions.apply(hook(FlowRun::running, "c", "k1", 800), next).effects,
            (std::vector<FlowEffect>{FlowEffect::refuse(FlowRefusal::duplicateEvent)}));
}

TEST(FlowSessionStore, AnEvictionIsWrittenBeforeTheObservation) {
  FileStore db;
  FlowSessionStore sessions(*db);
  const FlowSession s = sessions.ensureOpen(100);
  for (int i = 0; i < 20; ++i) {
    FlowLaneProposal p = proposal("", "/w" + std::to_string(i));
    p.providerSessionID.reset();
    p.anchor.windowNumber = static_cast<uint32_t>(i + 1);
    ASSERT_TRUE(sessions.addLane(s, p, 100 + i));
  }
  WriteLog log(*db);
  const FlowStep step = sessions.apply(hook(FlowRun::running, "agent", "k", 900), s);
  EXPECT_EQ(log.take(), (std::vector<std::string>{"insert lane 21", "update lane 1",
                                                  "insert observation 1 lifetime closed",
                                                  "insert observation 21 run running"}));
  const std::vector<store::FlowLaneObservationRecord> rows = store::exportFlowObservations(*db);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].evidence, "evicted: a hook needed the lane");
  EXPECT_EQ(rows[0].fromValue, "open");
  EXPECT_EQ(rows[0].source, "hook:PreToolUse");
  EXPECT_EQ(rows[0].channel, "hook");
  EXPECT_EQ(rows[1].providerEventKey, "k");
  EXPECT_EQ(rows[1].fromValue, "unknown");
  const FlowSession read = *sessions.loadOpen();
  EXPECT_EQ(read.lane(1)->closeReason, FlowCloseReason::evictedByHook);
  EXPECT_EQ(read.openLaneCount(), 20);
  EXPECT_EQ(step.session, read);
}

TEST(FlowSessionStore, AddingLanes) {
  FileStore db;
  FlowSessionStore sessions(*db);
  const FlowSession s = sessions.ensureOpen(100);
  // Lane ids run over the whole table: a lane of an older session holds id 40.
  const int64_t old = store::flowtest::addSession(*db, 10, 20);
  store::flowtest::addLane(*db, old);
  exec(*db, "UPDATE flow_lanes SET id = 40");
  for (int i = 0; i < 19; ++i) {
    FlowLaneProposal p = proposal("p" + std::to_string(i));
    ASSERT_TRUE(sessions.addLane(s, p, 200 + i));
  }
  const auto added = sessions.addLane(s, proposal("last"), 300);
  ASSERT_TRUE(added);
  EXPECT_EQ(added->second.id, 60);
  EXPECT_EQ(added->second.ordinal, 19);
  EXPECT_EQ(added->second.createdAt, 300);
  EXPECT_EQ(added->second.providerSessionID, "last");
  EXPECT_EQ(added->first.nextLaneID, 61);
  EXPECT_EQ(added->first, *sessions.loadOpen());
  // Full: none, and nothing written.
  const int64_t lanes = scalar(*db, "SELECT COUNT(*) FROM flow_lanes");
  EXPECT_FALSE(sessions.addLane(s, proposal("more"), 400));
  EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM flow_lanes"), lanes);
  // Not the open session.
  FlowSession other = s;
  other.id = old;
  try {
    sessions.addLane(other, proposal("x"), 500);
    ADD_FAILURE();
  } catch (const FlowSessionStoreError& e) {
    EXPECT_EQ(e, FlowSessionStoreError::sessionNotOpen(old));
  }
}

TEST(FlowSessionStore, AProviderSessionHoldsOneOpenLane) {
  FileStore db;
  FlowSessionStore sessions(*db);
  const FlowSession s = sessions.ensureOpen(100);
  ASSERT_TRUE(sessions.addLane(s, proposal("dup"), 200));
  EXPECT_ANY_THROW(sessions.addLane(s, proposal("dup"), 300));
  EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM flow_lanes"), 1);
}

TEST(FlowSessionStore, EndingClosesLanesAndReleasesWork) {
  FileStore db;
  std::vector<int64_t> released;
  FlowSessionStore sessions(*db, [&](int64_t at) {
    released.push_back(at);
    return int64_t{0};
  });
  const FlowSession s = sessions.ensureOpen(100);
  sessions.addLane(s, proposal("a"), 110);
  const FlowSession ended = sessions.end(s, 500, FlowEndReason::idle);
  EXPECT_EQ(ended.endedAt, 500);
  EXPECT_EQ(ended.endReason, FlowEndReason::idle);
  EXPECT_EQ(ended.lanes[0].lifetime, FlowLifetime::closed);
  EXPECT_EQ(ended.lanes[0].closedAt, 500);
  EXPECT_EQ(released, (std::vector<int64_t>{500}));
  // A lane left open on an ended session is closed by ending it again; the first end stays.
  const int64_t stray = store::flowtest::addLane(*db, s.id, 5);
  const FlowSession again = sessions.end(s, 900, FlowEndReason::stop);
  EXPECT_EQ(again.endedAt, 500);
  EXPECT_EQ(again.endReason, FlowEndReason::idle);
  EXPECT_EQ(again.lane(stray)->closeReason, FlowCloseReason::sessionEnd);
  EXPECT_EQ(again.lane(stray)->closedAt, 900);
  EXPECT_EQ(released, (std::vector<int64_t>{500, 900}));
  // A session that is gone comes back with its end set.
  FlowSession ghost = s;
  ghost.id = 777;
  EXPECT_EQ(sessions.end(ghost, 1000, FlowEndReason::lock).endReason, FlowEndReason::lock);
}

TEST(FlowSessionStore, AFailureWhileEndingLeavesTheSessionOpenWithItsLanes) {
  FileStore db;
  FlowSessionStore sessions(*db);
  const FlowSession s = sessions.ensureOpen(100);
  sessions.addLane(s, proposal("a"), 110);
  sessions.addLane(s, proposal("b"), 120);
  // Closing the lanes fails: the end of the session must not stay behind alone.
  db.expectAtomic(
      "CREATE TEMP TRIGGER fail_last BEFORE UPDATE OF lifetime ON main.flow_lanes "
      "BEGIN SELECT RAISE(ABORT, 'injected'); END",
      [&] { sessions.end(s, 500, FlowEndReason::stop); });
  const FlowSession read = *sessions.loadOpen();
  EXPECT_EQ(read.id, s.id);
  EXPECT_EQ(read.openLaneCount(), 2);
}

TEST(FlowSessionStore, SettingFlags) {
  FileStore db;
  FlowSessionStore sessions(*db);
  const FlowSession s = sessions.ensureOpen(100);
  FlowLaneProposal p = proposal("a");
  p.anchor.titleSource = FlowTitleSource::window;
  const FlowLane lane = sessions.addLane(s, p, 110)->second;
  const std::string storedAnchor = store::flowLane(*db, lane.id)->anchorJSON;
  for (const char* sql :
       {"CREATE TEMP TABLE flag_log (what TEXT)",
        "CREATE TEMP TRIGGER flag_anchor AFTER UPDATE OF anchor_json ON main.flow_lanes "
        "BEGIN INSERT INTO flag_log VALUES ('anchor'); END",
        "CREATE TEMP TRIGGER flag_title AFTER UPDATE OF title ON main.flow_lanes "
        "BEGIN INSERT INTO flag_log VALUES ('title'); END",
        "CREATE TEMP TRIGGER flag_pinned AFTER UPDATE OF pinned ON main.flow_lanes "
        "BEGIN INSERT INTO flag_log VALUES ('pinned'); END"}) {
    exec(*db, sql);
  }
  auto written = [&] {
    return db->dbQueue().write([](platform::Database& d) {
      std::vector<std::string> out;
      for (const platform::Row& r : d.fetchAll("SELECT what FROM temp.flag_log")) {
        out.push_back(r.getString("what"));
      }
      d.execute("DELETE FROM temp.flag_log");
      return out;
    });
  };
  const FlowLane pinned =
      sessions.setFlags(lane, std::nullopt, true, std::nullopt, std::nullopt, std::nullopt);
  EXPECT_TRUE(pinned.pinned);
  EXPECT_EQ(written(), (std::vector<std::string>{"pinned"}));
  // The same title and anchor: neither is written, and the stored text stays as it was.
  sessions.setFlags(lane, std::nullopt, std::nullopt, std::nullopt, lane.anchor, lane.title);
  EXPECT_TRUE(written().empty());
  // A project given and then cleared.
  const int64_t project = store::enttest::addEntity(*db, store::EntityType::project, "Tavrel");
  EXPECT_EQ(sessions
                .setFlags(lane, std::nullopt, std::nullopt, std::optional<int64_t>(project),
                          std::nullopt, std::nullopt)
                .projectID,
            project);
  EXPECT_EQ(store::flowLane(*db, lane.id)->projectID, project);
  EXPECT_FALSE(sessions
                   .setFlags(lane, std::nullopt, std::nullopt, std::optional<int64_t>(),
                             std::nullopt, std::nullopt)
                   .projectID);
  EXPECT_FALSE(store::flowLane(*db, lane.id)->projectID);
  // A user's title replaces the window's; the anchor follows the merge.
  LaneAnchor user = lane.anchor;
  user.titleSource = FlowTitleSource::user;
  const FlowLane retitled =
      sessions.setFlags(lane, std::nullopt, std::nullopt, std::nullopt, user, "My title");
  EXPECT_EQ(retitled.title, "My title");
  EXPECT_EQ(retitled.anchor.titleSource, FlowTitleSource::user);
  EXPECT_EQ(store::flowLane(*db, lane.id)->title, "My title");
  EXPECT_NE(store::flowLane(*db, lane.id)->anchorJSON, storedAnchor);
  // A lane that is gone.
  FlowLane gone = lane;
  gone.id = 999;
  EXPECT_THROW(sessions.setFlags(gone, std::nullopt, std::nullopt, std::nullopt, std::nullopt, "t"),
               store::StoreError);
  EXPECT_THROW(
      sessions.setFlags(gone, true, std::nullopt, std::nullopt, std::nullopt, std::nullopt),
      store::StoreError);
}

TEST(FlowSessionStore, RowsOfObservationsAndEvents) {
  FlowObservation o = hook(FlowRun::failed, "p", "key", 77);
  o.laneID = 4;
  o.turn = 2;
  o.from = "running";
  o.snapshotID = 9;
  o.evidence = "line";
  EXPECT_EQ(FlowSessionStore::observationRecord(o),
            (store::FlowLaneObservationRecord{.laneID = 4,
                                              .observedAt = 77,
                                              .turn = 2,
                                              .field = "run",
                                              .fromValue = "running",
                                              .toValue = "failed",
                                              .source = "hook:PreToolUse",
                                              .channel = "hook",
                                              .providerEventKey = "key",
                                              .snapshotID = 9,
                                              .evidence = "line"}));
  const FlowEvent e{FlowEventKind::nextShown, 3, {{"rank", FlowEventValue::integer(1)}}, 50};
  EXPECT_EQ(FlowSessionStore::eventRecord(e, 8),
            (store::FlowEventRecord{.sessionID = 8,
                                    .at = 50,
                                    .kind = "next_shown",
                                    .laneID = 3,
                                    .propsJSON = R"({"rank":1})"}));
  FlowLane l{.id = 5, .sessionID = 8, .kind = FlowLaneKind::review, .closeReason = std::nullopt};
  const store::FlowLaneRecord row = FlowSessionStore::record(l);
  EXPECT_EQ(row.kind, "review");
  EXPECT_EQ(row.anchorJSON, "{}");
  EXPECT_FALSE(row.closeReason);
  EXPECT_EQ(FlowSessionStore::lane(row, {}, std::nullopt), l);
}

}  // namespace
}  // namespace tavrel::flow
