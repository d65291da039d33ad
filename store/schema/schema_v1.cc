// "v1": the core of the app database. Captured moments (`snapshots`) grouped into
// `sessions`, the full-text index over moments kept by three triggers, the chronicle,
// entities with their mentions and links, follow-ups, identity facts, writing rules, the
// foreground-time ledger and its rules, capture exclusions, the one-row capture state,
// schedules and the memory job queue.
//
// No statement here is guarded: "v1" fails on a file that already holds any of these
// tables. Later migrations append columns to these tables; the definitions below are the
// tables exactly as "v1" leaves them.
#include "store/schema/migrations.h"

namespace tavrel::store {

void migrateV1(platform::Database& db) {
  // 1. Sessions before snapshots, so that the reference resolves at creation.
  db.executeScript(R"sql(
CREATE TABLE sessions (
  id INTEGER PRIMARY KEY,
  started_at INTEGER NOT NULL,
  ended_at INTEGER,
  app_bundle_id TEXT NOT NULL,
  key TEXT NOT NULL,
  digest_json TEXT,
  digest_state TEXT NOT NULL DEFAULT 'pending'
);
CREATE TABLE snapshots (
  id INTEGER PRIMARY KEY,
  session_id INTEGER REFERENCES sessions(id),
  captured_at INTEGER NOT NULL,
  last_seen_at INTEGER NOT NULL,
  duration_ms INTEGER NOT NULL,
  app_bundle_id TEXT NOT NULL,
  app_name TEXT NOT NULL,
  window_title TEXT,
  url TEXT,
  domain TEXT,
  text TEXT NOT NULL,
  text_hash TEXT NOT NULL,
  focused_role TEXT,
  focused_label TEXT,
  focused_value TEXT,
  focused_path TEXT,
  selected_text TEXT,
  masked_kinds TEXT,
  source TEXT NOT NULL DEFAULT 'ax',
  revision INTEGER NOT NULL DEFAULT 1
);
CREATE INDEX idx_snapshots_time ON snapshots(captured_at);
CREATE INDEX idx_snapshots_app ON snapshots(app_bundle_id, captured_at);
CREATE INDEX idx_snapshots_domain ON snapshots(domain, captured_at);
)sql");

  // 2. The full-text index stores only the index; values are read from `snapshots`.
  db.executeScript(R"sql(
CREATE VIRTUAL TABLE snapshots_fts USING fts5(
  text, window_title, url,
  content='snapshots', content_rowid='id',
  tokenize='porter unicode61 remove_diacritics 2'
);
)sql");

  // 3. Triggers that keep the index; an update that changes none of the indexed columns
  //    leaves it alone.
  db.executeScript(R"sql(
CREATE TRIGGER snapshots_ai AFTER INSERT ON snapshots BEGIN
  INSERT INTO snapshots_fts(rowid, text, window_title, url)
  VALUES (new.id, new.text, new.window_title, new.url);
END;
CREATE TRIGGER snapshots_ad AFTER DELETE ON snapshots BEGIN
  INSERT INTO snapshots_fts(snapshots_fts, rowid, text, window_title, url)
  VALUES ('delete', old.id, old.text, old.window_title, old.url);
END;
CREATE TRIGGER snapshots_au AFTER UPDATE OF text, window_title, url ON snapshots BEGIN
  INSERT INTO snapshots_fts(snapshots_fts, rowid, text, window_title, url)
  VALUES ('delete', old.id, old.text, old.window_title, old.url);
  INSERT INTO snapshots_fts(rowid, text, window_title, url)
  VALUES (new.id, new.text, new.window_title, new.url);
END;
)sql");

  // 4. One summary per period.
  db.executeScript(R"sql(
CREATE TABLE chronicle (
  id INTEGER PRIMARY KEY,
  level TEXT NOT NULL,
  period_start INTEGER NOT NULL,
  period_end INTEGER NOT NULL,
  summary_md TEXT NOT NULL,
  topics_json TEXT,
  source_ids TEXT NOT NULL,
  model TEXT NOT NULL,
  built_at INTEGER NOT NULL,
  state TEXT NOT NULL DEFAULT 'fresh',
  UNIQUE(level, period_start)
);
)sql");

  // 5. Entities, their mentions and their links.
  db.executeScript(R"sql(
CREATE TABLE entities (
  id INTEGER PRIMARY KEY,
  type TEXT NOT NULL,
  canonical_name TEXT NOT NULL,
  aliases_json TEXT NOT NULL DEFAULT '[]',
  page_md TEXT,
  page_built_at INTEGER,
  confidence REAL NOT NULL DEFAULT 0.5,
  user_locked INTEGER NOT NULL DEFAULT 0,
  first_seen_at INTEGER NOT NULL,
  last_seen_at INTEGER NOT NULL
);
CREATE TABLE entity_mentions (
  entity_id INTEGER REFERENCES entities(id) ON DELETE CASCADE,
  snapshot_id INTEGER REFERENCES snapshots(id) ON DELETE CASCADE,
  session_id INTEGER,
  surface TEXT,
  weight REAL NOT NULL DEFAULT 1.0,
  PRIMARY KEY(entity_id, snapshot_id)
);
CREATE TABLE entity_links (
  from_id INTEGER REFERENCES entities(id) ON DELETE CASCADE,
  to_id INTEGER REFERENCES entities(id) ON DELETE CASCADE,
  relation TEXT NOT NULL,
  weight REAL NOT NULL,
  evidence TEXT NOT NULL,
  PRIMARY KEY(from_id, to_id, relation)
);
)sql");

  // 6. Follow-ups go with the snapshot they were read from.
  db.executeScript(R"sql(
CREATE TABLE followups (
  id INTEGER PRIMARY KEY,
  kind TEXT NOT NULL,
  text TEXT NOT NULL,
  owner TEXT,
  counterpart_entity_id INTEGER,
  due_hint TEXT,
  status TEXT NOT NULL DEFAULT 'open',
  snapshot_id INTEGER NOT NULL REFERENCES snapshots(id) ON DELETE CASCADE,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);
)sql");

  // 7. Identity facts.
  db.executeScript(R"sql(
CREATE TABLE identity_facts (
  id INTEGER PRIMARY KEY,
  category TEXT NOT NULL,
  fact TEXT NOT NULL,
  provenance TEXT NOT NULL,
  confidence REAL NOT NULL,
  evidence TEXT,
  user_locked INTEGER NOT NULL DEFAULT 0,
  updated_at INTEGER NOT NULL
);
)sql");

  // 8. Writing rules.
  db.executeScript(R"sql(
CREATE TABLE writing_rules (
  id INTEGER PRIMARY KEY,
  tier TEXT NOT NULL,
  rule TEXT NOT NULL,
  checker TEXT,
  scope TEXT,
  created_at INTEGER NOT NULL,
  enabled INTEGER NOT NULL DEFAULT 1
);
)sql");

  // 9. The foreground-time ledger and its rules.
  db.executeScript(R"sql(
CREATE TABLE time_ledger (
  id INTEGER PRIMARY KEY,
  started_at INTEGER NOT NULL,
  ended_at INTEGER NOT NULL,
  app_bundle_id TEXT NOT NULL,
  domain TEXT,
  window_title TEXT,
  snapshot_id INTEGER
);
CREATE TABLE time_rules (
  id INTEGER PRIMARY KEY,
  project TEXT NOT NULL,
  match TEXT NOT NULL,
  priority INTEGER NOT NULL DEFAULT 0
);
)sql");

  // 10. Capture exclusions, the capture state, schedules and the job queue.
  db.executeScript(R"sql(
CREATE TABLE exclusions (
  id INTEGER PRIMARY KEY,
  kind TEXT NOT NULL,
  pattern TEXT NOT NULL,
  builtin INTEGER NOT NULL DEFAULT 0,
  added_at INTEGER NOT NULL
);
CREATE TABLE capture_state (
  id INTEGER PRIMARY KEY CHECK(id=1),
  paused_until INTEGER
);
CREATE TABLE schedules (
  id INTEGER PRIMARY KEY,
  kind TEXT NOT NULL,
  cron TEXT NOT NULL,
  prompt TEXT,
  last_run INTEGER,
  enabled INTEGER NOT NULL DEFAULT 1
);
CREATE TABLE jobs (
  id INTEGER PRIMARY KEY,
  kind TEXT NOT NULL,
  target_id INTEGER,
  state TEXT NOT NULL DEFAULT 'queued',
  attempts INTEGER NOT NULL DEFAULT 0,
  run_after INTEGER NOT NULL,
  last_error TEXT
);
)sql");

  // 11. The capture state's single row exists from the start.
  db.executeScript("INSERT INTO capture_state (id, paused_until) VALUES (1, NULL)");
}

}  // namespace tavrel::store
