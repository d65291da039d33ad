// "v9" to "v14": the agent side of the product. Automations and their runs, agent tasks
// and their steps, learned control capabilities and procedures, the catalogue of
// connectable tools with its own full-text table, answers given over remote channels, and
// documents that the assistant or a task wrote.
//
// Plain DDL without IF NOT EXISTS, apart from two data steps: "v10" fills the new tool
// full-text table, "v12" counts past runs.
#include "store/schema/migrations.h"

namespace tavrel::store {

void migrateV9(platform::Database& db) {
  // Tasks after automations, steps and runs after tasks: every reference resolves.
  db.executeScript(R"sql(
CREATE TABLE automations (
  id INTEGER PRIMARY KEY,
  remote_id TEXT,
  name TEXT NOT NULL,
  where_run TEXT NOT NULL,
  enabled INTEGER NOT NULL DEFAULT 1,
  trigger_kind TEXT NOT NULL,
  cron TEXT,
  timezone TEXT,
  trigger_slug TEXT,
  toolkit TEXT,
  instruction TEXT NOT NULL,
  plan_json TEXT,
  plan_compiled_at INTEGER,
  budgets_json TEXT NOT NULL,
  delivery_kind TEXT NOT NULL,
  delivery_target TEXT,
  last_run_at INTEGER,
  last_status TEXT,
  next_run_at INTEGER,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE INDEX idx_automations_due ON automations(enabled, next_run_at);
CREATE TABLE tasks (
  id INTEGER PRIMARY KEY,
  created_at INTEGER NOT NULL,
  started_at INTEGER,
  finished_at INTEGER,
  source TEXT NOT NULL,
  automation_id INTEGER REFERENCES automations(id) ON DELETE SET NULL,
  utterance TEXT NOT NULL,
  mode TEXT NOT NULL DEFAULT 'do',
  plan_json TEXT,
  state TEXT NOT NULL,
  budgets_json TEXT NOT NULL,
  approved_toolkits TEXT,
  context_snapshot_ids TEXT,
  result_summary TEXT,
  error TEXT,
  resume_token TEXT,
  steps_used INTEGER NOT NULL DEFAULT 0,
  actions_used INTEGER NOT NULL DEFAULT 0,
  tokens_used INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX idx_tasks_state ON tasks(state, created_at);
CREATE INDEX idx_tasks_time ON tasks(created_at);
CREATE TABLE task_steps (
  id INTEGER PRIMARY KEY,
  task_id INTEGER NOT NULL REFERENCES tasks(id) ON DELETE CASCADE,
  ordinal INTEGER NOT NULL,
  plan_step INTEGER,
  goal TEXT NOT NULL,
  surface TEXT NOT NULL,
  backend TEXT,
  action_json TEXT,
  outcome TEXT NOT NULL,
  evidence TEXT,
  error TEXT,
  duration_ms INTEGER NOT NULL DEFAULT 0,
  screenshot_path TEXT,
  started_at INTEGER NOT NULL
);
CREATE INDEX idx_task_steps_task ON task_steps(task_id, ordinal);
CREATE TABLE control_capability (
  bundle_id TEXT NOT NULL,
  role TEXT NOT NULL,
  action TEXT NOT NULL,
  attempts INTEGER NOT NULL DEFAULT 0,
  successes INTEGER NOT NULL DEFAULT 0,
  updated_at INTEGER NOT NULL,
  PRIMARY KEY (bundle_id, role, action)
);
CREATE TABLE automation_runs (
  id INTEGER PRIMARY KEY,
  automation_id INTEGER NOT NULL REFERENCES automations(id) ON DELETE CASCADE,
  task_id INTEGER REFERENCES tasks(id) ON DELETE SET NULL,
  ran_at INTEGER NOT NULL,
  status TEXT NOT NULL,
  summary TEXT,
  error TEXT
);
CREATE INDEX idx_automation_runs ON automation_runs(automation_id, ran_at);
CREATE TABLE composio_tool_index (
  slug TEXT PRIMARY KEY,
  toolkit TEXT NOT NULL,
  name TEXT NOT NULL,
  description TEXT NOT NULL,
  when_to_use TEXT,
  is_mutating INTEGER NOT NULL DEFAULT 0,
  refreshed_at INTEGER NOT NULL
);
CREATE INDEX idx_composio_tool_index_toolkit ON composio_tool_index(toolkit);
)sql");
}

void migrateV10(platform::Database& db) {
  // The tool full-text table keeps its own copy of the text; its row id is the tool row's.
  db.executeScript(R"sql(
CREATE TABLE procedures (
  id INTEGER PRIMARY KEY,
  surface TEXT NOT NULL,
  goal_shape TEXT NOT NULL,
  steps_json TEXT NOT NULL,
  attempts INTEGER NOT NULL DEFAULT 0,
  successes INTEGER NOT NULL DEFAULT 0,
  source_snapshot_ids TEXT NOT NULL,
  learned_at INTEGER NOT NULL,
  last_used_at INTEGER
);
CREATE INDEX idx_procedures_match ON procedures(surface, goal_shape, learned_at DESC);
CREATE TABLE task_writebacks (
  task_id INTEGER PRIMARY KEY REFERENCES tasks(id) ON DELETE CASCADE,
  written_at INTEGER NOT NULL
);
CREATE VIRTUAL TABLE composio_tool_index_fts USING fts5(
  slug UNINDEXED, toolkit UNINDEXED, name, description, when_to_use,
  tokenize='unicode61 remove_diacritics 2'
);
INSERT INTO composio_tool_index_fts(rowid, slug, toolkit, name, description, when_to_use)
SELECT rowid, slug, toolkit, name, description, COALESCE(when_to_use, '')
FROM composio_tool_index;
CREATE TRIGGER composio_tool_index_ai AFTER INSERT ON composio_tool_index BEGIN
  INSERT INTO composio_tool_index_fts(rowid, slug, toolkit, name, description, when_to_use)
  VALUES (new.rowid, new.slug, new.toolkit, new.name, new.description,
          COALESCE(new.when_to_use, ''));
END;
CREATE TRIGGER composio_tool_index_ad AFTER DELETE ON composio_tool_index BEGIN
  DELETE FROM composio_tool_index_fts WHERE rowid = old.rowid;
END;
CREATE TRIGGER composio_tool_index_au AFTER UPDATE ON composio_tool_index BEGIN
  DELETE FROM composio_tool_index_fts WHERE rowid = old.rowid;
  INSERT INTO composio_tool_index_fts(rowid, slug, toolkit, name, description, when_to_use)
  VALUES (new.rowid, new.slug, new.toolkit, new.name, new.description,
          COALESCE(new.when_to_use, ''));
END;
)sql");
  db.execute("ALTER TABLE automations ADD COLUMN trigger_fields_json TEXT");
}

void migrateV11(platform::Database& db) {
  db.execute("ALTER TABLE tasks ADD COLUMN user_messages_json TEXT NOT NULL DEFAULT '[]'");
}

void migrateV12(platform::Database& db) {
  db.execute("ALTER TABLE automations ADD COLUMN run_limit INTEGER");
  db.execute("ALTER TABLE automations ADD COLUMN run_count INTEGER NOT NULL DEFAULT 0");
  db.execute(
      "UPDATE automations SET run_count = "
      "(SELECT COUNT(*) FROM automation_runs WHERE automation_id = automations.id)");
}

void migrateV13(platform::Database& db) {
  db.executeScript(R"sql(
CREATE TABLE remote_answers (
  id INTEGER PRIMARY KEY,
  at INTEGER NOT NULL,
  kind TEXT NOT NULL,
  channel TEXT NOT NULL DEFAULT 'telegram',
  question TEXT NOT NULL,
  answer TEXT NOT NULL,
  snapshot_ids TEXT,
  task_id INTEGER REFERENCES tasks(id) ON DELETE SET NULL
);
CREATE INDEX idx_remote_answers_time ON remote_answers(at DESC);
)sql");
}

void migrateV14(platform::Database& db) {
  db.executeScript(R"sql(
CREATE TABLE documents (
  id INTEGER PRIMARY KEY,
  created_at INTEGER NOT NULL,
  title TEXT NOT NULL,
  format TEXT NOT NULL,
  path TEXT NOT NULL,
  display_path TEXT NOT NULL,
  bytes INTEGER NOT NULL,
  source TEXT NOT NULL
);
CREATE INDEX idx_documents_time ON documents(created_at DESC);
)sql");
}

}  // namespace tavrel::store
