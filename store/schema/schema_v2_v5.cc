// "v2" to "v5": ledger columns, entity keys and the first deduplication of entities.
//
// "v2" and "v3" add plain columns and an index. "v4" gives every entity a normalised key
// and a normalised alias list (EntityNaming, the same rules as the live entity store, so
// migrations and live code produce the same keys), adds merge suggestions and a full-text
// index over entities, and fills the new columns for the entities that already exist. "v5"
// turns empty keys into NULL, merges entities that share a type and a key, and then makes
// that pair unique.
#include <string>
#include <vector>

#include "store/merges/entity_merge.h"
#include "store/records/entity_json.h"
#include "store/records/entity_naming.h"
#include "store/schema/migrations.h"
#include "store/schema/schema_v4_entity_keys.h"

namespace tavrel::store {

namespace schema {

void backfillEntityKeys(platform::Database& db, bool emptyKeyAsNull) {
  struct Entity {
    int64_t id;
    std::string name;
    std::vector<std::string> aliases;
  };
  // Read everything first: the updates below must not disturb the read.
  std::vector<Entity> entities;
  for (const auto& row : db.fetchAll("SELECT id, canonical_name, aliases_json FROM entities")) {
    entities.push_back({row.getInt64("id"), row.getOptionalString("canonical_name").value_or(""),
                        EntityJSON::strings(row.getOptionalString("aliases_json"))});
  }
  auto& update = db.cachedStatement(
      "UPDATE entities SET normalized_key = ?, normalized_aliases_json = ? WHERE id = ?");
  for (const Entity& e : entities) {
    std::string key = EntityNaming::normalize(e.name);
    std::string aliases = EntityJSON::encode(EntityNaming::normalizedAliases(e.aliases, e.name));
    platform::DatabaseValue keyValue =
        key.empty() && emptyKeyAsNull ? platform::DatabaseValue() : platform::DatabaseValue(key);
    update.bind({keyValue, aliases, e.id});
    update.run();
  }
}

void mergeEntitiesSharingTypeAndKey(platform::Database& db) {
  struct Group {
    std::string type;
    std::string key;
    int64_t keep;
  };
  std::vector<Group> groups;
  for (const auto& row : db.fetchAll("SELECT type, normalized_key, MIN(id) AS keep FROM entities\n"
                                     "WHERE normalized_key IS NOT NULL\n"
                                     "GROUP BY type, normalized_key\n"
                                     "HAVING COUNT(*) > 1\n"
                                     "ORDER BY type, normalized_key")) {
    groups.push_back(
        {row.getString("type"), row.getString("normalized_key"), row.getInt64("keep")});
  }
  for (const Group& g : groups) {
    std::vector<int64_t> others;
    for (const auto& row :
         db.fetchAll("SELECT id FROM entities WHERE type = ? AND normalized_key = ? AND id <> ? "
                     "ORDER BY id ASC",
                     {g.type, g.key, g.keep})) {
      others.push_back(row.getInt64("id"));
    }
    for (int64_t id : others) mergeEntities(db, g.keep, id);
  }
}

}  // namespace schema

void migrateV2(platform::Database& db) {
  db.executeScript(R"sql(
CREATE INDEX idx_time_ledger_time ON time_ledger(started_at, ended_at);
ALTER TABLE time_ledger ADD COLUMN app_name TEXT;
ALTER TABLE time_ledger ADD COLUMN url TEXT;
)sql");
}

void migrateV3(platform::Database& db) {
  db.executeScript(R"sql(
ALTER TABLE snapshots ADD COLUMN truncated INTEGER NOT NULL DEFAULT 0;
ALTER TABLE capture_state ADD COLUMN heartbeat_at INTEGER;
)sql");
}

void migrateV4(platform::Database& db) {
  // 1. Key columns, indexes and merge suggestions.
  db.executeScript(R"sql(
ALTER TABLE entities ADD COLUMN normalized_key TEXT;
ALTER TABLE entities ADD COLUMN normalized_aliases_json TEXT NOT NULL DEFAULT '[]';
ALTER TABLE entities ADD COLUMN summary_line TEXT;
ALTER TABLE entities ADD COLUMN mentions_since_build INTEGER NOT NULL DEFAULT 0;
ALTER TABLE entities ADD COLUMN last_mention_session_id INTEGER;
CREATE INDEX idx_entities_key ON entities(normalized_key, type);
CREATE INDEX idx_entities_type ON entities(type, last_seen_at);
CREATE INDEX idx_entity_mentions_session ON entity_mentions(session_id);
CREATE INDEX idx_entity_links_to ON entity_links(to_id);
CREATE INDEX idx_identity_facts_category ON identity_facts(category);
CREATE TABLE entity_merge_suggestions (
  id INTEGER PRIMARY KEY,
  entity_a INTEGER NOT NULL REFERENCES entities(id) ON DELETE CASCADE,
  entity_b INTEGER NOT NULL REFERENCES entities(id) ON DELETE CASCADE,
  score REAL NOT NULL,
  reason TEXT,
  state TEXT NOT NULL DEFAULT 'open',
  created_at INTEGER NOT NULL,
  decided_at INTEGER,
  CHECK (entity_a < entity_b)
);
CREATE UNIQUE INDEX idx_entity_merge_pair ON entity_merge_suggestions(entity_a, entity_b);
)sql");

  // 2. Full-text index over entities (no stemming).
  db.executeScript(R"sql(
CREATE VIRTUAL TABLE entities_fts USING fts5(
  canonical_name, aliases_json, page_md,
  content='entities', content_rowid='id',
  tokenize='unicode61 remove_diacritics 2'
);
)sql");

  // 3. Its triggers.
  db.executeScript(R"sql(
CREATE TRIGGER entities_ai AFTER INSERT ON entities BEGIN
  INSERT INTO entities_fts(rowid, canonical_name, aliases_json, page_md)
  VALUES (new.id, new.canonical_name, new.aliases_json, new.page_md);
END;
CREATE TRIGGER entities_ad AFTER DELETE ON entities BEGIN
  INSERT INTO entities_fts(entities_fts, rowid, canonical_name, aliases_json, page_md)
  VALUES ('delete', old.id, old.canonical_name, old.aliases_json, old.page_md);
END;
CREATE TRIGGER entities_au AFTER UPDATE OF canonical_name, aliases_json, page_md ON entities BEGIN
  INSERT INTO entities_fts(entities_fts, rowid, canonical_name, aliases_json, page_md)
  VALUES ('delete', old.id, old.canonical_name, old.aliases_json, old.page_md);
  INSERT INTO entities_fts(rowid, canonical_name, aliases_json, page_md)
  VALUES (new.id, new.canonical_name, new.aliases_json, new.page_md);
END;
)sql");

  // 4. Keys of the entities that already exist; an empty key stays '' until "v5".
  schema::backfillEntityKeys(db, /*emptyKeyAsNull=*/false);

  // 5. The index covers the entities that existed before the triggers.
  db.execute("INSERT INTO entities_fts(entities_fts) VALUES('rebuild')");
}

void migrateV5(platform::Database& db) {
  db.executeScript(R"sql(
ALTER TABLE jobs ADD COLUMN claimed_at INTEGER;
UPDATE entities SET normalized_key = NULL WHERE normalized_key = '';
)sql");
  schema::mergeEntitiesSharingTypeAndKey(db);
  db.executeScript(R"sql(
CREATE UNIQUE INDEX idx_entities_type_key ON entities(type, normalized_key);
CREATE INDEX idx_jobs_state_claimed ON jobs(state, claimed_at);
)sql");
}

}  // namespace tavrel::store
