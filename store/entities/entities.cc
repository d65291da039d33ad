#include "store/entities/entities.h"

#include <algorithm>

#include "platform/like_pattern.h"
#include "platform/record_statements.h"
#include "platform/text.h"
#include "store/records/entity_json.h"
#include "store/records/entity_naming.h"
#include "store/store_errors.h"

namespace tavrel::store {

using platform::Database;
using platform::DatabaseValue;
using platform::dbValue;
using platform::StatementArguments;

namespace {

// How specific a non-person type is; a found row is retyped only toward a higher number.
int specificity(EntityType type) {
  switch (type) {
    case EntityType::project:
      return 3;
    case EntityType::org:
      return 2;
    case EntityType::tool:
      return 1;
    case EntityType::topic:
      return 0;
    case EntityType::person:
      return -1;
  }
  return -1;
}

DatabaseValue keyValue(const std::string& key) {
  return key.empty() ? DatabaseValue{} : DatabaseValue{key};
}

void widen(Database& db, int64_t id, const EntityRecord& r) {
  db.execute(
      "UPDATE entities SET first_seen_at = MIN(first_seen_at, ?), "
      "last_seen_at = MAX(last_seen_at, ?), confidence = MAX(confidence, ?), "
      "tier = CASE WHEN ? > " +
          std::string(kTierRankSQL) + " THEN ? ELSE tier END WHERE id = ?",
      {r.firstSeenAt, r.lastSeenAt, r.confidence, int64_t{tierRank(r.tier)},
       std::string(enumText(r.tier)), id});
}

EntityInsert overwrite(Database& db, const EntityRecord& r, const std::string& key,
                       const std::string& aliasKeys) {
  const int64_t id = *r.id;
  if (!key.empty()) {
    auto other = db.fetchInt64(
        "SELECT id FROM entities WHERE type = ? AND normalized_key = ? AND id <> ? LIMIT 1",
        {std::string(enumText(r.type)), key, id});
    if (other) {
      throw StoreError::invalidArgument("entity " + std::to_string(*other) +
                                        " already answers to that name; merge them instead");
    }
  }
  db.execute(
      "UPDATE entities SET type = ?, canonical_name = ?, aliases_json = ?, page_md = ?, "
      "page_built_at = ?, confidence = ?, user_locked = (? OR ? = 'confirmed'), "
      "first_seen_at = ?, last_seen_at = ?, normalized_key = ?, normalized_aliases_json = ?, "
      "tier = ?, page_provenance = ?, page_sources_deleted_at = ? WHERE id = ?",
      {std::string(enumText(r.type)), r.canonicalName, r.aliasesJSON, dbValue(r.pageMD),
       dbValue(r.pageBuiltAt), r.confidence, dbValue(r.userLocked),
       std::string(enumText(r.pageProvenance)), r.firstSeenAt, r.lastSeenAt, keyValue(key),
       aliasKeys, std::string(enumText(r.tier)), std::string(enumText(r.pageProvenance)),
       dbValue(r.pageSourcesDeletedAt), id});
  if (db.changesCount() == 0) throw StoreError::notFound("entities", id);
  return EntityInsert{id, false, r.type};
}

// Whether another entity than `id` answers to `key` by its key or one of its alias keys.
bool ownedElsewhere(Database& db, const std::string& key, int64_t id) {
  return db
      .fetchInt64(
          "SELECT id FROM entities WHERE id <> ? AND (normalized_key = ? OR EXISTS (SELECT 1 "
          "FROM json_each(entities.normalized_aliases_json) a WHERE a.value = ?)) LIMIT 1",
          {id, key, key})
      .has_value();
}

}  // namespace

int tierRank(EntityTier tier) {
  switch (tier) {
    case EntityTier::candidate:
      return 0;
    case EntityTier::entity:
      return 1;
    case EntityTier::page:
      return 2;
  }
  return 0;
}

const std::string& personTypes() {
  static const std::string kPersonTypes = [] {
    std::string out;
    for (EntityType t : {EntityType::person, EntityType::project, EntityType::org, EntityType::tool,
                         EntityType::topic}) {
      if (enumText(t) != "person") continue;
      if (!out.empty()) out += ", ";
      out += "'" + std::string(enumText(t)) + "'";
    }
    return out;
  }();
  return kPersonTypes;
}

EntityInsert insertOrFindEntity(Database& db, const EntityRecord& r) {
  // Preparation: the key and the alias keys come from the name and aliases.
  const std::string key = EntityNaming::normalize(r.canonicalName);
  const std::string aliasKeys = EntityJSON::encode(
      EntityNaming::normalizedAliases(EntityJSON::strings(r.aliasesJSON), r.canonicalName));
  if (r.id) return overwrite(db, r, key, aliasKeys);

  const std::string type(enumText(r.type));
  if (!key.empty()) {
    // Same type and key.
    if (auto id = db.fetchInt64(
            "SELECT id FROM entities WHERE type = ? AND normalized_key = ? LIMIT 1", {type, key})) {
      widen(db, *id, r);
      return EntityInsert{*id, false, r.type};
    }
    // Another non-person type holding the key.
    if (r.type != EntityType::person) {
      auto row = db.fetchOne(
          "SELECT id, type, user_locked FROM entities WHERE normalized_key = ? AND type <> ? "
          "AND type NOT IN (" +
              personTypes() + ")\nLIMIT 1",
          {key, type});
      if (row) {
        const int64_t id = row->getInt64("id");
        widen(db, id, r);
        const EntityType current =
            enumFromText<EntityType>(row->getString("type")).value_or(r.type);
        if (!row->getBool("user_locked") && specificity(r.type) > specificity(current)) {
          db.execute("UPDATE entities SET type = ? WHERE id = ?", {type, id});
          return EntityInsert{id, false, r.type};
        }
        return EntityInsert{id, false, current};
      }
    }
  }
  db.execute(
      "INSERT INTO entities (type, canonical_name, aliases_json, page_md, page_built_at, "
      "confidence, user_locked, first_seen_at, last_seen_at, normalized_key, "
      "normalized_aliases_json, tier, page_provenance, page_sources_deleted_at) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      {type, r.canonicalName, r.aliasesJSON, dbValue(r.pageMD), dbValue(r.pageBuiltAt),
       r.confidence, dbValue(r.userLocked), r.firstSeenAt, r.lastSeenAt, keyValue(key), aliasKeys,
       std::string(enumText(r.tier)), std::string(enumText(r.pageProvenance)),
       dbValue(r.pageSourcesDeletedAt)});
  return EntityInsert{db.lastInsertedRowID(), true, r.type};
}

EntityInsert insertOrFindEntity(TavrelStore& store, const EntityRecord& record) {
  return store.dbQueue().write([&](Database& db) { return insertOrFindEntity(db, record); });
}

int64_t upsertEntity(TavrelStore& store, const EntityRecord& record) {
  return insertOrFindEntity(store, record).id;
}

std::optional<EntityRecord> entity(Database& db, int64_t id) {
  return fetchRecord<EntityRecord>(db, "SELECT * FROM entities WHERE id = ?", {id});
}

std::optional<EntityRecord> entity(TavrelStore& store, int64_t id) {
  return store.dbQueue().read([&](Database& db) { return entity(db, id); });
}

std::vector<EntityRecord> entities(TavrelStore& store, std::optional<EntityType> type,
                                   int64_t limit, EntityTier minTier) {
  std::string sql = "SELECT * FROM entities WHERE " + std::string(kTierRankSQL) + " >= ?";
  StatementArguments arguments{int64_t{tierRank(minTier)}};
  if (type) {
    sql += " AND type = ?";
    arguments.append(std::string(enumText(*type)));
  }
  sql += " ORDER BY last_seen_at DESC, id DESC LIMIT ?";
  arguments.append(limit);
  return store.dbQueue().read(
      [&](Database& db) { return fetchRecords<EntityRecord>(db, sql, arguments); });
}

bool promoteEntity(TavrelStore& store, int64_t id, EntityTier tier) {
  return store.dbQueue().write([&](Database& db) {
    db.execute(
        "UPDATE entities SET tier = ? WHERE id = ? AND " + std::string(kTierRankSQL) + " < ?",
        {std::string(enumText(tier)), id, int64_t{tierRank(tier)}});
    return db.changesCount() > 0;
  });
}

std::map<EntityType, int64_t> entityCounts(TavrelStore& store, EntityTier minTier) {
  return store.dbQueue().read([&](Database& db) {
    std::map<EntityType, int64_t> counts;
    for (const auto& row : db.fetchAll("SELECT type, COUNT(*) AS n FROM entities WHERE " +
                                           std::string(kTierRankSQL) + " >= ? GROUP BY type",
                                       {int64_t{tierRank(minTier)}})) {
      auto text = row.getOptionalString("type");
      if (auto t = text ? enumFromText<EntityType>(*text) : std::nullopt)
        counts[*t] = row.getInt64("n");
    }
    return counts;
  });
}

std::vector<EntityRecord> findEntities(TavrelStore& store, const std::string& normalizedName,
                                       std::optional<EntityType> type) {
  if (normalizedName.empty()) return {};
  std::string sql =
      "SELECT e.* FROM entities e WHERE (e.normalized_key = ? OR EXISTS (SELECT 1 FROM "
      "json_each(e.normalized_aliases_json) a WHERE a.value = ?))";
  StatementArguments arguments{normalizedName, normalizedName};
  if (type) {
    sql += " AND e.type = ?";
    arguments.append(std::string(enumText(*type)));
  }
  sql +=
      " ORDER BY e.confidence DESC, (SELECT COUNT(*) FROM entity_mentions m WHERE m.entity_id = "
      "e.id) DESC, e.id ASC";
  return store.dbQueue().read(
      [&](Database& db) { return fetchRecords<EntityRecord>(db, sql, arguments); });
}

std::vector<EntityRecord> candidateEntities(TavrelStore& store,
                                            const std::vector<std::string>& tokens,
                                            std::optional<EntityType> type, int64_t limit) {
  std::vector<std::string> kept;
  for (const auto& t : tokens) {
    if (platform::graphemeCount(t) >= 2) kept.push_back(t);
  }
  std::sort(kept.begin(), kept.end());
  kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
  if (kept.empty()) return {};

  return store.dbQueue().read([&](Database& db) -> std::vector<EntityRecord> {
    // Each token is matched as a literal substring: its LIKE wildcards are escaped. A token
    // too long for a LIKE pattern matches nothing.
    std::string clauses;
    StatementArguments arguments;
    for (const auto& t : kept) {
      const std::string pattern = platform::likeContainsPattern(t);
      if (!platform::likePatternFits(db, pattern)) continue;
      if (!clauses.empty()) clauses += " OR ";
      clauses +=
          "e.normalized_key LIKE ? ESCAPE '\\' OR EXISTS (SELECT 1 FROM "
          "json_each(e.normalized_aliases_json) a WHERE a.value LIKE ? ESCAPE '\\')";
      arguments.append(pattern);
      arguments.append(pattern);
    }
    if (clauses.empty()) return {};
    std::string sql = "SELECT e.* FROM entities e WHERE (" + clauses + ")";
    if (type) {
      sql += " AND e.type = ?";
      arguments.append(std::string(enumText(*type)));
    }
    sql +=
        " ORDER BY (SELECT COUNT(*) FROM entity_mentions m WHERE m.entity_id = e.id) DESC, "
        "e.confidence DESC, e.id ASC LIMIT ?";
    arguments.append(limit);
    return fetchRecords<EntityRecord>(db, sql, arguments);
  });
}

bool addAlias(Database& db, int64_t entityID, const std::string& surface) {
  const std::string s = platform::trimmed(surface, platform::TrimSet::whitespacesAndNewlines);
  const std::string key = EntityNaming::normalize(s);
  if (s.empty() || key.empty() || EntityNaming::isJunk(s)) return false;
  if (ownedElsewhere(db, key, entityID)) return false;
  auto row = db.fetchOne(
      "SELECT canonical_name, aliases_json, user_locked FROM entities WHERE id = ?", {entityID});
  if (!row) throw StoreError::notFound("entities", entityID);
  if (row->getBool("user_locked")) return false;
  const std::string canonical = row->getOptionalString("canonical_name").value_or("");
  std::vector<std::string> aliases = EntityJSON::strings(row->getOptionalString("aliases_json"));
  const auto keys = EntityNaming::normalizedAliases(aliases, canonical);
  if (std::find(keys.begin(), keys.end(), key) != keys.end()) return false;
  aliases.push_back(s);
  db.execute("UPDATE entities SET aliases_json = ?, normalized_aliases_json = ? WHERE id = ?",
             {EntityJSON::encode(aliases),
              EntityJSON::encode(EntityNaming::normalizedAliases(aliases, canonical)), entityID});
  return true;
}

bool addAlias(TavrelStore& store, int64_t entityID, const std::string& surface) {
  return store.dbQueue().write([&](Database& db) { return addAlias(db, entityID, surface); });
}

}  // namespace tavrel::store
