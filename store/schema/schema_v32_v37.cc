// Migrations "v32-memory-review" through "v37-automation-events": memory reviews and fact
// reading, the product-event outbox, document paths, assistant invocations and decision-label
// columns, the flow's work context, readings, understanding and replay tables with the
// triggers that remove them with their moments and lanes, gold labels, window reads and
// automation event claims.
//
// Statements that may meet an existing object are guarded: tables and indexes by IF NOT
// EXISTS, added columns by a probe of the table's column names taken once before that
// table's ALTER statements. The flow-work tables of "v34-flow-work-context" and
// "v35-flow-work-understanding" and their triggers are deliberately unguarded: meeting one of
// them already present fails the migration.
#include <string>
#include <vector>

#include "store/schema/columns.h"
#include "store/schema/migrations.h"

namespace tavrel::store {
namespace {

using platform::Database;

// The decision-label column list. "v34-intent" and "v35-decision-replay" make sure all five
// exist; "v35-memory-write" the first two.
constexpr ColumnSpec kDecisionLabelColumns[] = {
    {"label_source", "TEXT NOT NULL DEFAULT 'model'"},
    {"policy_version", "TEXT"},
    {"question_version", "TEXT"},
    {"options_count", "INTEGER"},
    {"candidate_set_hash", "TEXT"},
};

}  // namespace

void migrateV32MemoryReview(Database& db) {
  static constexpr ColumnSpec kFactColumns[] = {
      {"read_count", "INTEGER NOT NULL DEFAULT 0"},
      {"last_read_at", "INTEGER"},
      {"merged_into", "INTEGER REFERENCES facts(id) ON DELETE SET NULL"},
  };
  addMissingColumns(db, "facts", kFactColumns);
  db.execute(R"sql(CREATE TABLE IF NOT EXISTS memory_reviews (
  id INTEGER PRIMARY KEY,
  started_at INTEGER NOT NULL,
  finished_at INTEGER NOT NULL,
  dry_run INTEGER NOT NULL DEFAULT 0,
  stuck INTEGER NOT NULL DEFAULT 0,
  warmed INTEGER NOT NULL DEFAULT 0,
  cooled INTEGER NOT NULL DEFAULT 0,
  staled INTEGER NOT NULL DEFAULT 0,
  gone INTEGER NOT NULL DEFAULT 0,
  evidence_dropped INTEGER NOT NULL DEFAULT 0,
  backup_path TEXT,
  vacuumed INTEGER NOT NULL DEFAULT 0,
  report_json TEXT NOT NULL DEFAULT '{}'
))sql");
  db.execute(
      "CREATE INDEX IF NOT EXISTS memory_reviews_started ON memory_reviews(started_at DESC)");
}

void migrateV31AppEvents(Database& db) {
  db.execute(R"sql(CREATE TABLE IF NOT EXISTS app_events (
  id INTEGER PRIMARY KEY,
  at INTEGER NOT NULL,
  kind TEXT NOT NULL,
  props_json TEXT NOT NULL,
  sent_at INTEGER
))sql");
  db.execute("CREATE INDEX IF NOT EXISTS idx_app_events_sent ON app_events(sent_at, id)");
}

void migrateV33DocumentPath(Database& db) {
  static constexpr ColumnSpec kDocumentPath[] = {{"document_path", "TEXT"}};
  addMissingColumns(db, "snapshots", kDocumentPath);
  addMissingColumns(db, "time_ledger", kDocumentPath);
}

void migrateV34Intent(Database& db) {
  addMissingColumns(db, "decision_labels", kDecisionLabelColumns);
  // `label_id` names a decision label but carries no foreign key.
  db.execute(R"sql(CREATE TABLE IF NOT EXISTS invocations (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  at INTEGER NOT NULL,
  gesture TEXT NOT NULL,
  app_bundle_id TEXT NOT NULL,
  domain TEXT,
  focused_role TEXT NOT NULL DEFAULT '',
  register TEXT NOT NULL DEFAULT 'unknown',
  field_chars INTEGER NOT NULL DEFAULT 0,
  selection_chars INTEGER NOT NULL DEFAULT 0,
  prior TEXT NOT NULL,
  act TEXT NOT NULL,
  source TEXT NOT NULL,
  proposed TEXT,
  confidence REAL,
  model TEXT,
  latency_ms INTEGER NOT NULL DEFAULT 0,
  candidate_set TEXT NOT NULL DEFAULT '',
  policy_version TEXT NOT NULL DEFAULT '',
  question_version TEXT NOT NULL DEFAULT '',
  label_id INTEGER,
  outcome TEXT,
  total_ms INTEGER,
  correction TEXT,
  correction_at INTEGER
))sql");
  db.execute("CREATE INDEX IF NOT EXISTS invocations_at ON invocations(at)");
}

void migrateV34FlowWorkContext(Database& db) {
  db.executeScript(R"sql(
CREATE TABLE flow_work_context (
  lane_id INTEGER PRIMARY KEY REFERENCES flow_lanes(id) ON DELETE CASCADE,
  snapshot_id INTEGER NOT NULL REFERENCES snapshots(id) ON DELETE CASCADE,
  observed_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_flow_work_context_snapshot ON flow_work_context(snapshot_id);
CREATE TABLE flow_work_readings (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  snapshot_id INTEGER NOT NULL REFERENCES snapshots(id) ON DELETE CASCADE,
  observed_at INTEGER NOT NULL,
  contract_version TEXT NOT NULL,
  candidate_hash TEXT NOT NULL,
  model TEXT NOT NULL,
  served_by TEXT NOT NULL,
  disposition TEXT NOT NULL,
  result_json TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_flow_work_readings_snapshot ON flow_work_readings(snapshot_id);
)sql");
}

// What a lane understood about its work, which moments it drew that from, and the replay
// corpora built from moments and lanes. Deleting a moment or a lane removes whole events and
// replays, not only their link rows.
//
// The identity trigger withdraws what a work lane read off a deleted moment: an automatic
// title or address is a projection of that screen, so the lane goes, unless the person named
// it (title source 'user') or applied a source-free understanding of their own; a surviving
// lane keeps only the person's intent and loses every inferred state.
void migrateV35FlowWorkUnderstanding(Database& db) {
  db.executeScript(R"sql(
CREATE TABLE flow_work_understanding_events (
  id TEXT PRIMARY KEY NOT NULL,
  lane_id INTEGER NOT NULL REFERENCES flow_lanes(id) ON DELETE CASCADE,
  observed_at INTEGER NOT NULL,
  authority TEXT NOT NULL CHECK (authority IN ('inferred', 'observed', 'user')),
  mode TEXT NOT NULL CHECK (mode IN ('suggest', 'apply')),
  kind TEXT NOT NULL,
  event_json TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_flow_work_understanding_lane
  ON flow_work_understanding_events(lane_id, observed_at, id);
CREATE TABLE flow_work_understanding_sources (
  event_id TEXT NOT NULL REFERENCES flow_work_understanding_events(id) ON DELETE CASCADE,
  snapshot_id INTEGER NOT NULL REFERENCES snapshots(id) ON DELETE CASCADE,
  PRIMARY KEY (event_id, snapshot_id)
);
CREATE INDEX IF NOT EXISTS idx_flow_work_understanding_source
  ON flow_work_understanding_sources(snapshot_id, event_id);
CREATE TRIGGER flow_work_understanding_source_deleted
BEFORE DELETE ON snapshots
FOR EACH ROW
BEGIN
  DELETE FROM flow_work_understanding_events
  WHERE id IN (SELECT event_id FROM flow_work_understanding_sources WHERE snapshot_id = OLD.id);
END;
CREATE TABLE flow_work_replays (
  id TEXT PRIMARY KEY NOT NULL,
  snapshot_id INTEGER NOT NULL REFERENCES snapshots(id) ON DELETE CASCADE,
  observed_at INTEGER NOT NULL,
  corpus_json TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_flow_work_replays_source ON flow_work_replays(snapshot_id);
CREATE TABLE flow_work_replay_lanes (
  replay_id TEXT NOT NULL REFERENCES flow_work_replays(id) ON DELETE CASCADE,
  lane_id INTEGER NOT NULL REFERENCES flow_lanes(id) ON DELETE CASCADE,
  PRIMARY KEY (replay_id, lane_id)
);
CREATE INDEX IF NOT EXISTS idx_flow_work_replay_lane ON flow_work_replay_lanes(lane_id);
CREATE TABLE flow_work_replay_sources (
  replay_id TEXT NOT NULL REFERENCES flow_work_replays(id) ON DELETE CASCADE,
  snapshot_id INTEGER NOT NULL REFERENCES snapshots(id) ON DELETE CASCADE,
  PRIMARY KEY (replay_id, snapshot_id)
);
CREATE INDEX IF NOT EXISTS idx_flow_work_replay_source ON flow_work_replay_sources(snapshot_id);
CREATE TRIGGER flow_work_replay_source_deleted
BEFORE DELETE ON snapshots
FOR EACH ROW
BEGIN
  DELETE FROM flow_work_replays
  WHERE id IN (SELECT replay_id FROM flow_work_replay_sources WHERE snapshot_id = OLD.id);
END;
CREATE TRIGGER flow_work_replay_lane_deleted
BEFORE DELETE ON flow_lanes
FOR EACH ROW
BEGIN
  DELETE FROM flow_work_replays
  WHERE id IN (SELECT replay_id FROM flow_work_replay_lanes WHERE lane_id = OLD.id);
END;
CREATE TRIGGER flow_work_identity_source_deleted
BEFORE DELETE ON snapshots
FOR EACH ROW
BEGIN
  DELETE FROM flow_work_context
  WHERE lane_id IN (
    SELECT id FROM flow_lanes WHERE kind = 'work' AND proposed_from_snapshot_id = OLD.id
  );
  DELETE FROM flow_work_understanding_events
  WHERE authority <> 'user'
    AND lane_id IN (
      SELECT id FROM flow_lanes WHERE kind = 'work' AND proposed_from_snapshot_id = OLD.id
    );
  DELETE FROM flow_lanes
  WHERE kind = 'work'
    AND proposed_from_snapshot_id = OLD.id
    AND COALESCE(
          CASE WHEN json_valid(anchor_json)
               THEN json_extract(anchor_json, '$.title_source') END,
          '') <> 'user'
    AND NOT EXISTS (
      SELECT 1 FROM flow_work_understanding_events e
      WHERE e.lane_id = flow_lanes.id
        AND e.authority = 'user' AND e.mode = 'apply'
        AND NOT EXISTS (
          SELECT 1 FROM flow_work_understanding_sources s WHERE s.event_id = e.id
        )
    );
  UPDATE flow_lanes
  SET title = CASE
        WHEN (CASE WHEN json_valid(anchor_json)
                   THEN json_extract(anchor_json, '$.title_source') END) = 'user'
        THEN title ELSE 'Saved work' END,
      anchor_json = CASE
        WHEN (CASE WHEN json_valid(anchor_json)
                   THEN json_extract(anchor_json, '$.title_source') END) = 'user'
        THEN '{"title_source":"user"}' ELSE '{}' END,
      proposed_from_snapshot_id = NULL,
      project_id = NULL,
      focus = 'away',
      pending = 'none',
      pending_since = NULL,
      run = 'unknown',
      blocked_reason = NULL
  WHERE kind = 'work' AND proposed_from_snapshot_id = OLD.id;
END;
)sql");
}

void migrateV35MemoryWrite(Database& db) {
  static constexpr ColumnSpec kFactColumns[] = {
      {"delegate", "TEXT"},
      {"policy_version", "TEXT"},
  };
  addMissingColumns(db, "facts", kFactColumns);
  addMissingColumns(db, "decision_labels", std::span(kDecisionLabelColumns).first(2));
  db.execute("CREATE INDEX IF NOT EXISTS facts_policy ON facts(policy_version, created_at)");
}

void migrateV35DecisionReplay(Database& db) {
  addMissingColumns(db, "decision_labels", kDecisionLabelColumns);
}

void migrateV36MemoryGold(Database& db) {
  db.execute(R"sql(CREATE TABLE IF NOT EXISTS memory_gold_labels (
  id INTEGER PRIMARY KEY,
  snapshot_id INTEGER NOT NULL REFERENCES snapshots(id) ON DELETE CASCADE,
  revision INTEGER NOT NULL,
  text_hash TEXT NOT NULL,
  offset INTEGER NOT NULL,
  length INTEGER NOT NULL,
  kind TEXT NOT NULL,
  label_source TEXT NOT NULL DEFAULT 'human',
  policy_version TEXT,
  note TEXT,
  created_at INTEGER NOT NULL,
  UNIQUE (snapshot_id, offset, length)
))sql");
  db.execute(
      "CREATE INDEX IF NOT EXISTS memory_gold_labels_snapshot ON memory_gold_labels(snapshot_id)");
  static constexpr ColumnSpec kReviewCounters[] = {
      {"replayed", "INTEGER NOT NULL DEFAULT 0"},
      {"replay_overruled", "INTEGER NOT NULL DEFAULT 0"},
  };
  addMissingColumns(db, "memory_reviews", kReviewCounters);
}

void migrateV36WindowRead(Database& db) {
  // `session_id` and `lane_id` carry no foreign keys; the moment may go, leaving NULL.
  db.executeScript(R"sql(
CREATE TABLE IF NOT EXISTS flow_window_reads (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  at INTEGER NOT NULL,
  session_id INTEGER,
  snapshot_id INTEGER REFERENCES snapshots(id) ON DELETE SET NULL,
  app_bundle_id TEXT NOT NULL,
  dedupe_key TEXT NOT NULL,
  generation TEXT NOT NULL,
  lane_id INTEGER,
  lane TEXT NOT NULL,
  lane_confidence REAL,
  relationship TEXT NOT NULL,
  relation_confidence REAL,
  surface TEXT NOT NULL,
  asks_for_reply REAL,
  served_by TEXT NOT NULL,
  model TEXT NOT NULL,
  latency_ms INTEGER NOT NULL,
  outcome TEXT NOT NULL,
  verdict TEXT
);
CREATE INDEX IF NOT EXISTS idx_flow_window_reads_at ON flow_window_reads(at);
CREATE INDEX IF NOT EXISTS idx_flow_window_reads_snapshot ON flow_window_reads(snapshot_id);
)sql");
}

void migrateV37AutomationEvents(Database& db) {
  db.execute(R"sql(CREATE TABLE IF NOT EXISTS automation_event_claims (
  automation_id INTEGER NOT NULL REFERENCES automations(id) ON DELETE CASCADE,
  event_key TEXT NOT NULL,
  claimed_at INTEGER NOT NULL,
  state TEXT NOT NULL DEFAULT 'claimed',
  task_id INTEGER REFERENCES tasks(id) ON DELETE SET NULL,
  PRIMARY KEY (automation_id, event_key)
))sql");
}

}  // namespace tavrel::store
