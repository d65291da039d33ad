// "v6" to "v8": briefs, integrations, model usage, entity tiers and shared entity keys.
//
// "v6" and "v7" bring in tables that store areas of an earlier design created for
// themselves (briefs and nudges; connected apps and the action log; model usage), so they
// create everything with IF NOT EXISTS and add missing columns by probing. Those areas
// also re-run the whole migrator when they find their tables missing.
//
// "v8" gives entities a tier, mentions a source class and a visibility flag, links their
// provenance columns, recomputes every entity key and merges entities so that a key is
// unique per type and, across the types that share one key space, unique over all of them.
#include <algorithm>
#include <string>
#include <vector>

#include "store/merges/entity_merge.h"
#include "store/schema/columns.h"
#include "store/schema/migrations.h"
#include "store/schema/schema_v4_entity_keys.h"
#include "store/stored_enums.h"

namespace tavrel::store {
namespace {

// The types whose key is exclusive to the type, as quoted words joined by ", ".
std::string exclusiveTypeList() {
  std::string out;
  for (EntityType t : enumCases<EntityType>()) {
    if (!keyIsExclusiveToType(t)) continue;
    if (!out.empty()) out += ", ";
    out += "'" + std::string(enumText(t)) + "'";
  }
  return out;
}

// The other types ranked by descending page priority, as CASE arms "WHEN 'w' THEN n".
std::string rankedTypeCases() {
  std::vector<EntityType> shared;
  for (EntityType t : enumCases<EntityType>()) {
    if (!keyIsExclusiveToType(t)) shared.push_back(t);
  }
  std::stable_sort(shared.begin(), shared.end(),
                   [](EntityType a, EntityType b) { return pagePriority(a) > pagePriority(b); });
  std::string out;
  for (size_t i = 0; i < shared.size(); ++i) {
    if (!out.empty()) out += " ";
    out += "WHEN '" + std::string(enumText(shared[i])) + "' THEN " + std::to_string(i);
  }
  return out;
}

void addColumnIfMissing(platform::Database& db, const std::string& table, const std::string& column,
                        const std::string& declaration) {
  if (hasColumn(probeColumns(db, table), column)) return;
  db.execute("ALTER TABLE " + table + " ADD COLUMN " + column + " " + declaration);
}

}  // namespace

void migrateV6(platform::Database& db) {
  db.executeScript(R"sql(
CREATE TABLE IF NOT EXISTS briefs (
  id INTEGER PRIMARY KEY,
  schedule_id INTEGER,
  kind TEXT NOT NULL,
  generated_at INTEGER NOT NULL,
  title TEXT NOT NULL,
  body_md TEXT NOT NULL,
  citations_json TEXT,
  read_at INTEGER
);
CREATE INDEX IF NOT EXISTS idx_briefs_generated_at ON briefs(generated_at DESC);
CREATE TABLE IF NOT EXISTS nudge_state (
  followup_id INTEGER PRIMARY KEY,
  snoozed_until INTEGER,
  last_nudged_at INTEGER,
  times INTEGER NOT NULL DEFAULT 0
);
)sql");
  // An index of an earlier name over the same column.
  db.execute("DROP INDEX IF EXISTS briefs_generated_at");
}

void migrateV7(platform::Database& db) {
  db.executeScript(R"sql(
CREATE TABLE IF NOT EXISTS connected_apps (
  id INTEGER PRIMARY KEY,
  toolkit TEXT NOT NULL,
  connected_account_id TEXT NOT NULL,
  user_ref TEXT NOT NULL,
  status TEXT NOT NULL DEFAULT 'active',
  allow_write INTEGER NOT NULL DEFAULT 0,
  allowlist_json TEXT,
  denylist_json TEXT,
  connected_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_connected_apps_user ON connected_apps(user_ref, toolkit);
CREATE TABLE IF NOT EXISTS action_log (
  id INTEGER PRIMARY KEY,
  tool_slug TEXT NOT NULL,
  arguments_hash TEXT NOT NULL,
  summary TEXT NOT NULL,
  confirmed_at INTEGER,
  status TEXT NOT NULL DEFAULT 'pending',
  result_summary TEXT,
  executed_at INTEGER,
  error_text TEXT,
  requested_at INTEGER
);
CREATE INDEX IF NOT EXISTS idx_action_log_status ON action_log(status);
CREATE TABLE IF NOT EXISTS llm_usage (
  id INTEGER PRIMARY KEY,
  at INTEGER NOT NULL,
  provider TEXT NOT NULL,
  model TEXT NOT NULL,
  role TEXT NOT NULL DEFAULT '',
  input_tokens INTEGER NOT NULL DEFAULT 0,
  output_tokens INTEGER NOT NULL DEFAULT 0,
  cached_input_tokens INTEGER NOT NULL DEFAULT 0,
  cost_micros INTEGER,
  batch INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS idx_llm_usage_at ON llm_usage(at);
CREATE INDEX IF NOT EXISTS idx_llm_usage_provider ON llm_usage(provider, at);
)sql");
  // Tables made by the older definitions lack these columns.
  addColumnIfMissing(db, "action_log", "requested_at", "INTEGER");
  addColumnIfMissing(db, "connected_apps", "denylist_json", "TEXT");
  db.execute("ALTER TABLE schedules ADD COLUMN retry_slot INTEGER");
}

void migrateV8(platform::Database& db) {
  // 1. New columns; every existing entity becomes a page or an entity; the old marker of a
  //    name not visible in its snapshot (weight below 1.0) moves into `located`.
  db.executeScript(R"sql(
ALTER TABLE entities ADD COLUMN tier TEXT NOT NULL DEFAULT 'candidate';
ALTER TABLE entity_mentions ADD COLUMN source_class TEXT;
ALTER TABLE entity_mentions ADD COLUMN located INTEGER NOT NULL DEFAULT 1;
ALTER TABLE entity_links ADD COLUMN evidence_text TEXT;
ALTER TABLE entity_links ADD COLUMN session_id INTEGER;
ALTER TABLE entity_links ADD COLUMN confidence REAL NOT NULL DEFAULT 0.5;
ALTER TABLE entity_links ADD COLUMN extractor_version TEXT;
ALTER TABLE entity_links ADD COLUMN source_class TEXT;
UPDATE entities SET tier = CASE WHEN page_md IS NOT NULL THEN 'page' ELSE 'entity' END;
UPDATE entity_mentions SET located = 0 WHERE weight < 1.0;
DELETE FROM entity_links WHERE relation = 'related';
CREATE INDEX idx_entity_links_session ON entity_links(session_id);
)sql");

  // 2. Rewritten keys may collide until step 4 has merged them.
  db.execute("DROP INDEX IF EXISTS idx_entities_type_key");

  // 3. Every key again, empty keys as NULL.
  schema::backfillEntityKeys(db, /*emptyKeyAsNull=*/true);

  // 4. Duplicates within one type.
  schema::mergeEntitiesSharingTypeAndKey(db);

  // 5. Duplicates across the types that share one key space: a project outranks an org,
  //    an org a tool, a tool a topic; within one type the smallest id wins.
  const std::string exclusive = exclusiveTypeList();
  const std::string sharedCondition =
      "normalized_key IS NOT NULL AND type NOT IN (" + exclusive + ")";
  std::vector<std::string> keys;
  for (const auto& row :
       db.fetchAll("SELECT normalized_key FROM entities\nWHERE " + sharedCondition +
                   "\nGROUP BY normalized_key\nHAVING COUNT(*) > 1\n"
                   "ORDER BY normalized_key")) {
    keys.push_back(row.getString("normalized_key"));
  }
  const std::string idsQuery =
      "SELECT id FROM entities\nWHERE normalized_key = ? AND type NOT IN (" + exclusive +
      ")\nORDER BY CASE type " + rankedTypeCases() + " ELSE 99 END, id ASC";
  for (const std::string& key : keys) {
    std::vector<int64_t> ids;
    for (const auto& row : db.fetchAll(idsQuery, {key})) ids.push_back(row.getInt64("id"));
    for (size_t i = 1; i < ids.size(); ++i) mergeEntities(db, ids[0], ids[i]);
  }

  // 6. The two unique indexes.
  db.executeScript(
      "CREATE UNIQUE INDEX idx_entities_type_key ON entities(type, normalized_key);\n"
      "CREATE UNIQUE INDEX idx_entities_key_shared ON entities(normalized_key) WHERE " +
      sharedCondition + ";");

  // 7. One rebuild of entity pages, when there is anything to rebuild.
  db.execute(
      "INSERT INTO jobs (kind, target_id, state, attempts, run_after)\n"
      "SELECT 'entity_rebuild', NULL, 'queued', 0, 0\n"
      "WHERE EXISTS (SELECT 1 FROM entities)");
}

}  // namespace tavrel::store
