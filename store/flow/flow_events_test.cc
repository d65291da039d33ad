// The event log and outbox: the two read-backs, paging, stamping and counting.
#include "store/flow/flow_events.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "store/flow/flow_test_support.h"
#include "store/schema/columns.h"
#include "store/schema/migrator.h"

namespace tavrel::store {
namespace {

using namespace flowtest;

std::vector<int64_t> idsFlowEvents(const std::vector<FlowEventRecord>& events) {
  std::vector<int64_t> out;
  for (const auto& e : events) out.push_back(*e.id);
  return out;
}

TEST(FlowEvents, EmptyOutbox) {
  FileStore store;
  EXPECT_TRUE(unsentFlowEvents(*store, 10).empty());
  EXPECT_TRUE(unsentFlowEvents(*store, 10, 5).empty());
  EXPECT_EQ(unsentFlowEventCount(*store), 0);
  EXPECT_EQ(flowEventsSentCount(*store, 0), 0);
  EXPECT_EQ(markFlowEventsSent(*store, {1, 2}, 5), 0);
  EXPECT_EQ(markAllUnsentFlowEventsSent(*store, 5), 0);
}

TEST(FlowEvents, ReadBacksByRangeAndSession) {
  FileStore store;
  int64_t s = addSession(*store);
  int64_t other = addSession(*store, 200);
  int64_t a = insertFlowEvent(*store, makeEvent(s, 100, "next_shown"));
  int64_t b = insertFlowEvent(*store, makeEvent(s, 150, "tip_shown"));
  int64_t c = insertFlowEvent(*store, makeEvent(other, 150, "next_shown"));
  insertFlowEvent(*store, makeEvent(s, 200, "next_shown"));
  EXPECT_EQ(idsFlowEvents(flowEventsBetween(*store, 100, 200, 10)),
            (std::vector<int64_t>{a, b, c}));
  EXPECT_EQ(flowSessionEvents(*store, s, std::nullopt, 10).size(), 3u);
  EXPECT_EQ(flowSessionEvents(*store, s, "tip_shown", 10).size(), 1u);
  EXPECT_THROW(insertFlowEvent(*store, makeEvent(s + 99, 1)), platform::DatabaseError);
  expectInvalid([&] { flowEventsBetween(*store, 0, 1, -1); }, "flowEvents: the limit is negative");
}

TEST(FlowEvents, PagingAndStamping) {
  FileStore store;
  int64_t s = addSession(*store);
  for (int64_t id : {3, 5, 6, 7, 9}) {
    FlowEventRecord e = makeEvent(s, id);
    e.id = id;
    insertFlowEvent(*store, e);
  }
  EXPECT_EQ(markFlowEventsSent(*store, {5}, 50), 1);
  EXPECT_EQ(idsFlowEvents(unsentFlowEvents(*store, 2, 5)), (std::vector<int64_t>{6, 7}));
  EXPECT_EQ(idsFlowEvents(unsentFlowEvents(*store, 2, 7)), (std::vector<int64_t>{9}));
  // Repeated, missing and already stamped ids add nothing; the first stamp stays.
  EXPECT_EQ(markFlowEventsSent(*store, {5, 6, 6, 404}, 60), 1);
  EXPECT_EQ(exportFlowEvents(*store).at(1).sentAt, 50);
  EXPECT_EQ(unsentFlowEventCount(*store), 3);
  EXPECT_EQ(markAllUnsentFlowEventsSent(*store, 70), 3);
  EXPECT_EQ(unsentFlowEventCount(*store), 0);
  EXPECT_EQ(flowEventsSentCount(*store, 70), 3);
  EXPECT_EQ(flowEventsSentCount(*store, 60), 4);
}

TEST(FlowEvents, StampingBindsAnyNumberOfIDs) {
  FileStore store;
  int64_t s = addSession(*store);
  std::vector<int64_t> all;
  store->dbQueue().write([&](platform::Database& db) {
    for (int i = 0; i < 40000; ++i) all.push_back(insertFlowEvent(db, makeEvent(s, i)));
  });
  EXPECT_EQ(markFlowEventsSent(*store, all, 1), 40000);
  EXPECT_EQ(unsentFlowEventCount(*store), 0);
}

TEST(FlowEvents, LaneAndSessionDeletion) {
  FileStore store;
  int64_t s = addSession(*store);
  int64_t lane = addLane(*store, s);
  insertFlowEvent(*store, makeEvent(s, 1, "next_shown", lane));
  exec(*store, "DELETE FROM flow_lanes WHERE id = ?", {lane});
  EXPECT_EQ(exportFlowEvents(*store).at(0).laneID, std::nullopt);
  exec(*store, "DELETE FROM flow_sessions WHERE id = ?", {s});
  EXPECT_TRUE(exportFlowEvents(*store).empty());
}

TEST(FlowEvents, EventsFromBeforeTheOutboxReadBackAsSent) {
  // A file written before the outbox existed: its events were delivered then and must never be
  // paged out again, while events written after the upgrade are unsent.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("tavrel-flow-outbox-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "tavrel.sqlite").string();
  {
    platform::DatabaseConfiguration config;
    config.foreignKeysEnabled = true;
    platform::Database db(path, config);
    storeMigrator().migrate(db, "v16");
    ASSERT_FALSE(hasColumn(db.columnNames("flow_events"), "sent_at"));
    db.execute(
        "INSERT INTO flow_sessions (id, started_at, planned_end_at, source) "
        "VALUES (1, 100, 900, 'ambient')");
    db.execute(
        "INSERT INTO flow_events (id, session_id, at, kind, props_json) VALUES "
        "(1, 1, 110, 'flow_session_started', '{}'), (2, 1, 120, 'next_shown', '{\"n\":2}')");
  }
  {
    auto store = TavrelStore::open(path);
    const std::vector<FlowEventRecord> old = exportFlowEvents(*store);
    ASSERT_EQ(old.size(), 2u);
    for (const FlowEventRecord& event : old) EXPECT_EQ(event.sentAt, 0) << *event.id;
    EXPECT_EQ(old[1].propsJSON, "{\"n\":2}");
    EXPECT_EQ(unsentFlowEventCount(*store), 0);
    EXPECT_TRUE(unsentFlowEvents(*store, 10).empty());
    EXPECT_EQ(markAllUnsentFlowEventsSent(*store, 500), 0);  // the old rows keep their 0
    const int64_t fresh = insertFlowEvent(*store, makeEvent(1, 600, "next_shown"));
    EXPECT_EQ(idsFlowEvents(unsentFlowEvents(*store, 10)), (std::vector<int64_t>{fresh}));
    EXPECT_EQ(flowEventsSentCount(*store, 0), 2);
  }
  TavrelStore::drainRetiredConnections(5, dir.string());
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

}  // namespace
}  // namespace tavrel::store
