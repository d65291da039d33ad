#include "store/cascades/entity_forgetting.h"

#include <algorithm>

#include "platform/record_statements.h"
#include "store/cascades/erase.h"
#include "store/entities/entities.h"
#include "store/records/entity_json.h"
#include "store/records/entity_naming.h"
#include "store/snapshots/snapshots.h"
#include "store/store_errors.h"

namespace tavrel::store {

using platform::Database;
using platform::StatementArguments;

namespace {

// The distinct non-empty keys of the names, ascending.
std::vector<std::string> nameKeys(const std::vector<std::string>& names) {
  std::vector<std::string> keys;
  for (const std::string& name : names) {
    std::string key = EntityNaming::normalize(name);
    if (!key.empty()) keys.push_back(std::move(key));
  }
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  return keys;
}

// The text of a fixed key expression; never a caller's value.
std::string keyExpression(LandingKey key) {
  return key == LandingKey::placeholder ? "?" : "f.normalized_key";
}

}  // namespace

LandingRow landingRow(EntityType type, LandingKey key) {
  const std::string k = keyExpression(key);
  const std::string typePart =
      "(e.type = ? AND (e.normalized_key = " + k +
      "\n                 OR EXISTS (SELECT 1 FROM json_each(e.normalized_aliases_json) a WHERE "
      "a.value = " +
      k + ")))";
  LandingRow row;
  row.type = type;
  row.keyKind = key;
  row.sql = type == EntityType::person ? typePart
                                       : "(" + typePart + " OR (e.type NOT IN (" + personTypes() +
                                             ") AND e.normalized_key = " + k + "))";
  return row;
}

StatementArguments LandingRow::arguments(const std::string& key) const {
  StatementArguments args{std::string(enumText(type))};
  if (keyKind == LandingKey::placeholder) {
    const int uses = type == EntityType::person ? 2 : 3;
    for (int i = 0; i < uses; ++i) args.append(key);
  }
  return args;
}

ForgottenEntity forgetEntity(TavrelStore& store, int64_t id, int64_t at) {
  ForgottenEntity result;
  result.deleted = store.dbQueue().write([&](Database& db) -> bool {
    auto row = db.fetchOne(
        "SELECT type, canonical_name, aliases_json, is_self FROM entities WHERE id = ?", {id});
    if (!row) return false;
    if (row->getOptionalInt64("is_self").value_or(0) != 0) {
      throw StoreError::invalidArgument("the page about you cannot be forgotten");
    }
    const EntityType type =
        parseEntityType(row->getOptionalString("type").value_or("")).value_or(EntityType::topic);
    std::vector<std::string> names{row->getOptionalString("canonical_name").value_or("")};
    for (std::string& alias : EntityJSON::strings(row->getOptionalString("aliases_json"))) {
      names.push_back(std::move(alias));
    }

    // 1. The keys that no other entity answers to become forgotten.
    const LandingRow landing = landingRow(type, LandingKey::placeholder);
    for (const std::string& key : nameKeys(names)) {
      StatementArguments args{id};
      const StatementArguments landingArgs = landing.arguments(key);
      for (const auto& v : landingArgs.values()) args.append(v);
      if (db.fetchOne("SELECT 1 FROM entities e WHERE e.id <> ? AND " + landing.sql + " LIMIT 1",
                      args)) {
        continue;
      }
      db.execute(
          "INSERT INTO forgotten_entities (type, normalized_key, forgotten_at) VALUES (?, ?, ?)\n"
          "ON CONFLICT(normalized_key, type) DO UPDATE SET\n"
          "  forgotten_at = MAX(forgotten_at, excluded.forgotten_at)",
          {std::string(enumText(type)), key, at});
    }

    // 2. Rows that point at it without a foreign key.
    db.execute("UPDATE followups SET counterpart_entity_id = NULL WHERE counterpart_entity_id = ?",
               {id});
    if (tableExists(db, "work_items")) {
      db.execute(
          "UPDATE work_items SET counterpart_entity_id = NULL WHERE counterpart_entity_id = ?",
          {id});
    }
    db.execute("DELETE FROM jobs WHERE kind = 'wiki_page' AND state = 'queued' AND target_id = ?",
               {id});

    // 3. The model's decisions about it.
    db.execute(
        "UPDATE decision_batches SET state = 'stale', state_json = ''\n"
        "WHERE id IN (SELECT batch_id FROM decision_labels\n"
        "             WHERE target_table = 'entities' AND target_id = ? AND batch_id IS NOT NULL)",
        {id});
    db.execute("DELETE FROM decision_labels WHERE target_table = 'entities' AND target_id = ?",
               {id});

    // 4. Built pages of linked entities mention it: rebuild them.
    db.execute(
        "UPDATE entities SET mentions_since_build = MAX(mentions_since_build, ?)\n"
        "WHERE page_md IS NOT NULL AND page_provenance <> 'confirmed' AND id IN (\n"
        "  SELECT to_id FROM entity_links WHERE from_id = ?\n"
        "  UNION SELECT from_id FROM entity_links WHERE to_id = ?) AND id <> ?",
        {int64_t{3}, id, id, id});

    // 5. The row; the schema takes what hangs on it, the full-text index without a trace.
    secureFullTextDeletes(db);
    db.execute("DELETE FROM entities WHERE id = ?", {id});
    return db.changesCount() > 0;
  });
  if (result.deleted) static_cast<CompactionOutcome&>(result) = compactAfterForgetting(store);
  return result;
}

bool isForgotten(TavrelStore& store, const std::vector<std::string>& names, EntityType type,
                 int64_t seenAt) {
  const std::vector<std::string> keys = nameKeys(names);
  if (keys.empty()) return false;
  const LandingRow landing = landingRow(type, LandingKey::forgottenKey);
  StatementArguments args;
  for (const std::string& k : keys) args.append(k);
  args.append(seenAt);
  const StatementArguments landingArgs = landing.arguments("");
  for (const auto& v : landingArgs.values()) args.append(v);
  const std::string sql = "SELECT 1 FROM forgotten_entities f\nWHERE f.normalized_key IN (" +
                          placeholders(keys.size()) +
                          ") AND f.forgotten_at >= ?\n"
                          "  AND NOT EXISTS (SELECT 1 FROM entities e WHERE " +
                          landing.sql + ")\nLIMIT 1";
  return store.dbQueue().read([&](Database& db) { return db.fetchOne(sql, args).has_value(); });
}

std::set<std::string> forgottenKeys(TavrelStore& store, const std::vector<std::string>& names,
                                    int64_t seenAt) {
  const std::vector<std::string> keys = nameKeys(names);
  if (keys.empty()) return {};
  StatementArguments args;
  for (const std::string& k : keys) args.append(k);
  args.append(seenAt);
  return store.dbQueue().read([&](Database& db) {
    std::set<std::string> found;
    for (const auto& row : db.fetchAll("SELECT DISTINCT normalized_key FROM forgotten_entities\n"
                                       "WHERE normalized_key IN (" +
                                           placeholders(keys.size()) + ") AND forgotten_at >= ?",
                                       args)) {
      found.insert(row.getString(size_t{0}));
    }
    return found;
  });
}

std::vector<ForgottenEntityRecord> exportForgottenEntities(TavrelStore& store) {
  return store.dbQueue().read([](Database& db) {
    return platform::fetchRecords<ForgottenEntityRecord>(
        db, "SELECT * FROM forgotten_entities ORDER BY id ASC");
  });
}

}  // namespace tavrel::store
