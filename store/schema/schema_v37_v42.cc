// Migrations "v37-entity-admit" through "v42-followup-due": entity admission, follow-ups that
// stay one row across sightings (with a one-time fill of their text keys), paging indexes, the
// remask cursor row, memory gaps, notification senders, flow next steps and follow-up due
// dates.
//
// Every statement is guarded, by IF NOT EXISTS or by a probe of the table's column names
// taken once before that table's ALTER statements, so a database that already has an object
// keeps it unchanged.
#include <string>
#include <vector>

#include "store/records/fact_key.h"
#include "store/schema/columns.h"
#include "store/schema/migrations.h"

namespace tavrel::store {

using platform::Database;

void migrateV37EntityAdmit(Database& db) {
  static constexpr ColumnSpec kColumns[] = {
      {"state", "TEXT NOT NULL DEFAULT 'live'"},
      {"admitted_at", "INTEGER"},
  };
  addMissingColumns(db, "entities", kColumns);
  db.execute("CREATE INDEX IF NOT EXISTS idx_entities_state ON entities(state, tier)");
}

// A follow-up seen again is folded into its row by its text key, so every existing row needs
// one. One statement fills them all (FactKey::make as an SQL function); a text without letters
// or digits keeps the empty key but still gets its last sighting, and a text that is not a
// text fails the migration.
void migrateV37FollowupStick(Database& db) {
  static constexpr ColumnSpec kFollowupColumns[] = {
      {"text_key", "TEXT NOT NULL DEFAULT ''"},
      {"fact_id", "INTEGER"},
      {"seen_count", "INTEGER NOT NULL DEFAULT 1"},
      {"last_seen_at", "INTEGER"},
      {"dismiss_reason", "TEXT"},
  };
  addMissingColumns(db, "followups", kFollowupColumns);

  withTextFunction(db, "tavrel_fact_key", &FactKey::make, [&] {
    db.execute(
        "UPDATE followups SET text_key = tavrel_fact_key(text), "
        "last_seen_at = COALESCE(last_seen_at, updated_at) WHERE text_key = ''");
  });

  db.execute("CREATE INDEX IF NOT EXISTS idx_followups_key ON followups(text_key, status)");
  db.execute("CREATE INDEX IF NOT EXISTS idx_followups_fact ON followups(fact_id)");

  static constexpr ColumnSpec kReviewCounters[] = {
      {"followups_dismissed", "INTEGER NOT NULL DEFAULT 0"},
      {"entities_gone", "INTEGER NOT NULL DEFAULT 0"},
      {"pages_built", "INTEGER NOT NULL DEFAULT 0"},
  };
  addMissingColumns(db, "memory_reviews", kReviewCounters);
}

void migrateV38TimelinePaging(Database& db) {
  db.execute("CREATE INDEX IF NOT EXISTS idx_sessions_started ON sessions(started_at, id)");
}

void migrateV38Remask(Database& db) {
  // One row at most, id 1, written later by an upsert; the migration inserts none.
  db.execute(R"sql(CREATE TABLE IF NOT EXISTS remask_state (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  rules_version INTEGER NOT NULL DEFAULT 0,
  snapshot_cursor INTEGER NOT NULL DEFAULT 0,
  ledger_cursor INTEGER NOT NULL DEFAULT 0,
  updated_at INTEGER
))sql");
}

void migrateV39FollowupsPaging(Database& db) {
  db.execute(
      "CREATE INDEX IF NOT EXISTS idx_followups_status_created "
      "ON followups(status, created_at, id)");
}

void migrateV40MemoryGaps(Database& db) {
  db.executeScript(R"sql(
CREATE TABLE IF NOT EXISTS memory_gaps (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  asked_at INTEGER NOT NULL,
  question TEXT NOT NULL,
  question_key TEXT NOT NULL,
  words_json TEXT,
  reason TEXT NOT NULL DEFAULT 'no_fact_no_citation',
  asked_count INTEGER NOT NULL DEFAULT 1,
  reviewed_at INTEGER
);
CREATE INDEX IF NOT EXISTS idx_memory_gaps_review ON memory_gaps(reviewed_at, asked_at);
)sql");
}

void migrateV41NotifySenders(Database& db) {
  db.executeScript(R"sql(
CREATE TABLE IF NOT EXISTS notify_senders (
  sender TEXT PRIMARY KEY,
  allowed INTEGER NOT NULL DEFAULT 1,
  sound TEXT,
  first_seen_at INTEGER NOT NULL,
  last_seen_at INTEGER NOT NULL,
  sent_count INTEGER NOT NULL DEFAULT 0,
  blocked_count INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS idx_notify_senders_seen ON notify_senders(last_seen_at DESC);
)sql");
}

void migrateV42FlowNextSteps(Database& db) {
  // A lane has at most one step per turn; steps without a lane or a turn are unconstrained.
  db.executeScript(R"sql(
CREATE TABLE IF NOT EXISTS flow_next_steps (
  id INTEGER PRIMARY KEY,
  source TEXT NOT NULL,
  lane_id INTEGER REFERENCES flow_lanes(id) ON DELETE CASCADE,
  turn INTEGER,
  act TEXT NOT NULL,
  title TEXT NOT NULL,
  app TEXT NOT NULL DEFAULT '',
  url TEXT,
  why TEXT,
  text_key TEXT NOT NULL DEFAULT '',
  state TEXT NOT NULL DEFAULT 'open',
  confidence REAL,
  served_by TEXT,
  model TEXT,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE UNIQUE INDEX IF NOT EXISTS idx_flow_next_steps_turn ON flow_next_steps(lane_id, turn)
  WHERE lane_id IS NOT NULL AND turn IS NOT NULL;
CREATE INDEX IF NOT EXISTS idx_flow_next_steps_state ON flow_next_steps(state, created_at);
)sql");
}

void migrateV42FollowupDue(Database& db) {
  static constexpr ColumnSpec kColumns[] = {
      {"due_at", "INTEGER"},
      {"due_precision", "TEXT"},
  };
  addMissingColumns(db, "followups", kColumns);
  db.execute("CREATE INDEX IF NOT EXISTS idx_followups_due ON followups(status, due_at)");
}

}  // namespace tavrel::store
