// "v25-sensor-confidence" to "v30-memory-facts": calibrated sensor confidence, the serving
// route of intent checks, lost call audio, dictation runs and the custom vocabulary, the log
// of model decisions with their labels and batches, and the memory's facts with their
// evidence spans and entity links.
//
// Every statement here is guarded: a column is added only when a probe of the table's
// columns does not find it, and tables and indexes carry IF NOT EXISTS. A database that
// already holds any of these objects comes through unchanged; one that holds an object of
// the same name in another shape keeps it (later code that needs a missing column fails at
// its own query).
#include <string>
#include <vector>

#include "store/schema/columns.h"
#include "store/schema/migrations.h"

namespace tavrel::store {

void migrateV25SensorConfidence(platform::Database& db) {
  addMissingColumns(
      db, "flow_sensor_runs",
      {{"confidence", "REAL"}, {"probabilities_json", "TEXT"}, {"served_by", "TEXT"}});
}

void migrateV26IntentServedBy(platform::Database& db) {
  addMissingColumns(db, "flow_intent_checks", {{"served_by", "TEXT"}});
}

void migrateV27CallLoss(platform::Database& db) {
  addMissingColumns(db, "calls", {{"lost_seconds", "INTEGER NOT NULL DEFAULT 0"}});
}

void migrateV28Dictation(platform::Database& db) {
  db.execute(R"sql(CREATE TABLE IF NOT EXISTS dictation_runs (
  id INTEGER PRIMARY KEY,
  at INTEGER NOT NULL,
  audio_ms INTEGER NOT NULL,
  transcript TEXT NOT NULL,
  text TEXT NOT NULL,
  shape TEXT NOT NULL,
  surface TEXT NOT NULL,
  app_bundle_id TEXT,
  app_name TEXT,
  model TEXT,
  format_ms INTEGER NOT NULL DEFAULT 0,
  delivery TEXT NOT NULL,
  snapshot_id INTEGER REFERENCES snapshots(id) ON DELETE SET NULL
))sql");
  db.execute("CREATE INDEX IF NOT EXISTS dictation_runs_at ON dictation_runs(at DESC)");
  db.execute(R"sql(CREATE TABLE IF NOT EXISTS vocabulary (
  id INTEGER PRIMARY KEY,
  written TEXT NOT NULL,
  heard TEXT NOT NULL DEFAULT '[]',
  source TEXT NOT NULL,
  hits INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL,
  last_used_at INTEGER,
  enabled INTEGER NOT NULL DEFAULT 1
))sql");
  // One row per word regardless of ASCII letter case.
  db.execute(
      "CREATE UNIQUE INDEX IF NOT EXISTS vocabulary_written ON vocabulary(written COLLATE "
      "NOCASE)");
}

void migrateV29MemoryDecisions(platform::Database& db) {
  // Every existing session becomes a screen session.
  addMissingColumns(db, "sessions", {{"kind", "TEXT NOT NULL DEFAULT 'screen'"}});
  addMissingColumns(db, "entities", {{"gate_mentions", "INTEGER NOT NULL DEFAULT 0"}});
  db.execute(R"sql(CREATE TABLE IF NOT EXISTS decision_labels (
  id INTEGER PRIMARY KEY,
  role TEXT NOT NULL,
  question TEXT NOT NULL,
  kind TEXT NOT NULL,
  target_table TEXT,
  target_id INTEGER,
  state_json TEXT NOT NULL,
  question_json TEXT NOT NULL,
  source_ids TEXT NOT NULL DEFAULT '[]',
  answer_json TEXT NOT NULL,
  confidence REAL,
  served_by TEXT NOT NULL,
  model TEXT NOT NULL,
  applied INTEGER NOT NULL DEFAULT 1,
  judge_verdict TEXT,
  judge_answer_json TEXT,
  judge_model TEXT,
  judge_reason TEXT,
  user_action TEXT,
  state TEXT NOT NULL DEFAULT 'fresh',
  created_at INTEGER NOT NULL,
  judged_at INTEGER
))sql");
  db.execute(
      "CREATE INDEX IF NOT EXISTS decision_labels_unjudged ON decision_labels(role, created_at) "
      "WHERE judge_verdict IS NULL AND state = 'fresh'");
  db.execute(
      "CREATE INDEX IF NOT EXISTS decision_labels_target ON decision_labels(target_table, "
      "target_id)");
}

void migrateV30MemoryFacts(platform::Database& db) {
  // 1. Facts hold no text: their words are spans of snapshot text in `fact_evidence`.
  db.execute(R"sql(CREATE TABLE IF NOT EXISTS facts (
  id INTEGER PRIMARY KEY,
  kind TEXT NOT NULL,
  origin TEXT NOT NULL,
  session_id INTEGER REFERENCES sessions(id) ON DELETE SET NULL,
  entity_id INTEGER REFERENCES entities(id) ON DELETE SET NULL,
  state TEXT NOT NULL DEFAULT 'cold',
  confidence REAL NOT NULL,
  seen_count INTEGER NOT NULL DEFAULT 1,
  served_by TEXT NOT NULL,
  model TEXT NOT NULL,
  text_key TEXT NOT NULL DEFAULT '',
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  last_seen_at INTEGER NOT NULL
))sql");
  db.execute("CREATE INDEX IF NOT EXISTS facts_session ON facts(session_id, kind)");
  db.execute("CREATE INDEX IF NOT EXISTS facts_key ON facts(kind, text_key)");
  db.execute("CREATE INDEX IF NOT EXISTS facts_state_seen ON facts(state, last_seen_at DESC)");
  db.execute(R"sql(CREATE TABLE IF NOT EXISTS fact_evidence (
  id INTEGER PRIMARY KEY,
  fact_id INTEGER NOT NULL REFERENCES facts(id) ON DELETE CASCADE,
  snapshot_id INTEGER NOT NULL REFERENCES snapshots(id) ON DELETE CASCADE,
  revision INTEGER NOT NULL,
  text_hash TEXT NOT NULL,
  offset INTEGER NOT NULL,
  length INTEGER NOT NULL,
  added_at INTEGER NOT NULL
))sql");
  db.execute("CREATE INDEX IF NOT EXISTS fact_evidence_fact ON fact_evidence(fact_id)");
  db.execute("CREATE INDEX IF NOT EXISTS fact_evidence_snapshot ON fact_evidence(snapshot_id)");
  db.execute(R"sql(CREATE TABLE IF NOT EXISTS fact_links (
  fact_id INTEGER NOT NULL REFERENCES facts(id) ON DELETE CASCADE,
  entity_id INTEGER NOT NULL REFERENCES entities(id) ON DELETE CASCADE,
  relation TEXT NOT NULL,
  PRIMARY KEY (fact_id, entity_id, relation)
))sql");
  db.execute(R"sql(CREATE TABLE IF NOT EXISTS decision_batches (
  id INTEGER PRIMARY KEY,
  role TEXT NOT NULL,
  session_id INTEGER REFERENCES sessions(id) ON DELETE SET NULL,
  state_json TEXT NOT NULL,
  meta_json TEXT NOT NULL DEFAULT '{}',
  source_ids TEXT NOT NULL DEFAULT '[]',
  state TEXT NOT NULL DEFAULT 'fresh',
  created_at INTEGER NOT NULL
))sql");
  // 2-3. Labels belong to a batch; the index is made whether or not the column was added.
  addMissingColumns(db, "decision_labels",
                    {{"batch_id", "INTEGER REFERENCES decision_batches(id) ON DELETE CASCADE"}});
  db.execute("CREATE INDEX IF NOT EXISTS decision_labels_batch ON decision_labels(batch_id)");
  // 4. The entity that is the user.
  addMissingColumns(db, "entities", {{"is_self", "INTEGER NOT NULL DEFAULT 0"}});
}

}  // namespace tavrel::store
