// Migrations "v43-work-items" through "v51-work-admissions": the work list's tables (items,
// their context moments, attention events, completions and the completion ledger columns,
// origins, outside keys and admissions), edit marks on moments, provenance on follow-ups,
// entity pages and chronicle entries, refused follow-up keys and forgotten entities.
//
// Every statement is guarded, by IF NOT EXISTS or by the table's column names read once
// before that table's ALTER statements.
#include <string>
#include <vector>

#include "store/schema/columns.h"
#include "store/schema/migrations.h"

namespace tavrel::store {

using platform::Database;

void migrateV43WorkItems(Database& db) {
  // `counterpart_entity_id` and `source_id` carry no foreign keys.
  db.executeScript(R"sql(
CREATE TABLE IF NOT EXISTS work_items (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  key TEXT NOT NULL,
  source_kind TEXT NOT NULL,
  source_id INTEGER,
  external_id TEXT,
  title TEXT NOT NULL,
  state TEXT NOT NULL DEFAULT 'queued',
  priority REAL NOT NULL DEFAULT 0,
  scheduled_for TEXT,
  part_of_day TEXT,
  due_at INTEGER,
  due_precision TEXT,
  counterpart_entity_id INTEGER,
  snoozed_until INTEGER,
  title_edited INTEGER NOT NULL DEFAULT 0,
  dwell_ms INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  touched_at INTEGER NOT NULL,
  started_at INTEGER,
  done_at INTEGER
);
CREATE UNIQUE INDEX IF NOT EXISTS idx_work_items_key ON work_items(key);
CREATE INDEX IF NOT EXISTS idx_work_items_state ON work_items(state, priority DESC, id);
CREATE INDEX IF NOT EXISTS idx_work_items_due ON work_items(state, due_at);
CREATE INDEX IF NOT EXISTS idx_work_items_day ON work_items(scheduled_for, state);
CREATE INDEX IF NOT EXISTS idx_work_items_source ON work_items(source_kind, source_id);
)sql");
}

void migrateV44WorkContext(Database& db) {
  db.executeScript(R"sql(
CREATE TABLE IF NOT EXISTS work_item_context (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  work_item_id INTEGER NOT NULL REFERENCES work_items(id) ON DELETE CASCADE,
  snapshot_id INTEGER NOT NULL REFERENCES snapshots(id) ON DELETE CASCADE,
  kind TEXT NOT NULL,
  why TEXT NOT NULL,
  rule TEXT NOT NULL,
  confidence REAL NOT NULL DEFAULT 0,
  pinned INTEGER NOT NULL DEFAULT 0,
  added_at INTEGER NOT NULL
);
CREATE UNIQUE INDEX IF NOT EXISTS idx_work_context_pair
  ON work_item_context(work_item_id, snapshot_id);
CREATE INDEX IF NOT EXISTS idx_work_context_item
  ON work_item_context(work_item_id, pinned DESC, added_at DESC);
CREATE INDEX IF NOT EXISTS idx_work_context_snapshot ON work_item_context(snapshot_id);
)sql");
}

void migrateV45Attention(Database& db) {
  // `followup_id` carries no foreign key; a NULL `outcome` is a nudge still open.
  db.executeScript(R"sql(
CREATE TABLE IF NOT EXISTS attention_events (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  at INTEGER NOT NULL,
  kind TEXT NOT NULL,
  work_item_id INTEGER REFERENCES work_items(id) ON DELETE SET NULL,
  followup_id INTEGER,
  outcome TEXT,
  outcome_at INTEGER,
  surface TEXT
);
CREATE INDEX IF NOT EXISTS idx_attention_at ON attention_events(at DESC);
CREATE INDEX IF NOT EXISTS idx_attention_kind ON attention_events(kind, at DESC);
CREATE INDEX IF NOT EXISTS idx_attention_open ON attention_events(outcome, at DESC);
)sql");
}

void migrateV46WorkCompletions(Database& db) {
  db.executeScript(R"sql(
CREATE TABLE IF NOT EXISTS work_completions (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  work_item_id INTEGER NOT NULL REFERENCES work_items(id) ON DELETE CASCADE,
  snapshot_id INTEGER REFERENCES snapshots(id) ON DELETE SET NULL,
  confidence REAL NOT NULL,
  rule TEXT NOT NULL,
  why TEXT NOT NULL,
  decided TEXT NOT NULL,
  outcome TEXT,
  at INTEGER NOT NULL,
  outcome_at INTEGER
);
CREATE INDEX IF NOT EXISTS idx_work_completions_item ON work_completions(work_item_id, at DESC);
CREATE INDEX IF NOT EXISTS idx_work_completions_labelled ON work_completions(outcome, confidence);
)sql");
}

void migrateV47WorkDayRank(Database& db) {
  static constexpr ColumnSpec kColumns[] = {{"day_rank", "INTEGER"}};
  addMissingColumns(db, "work_items", kColumns);
}

void migrateV48MomentEdit(Database& db) {
  static constexpr ColumnSpec kColumns[] = {{"edited_at", "INTEGER"}};
  addMissingColumns(db, "snapshots", kColumns);
}

void migrateV48FollowupEdit(Database& db) {
  static constexpr ColumnSpec kColumns[] = {{"provenance", "TEXT NOT NULL DEFAULT 'inferred'"}};
  addMissingColumns(db, "followups", kColumns);
  db.execute(R"sql(CREATE TABLE IF NOT EXISTS followup_refusals (
  text_key TEXT PRIMARY KEY,
  refused_at INTEGER NOT NULL
))sql");
}

void migrateV48PageEdit(Database& db) {
  static constexpr ColumnSpec kEntityColumns[] = {
      {"page_provenance", "TEXT NOT NULL DEFAULT 'inferred'"},
      {"page_sources_deleted_at", "INTEGER"},
  };
  addMissingColumns(db, "entities", kEntityColumns);
  static constexpr ColumnSpec kChronicleColumns[] = {
      {"provenance", "TEXT NOT NULL DEFAULT 'inferred'"},
  };
  addMissingColumns(db, "chronicle", kChronicleColumns);
  // A key is forgotten at most once per entity type.
  db.executeScript(R"sql(
CREATE TABLE IF NOT EXISTS forgotten_entities (
  id INTEGER PRIMARY KEY,
  type TEXT NOT NULL,
  normalized_key TEXT NOT NULL,
  forgotten_at INTEGER NOT NULL
);
CREATE UNIQUE INDEX IF NOT EXISTS idx_forgotten_entities_key
  ON forgotten_entities(normalized_key, type);
)sql");
}

void migrateV49WorkOrigins(Database& db) {
  db.execute(R"sql(CREATE TABLE IF NOT EXISTS work_item_origins (
  work_item_id INTEGER PRIMARY KEY REFERENCES work_items(id) ON DELETE CASCADE,
  app TEXT NOT NULL,
  kind TEXT NOT NULL,
  who TEXT,
  added_at INTEGER NOT NULL
))sql");
}

void migrateV50WorkLedger(Database& db) {
  // The work-completion ledger column list: the evidence, serving, closing and undoing of a
  // completion, all nullable.
  static constexpr ColumnSpec kLedgerColumns[] = {
      {"evidence_class", "TEXT"}, {"evidence_ref", "TEXT"},   {"evidence_at", "INTEGER"},
      {"probability", "REAL"},    {"served_by", "TEXT"},      {"closed_by", "TEXT"},
      {"surface", "TEXT"},        {"from_state", "TEXT"},     {"to_state", "TEXT"},
      {"undone_by", "TEXT"},      {"undone_surface", "TEXT"},
  };
  addMissingColumns(db, "work_completions", kLedgerColumns);
  // A piece of evidence is recorded at most once per item.
  db.executeScript(R"sql(
CREATE UNIQUE INDEX IF NOT EXISTS idx_work_completions_evidence
  ON work_completions(work_item_id, evidence_ref) WHERE evidence_ref IS NOT NULL;
CREATE INDEX IF NOT EXISTS idx_work_completions_decided ON work_completions(decided, at);
)sql");
  static constexpr ColumnSpec kItemColumns[] = {
      {"origin_account", "TEXT"},
      {"evidence_at", "INTEGER"},
  };
  addMissingColumns(db, "work_items", kItemColumns);
}

void migrateV51WorkAdmissions(Database& db) {
  // A key survives its moment (SET NULL); an admission goes with it (CASCADE). Neither
  // table's `followup_id` carries a foreign key.
  db.executeScript(R"sql(
CREATE TABLE IF NOT EXISTS work_item_keys (
  key TEXT PRIMARY KEY,
  work_item_id INTEGER NOT NULL REFERENCES work_items(id) ON DELETE CASCADE,
  source TEXT NOT NULL,
  app TEXT,
  account TEXT,
  external_id TEXT,
  link TEXT,
  snapshot_id INTEGER REFERENCES snapshots(id) ON DELETE SET NULL,
  followup_id INTEGER,
  kind TEXT,
  who TEXT,
  owns_title INTEGER NOT NULL DEFAULT 0,
  rule TEXT NOT NULL,
  added_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_work_item_keys_item ON work_item_keys(work_item_id);
CREATE INDEX IF NOT EXISTS idx_work_item_keys_external ON work_item_keys(app, external_id);
CREATE INDEX IF NOT EXISTS idx_work_item_keys_link ON work_item_keys(link);
CREATE TABLE IF NOT EXISTS work_admissions (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  at INTEGER NOT NULL,
  source TEXT NOT NULL,
  candidate_key TEXT NOT NULL,
  title TEXT NOT NULL,
  outcome TEXT NOT NULL,
  reason TEXT NOT NULL,
  direction TEXT NOT NULL,
  evidence TEXT NOT NULL,
  probability REAL,
  served_by TEXT,
  role TEXT,
  identity TEXT,
  work_item_id INTEGER REFERENCES work_items(id) ON DELETE SET NULL,
  snapshot_id INTEGER REFERENCES snapshots(id) ON DELETE CASCADE,
  followup_id INTEGER,
  app TEXT,
  external_id TEXT,
  policy TEXT NOT NULL,
  answer TEXT,
  answered_at INTEGER
);
CREATE INDEX IF NOT EXISTS idx_work_admissions_at ON work_admissions(at DESC);
CREATE INDEX IF NOT EXISTS idx_work_admissions_key ON work_admissions(candidate_key);
CREATE INDEX IF NOT EXISTS idx_work_admissions_ask
  ON work_admissions(outcome, answer, work_item_id);
)sql");
}

}  // namespace tavrel::store
