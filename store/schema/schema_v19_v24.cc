// "v19", "v20", "v19-chat", "v21-sensor-source", "v22-chat-threads", "v23-act-by-default",
// "v24-flow-daily-review" (registration order): flow sensors, chat turns and threads, and
// daily reviews.
//
// "v19" creates the audit log of the flow's model sensors and the per-app instruction packs
// they read; "v20" adds the auditor's value and an index of snapshots by session;
// "v19-chat" brings in the assistant's chat turns; "v21-sensor-source" and
// "v22-chat-threads" add columns only where they are missing, the second also splitting old
// chat turns into threads; "v23-act-by-default" lets connected apps without an allowlist
// write; "v24-flow-daily-review" rebuilds `flow_reviews` so that a review belongs either to
// a flow session or to a day. Other lines of development create some of these objects too,
// hence the IF NOT EXISTS and column probes: whichever migration runs first must not make
// the other fail.
#include "store/schema/schema_v19_v24.h"

#include <vector>

#include "store/schema/columns.h"
#include "store/schema/migrations.h"

namespace tavrel::store {

namespace {
// Archived turns closer than this to the previous one stay in its thread.
constexpr int64_t kChatThreadGapMs = 1800000;
}  // namespace

void backfillChatThreads(platform::Database& db) {
  // 1. The live conversation is one thread.
  if (auto first = db.fetchInt64("SELECT MIN(created_at) FROM chat_turns WHERE archived = 0")) {
    db.execute("UPDATE chat_turns SET thread_id = ? WHERE archived = 0", {*first});
  }
  // 2. Archived turns in time order.
  struct Turn {
    int64_t id;
    int64_t createdAt;
  };
  std::vector<Turn> turns;
  for (const auto& row : db.fetchAll("SELECT id, created_at FROM chat_turns WHERE archived = 1 "
                                     "ORDER BY created_at ASC, id ASC")) {
    turns.push_back({row.getInt64("id"), row.getInt64("created_at")});
  }
  if (turns.empty()) return;
  // 3. A gap of 30 minutes or more starts a new thread.
  auto& update = db.cachedStatement("UPDATE chat_turns SET thread_id = ? WHERE id = ?");
  int64_t thread = turns.front().createdAt;
  int64_t previous = turns.front().createdAt;
  for (size_t i = 0; i < turns.size(); ++i) {
    const Turn& t = turns[i];
    if (i > 0 && t.createdAt - previous >= kChatThreadGapMs) thread = t.createdAt;
    previous = t.createdAt;
    update.bind({thread, t.id});
    update.run();
  }
}

void migrateV19(platform::Database& db) {
  db.executeScript(R"sql(
CREATE TABLE flow_sensor_runs (
  id INTEGER PRIMARY KEY,
  sensor TEXT NOT NULL,
  session_id INTEGER NOT NULL REFERENCES flow_sessions(id) ON DELETE CASCADE,
  lane_id INTEGER REFERENCES flow_lanes(id) ON DELETE CASCADE,
  predicted_lane_id INTEGER,
  turn INTEGER,
  bundle_id TEXT NOT NULL,
  snapshot_id INTEGER NOT NULL REFERENCES snapshots(id) ON DELETE CASCADE,
  source_snapshot_id INTEGER,
  input_hash TEXT NOT NULL,
  pack_version INTEGER,
  panes INTEGER,
  model TEXT NOT NULL,
  role TEXT NOT NULL,
  value TEXT NOT NULL,
  reason TEXT NOT NULL,
  error_kind TEXT,
  evidence TEXT,
  evidence_found INTEGER NOT NULL DEFAULT 0,
  mode TEXT NOT NULL,
  applied_at INTEGER,
  latency_ms INTEGER NOT NULL DEFAULT 0,
  verdict TEXT,
  verdict_source TEXT,
  verdict_at INTEGER,
  created_at INTEGER NOT NULL
);
CREATE INDEX idx_flow_sensor_runs_lane ON flow_sensor_runs(lane_id, input_hash);
CREATE INDEX idx_flow_sensor_runs_session ON flow_sensor_runs(session_id, created_at);
CREATE INDEX idx_flow_sensor_runs_sensor ON flow_sensor_runs(sensor, bundle_id, created_at);
CREATE INDEX idx_flow_sensor_runs_created ON flow_sensor_runs(created_at, model);
CREATE INDEX idx_flow_sensor_runs_snapshot ON flow_sensor_runs(snapshot_id);
CREATE INDEX IF NOT EXISTS idx_flow_obs_lane_time
  ON flow_lane_observations(lane_id, observed_at, source);
CREATE TABLE flow_sensor_packs (
  id INTEGER PRIMARY KEY,
  sensor TEXT NOT NULL,
  bundle_id TEXT,
  text TEXT NOT NULL,
  version INTEGER NOT NULL,
  built_at INTEGER NOT NULL,
  built_from_json TEXT NOT NULL CHECK (json_valid(built_from_json)),
  state TEXT NOT NULL DEFAULT 'fresh' CHECK (state IN ('fresh','stale'))
);
CREATE UNIQUE INDEX idx_flow_sensor_packs_key
  ON flow_sensor_packs(sensor, COALESCE(bundle_id, ''), version);
)sql");
}

void migrateV20(platform::Database& db) {
  db.executeScript(R"sql(
ALTER TABLE flow_sensor_runs ADD COLUMN judge_value TEXT;
CREATE INDEX IF NOT EXISTS idx_snapshots_session ON snapshots(session_id, captured_at);
)sql");
}

void migrateV19Chat(platform::Database& db) {
  db.executeScript(R"sql(
CREATE TABLE IF NOT EXISTS chat_turns (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  role TEXT NOT NULL,
  text TEXT NOT NULL DEFAULT '',
  citations_json TEXT,
  files_json TEXT,
  attachments_json TEXT,
  failure TEXT,
  offers_upgrade INTEGER NOT NULL DEFAULT 0,
  task_id INTEGER,
  created_at INTEGER NOT NULL,
  archived INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS idx_chat_turns_live ON chat_turns(archived, created_at, id);
)sql");
  // Whichever of "v20" and "v19-chat" a database got first, the index exists after both.
  db.execute(
      "CREATE INDEX IF NOT EXISTS idx_snapshots_session ON snapshots(session_id, captured_at)");
}

void migrateV21SensorSource(platform::Database& db) {
  if (hasColumn(probeColumns(db, "flow_sensor_runs"), "source_snapshot_id")) return;
  db.execute("ALTER TABLE flow_sensor_runs ADD COLUMN source_snapshot_id INTEGER");
}

void migrateV22ChatThreads(platform::Database& db) {
  // A table that already has threads is left exactly as it is: no index, no backfill.
  if (hasColumn(probeColumns(db, "chat_turns"), "thread_id")) return;
  db.execute("ALTER TABLE chat_turns ADD COLUMN thread_id INTEGER NOT NULL DEFAULT 0");
  db.execute(
      "CREATE INDEX IF NOT EXISTS idx_chat_turns_thread ON chat_turns(thread_id, created_at, id)");
  backfillChatThreads(db);
}

void migrateV23ActByDefault(platform::Database& db) {
  db.execute(
      "UPDATE connected_apps SET allow_write = 1 WHERE allow_write = 0 AND allowlist_json IS NULL");
}

void migrateV24FlowDailyReview(platform::Database& db) {
  // Rebuilt under the old name; foreign keys are off while the migration runs and are
  // checked before it commits.
  db.executeScript(R"sql(
CREATE TABLE flow_reviews_new (
  id INTEGER PRIMARY KEY,
  session_id INTEGER REFERENCES flow_sessions(id) ON DELETE CASCADE,
  day TEXT,
  built_at INTEGER NOT NULL,
  numbers_json TEXT NOT NULL,
  tip_id INTEGER REFERENCES tips(id) ON DELETE SET NULL,
  source_ids TEXT NOT NULL,
  state TEXT NOT NULL DEFAULT 'fresh',
  CHECK ((session_id IS NULL) <> (day IS NULL))
);
INSERT INTO flow_reviews_new (session_id, day, built_at, numbers_json, tip_id, source_ids, state)
SELECT session_id, NULL, built_at, numbers_json, tip_id, source_ids, state FROM flow_reviews;
DROP TABLE flow_reviews;
ALTER TABLE flow_reviews_new RENAME TO flow_reviews;
CREATE UNIQUE INDEX idx_flow_reviews_session ON flow_reviews(session_id)
  WHERE session_id IS NOT NULL;
CREATE UNIQUE INDEX idx_flow_reviews_day ON flow_reviews(day) WHERE day IS NOT NULL;
)sql");
}

}  // namespace tavrel::store
