#include "store/entities/entity_mentions.h"

#include <algorithm>

#include "platform/record_statements.h"
#include "store/snapshots/snapshots.h"

namespace tavrel::store {

using platform::Database;
using platform::DatabaseValue;
using platform::dbValue;
using platform::StatementArguments;

namespace {

// Ids bound per statement where a list may be long (well under SQLite's parameter limit).
constexpr size_t kIDsPerStatement = 400;

const std::string& relationalClasses() {
  static const std::string kList = [] {
    std::string out;
    for (SourceClass c : {SourceClass::authored, SourceClass::conversation}) {
      if (!out.empty()) out += ", ";
      out += "'" + std::string(enumText(c)) + "'";
    }
    return out;
  }();
  return kList;
}

constexpr std::string_view kRecentMentions =
    "SELECT m.* FROM entity_mentions m LEFT JOIN snapshots s ON s.id = m.snapshot_id "
    "WHERE m.entity_id = ? ORDER BY COALESCE(s.captured_at, 0) DESC, m.snapshot_id DESC LIMIT ?";

}  // namespace

bool addMention(Database& db, const EntityMentionRecord& m, std::optional<int64_t> seenAt) {
  const int64_t existing =
      db.fetchInt64("SELECT COUNT(*) FROM entity_mentions WHERE entity_id = ? AND snapshot_id = ?",
                    {m.entityID, m.snapshotID})
          .value_or(0);
  const DatabaseValue sourceClass =
      m.sourceClass ? DatabaseValue{std::string(enumText(*m.sourceClass))} : DatabaseValue{};
  db.execute(
      "INSERT INTO entity_mentions (entity_id, snapshot_id, session_id, surface, weight, "
      "source_class, located) VALUES (?, ?, ?, ?, ?, ?, ?) ON CONFLICT(entity_id, snapshot_id) "
      "DO UPDATE SET session_id = excluded.session_id, surface = excluded.surface, "
      "weight = excluded.weight, source_class = excluded.source_class, "
      "located = excluded.located",
      {m.entityID, m.snapshotID, dbValue(m.sessionID), dbValue(m.surface), m.weight, sourceClass,
       dbValue(m.located)});
  if (existing != 0) return false;
  db.execute(
      "UPDATE entities SET mentions_since_build = mentions_since_build + 1, "
      "last_mention_session_id = COALESCE(?, last_mention_session_id), "
      "last_seen_at = CASE WHEN ? IS NULL THEN last_seen_at ELSE MAX(last_seen_at, ?) END "
      "WHERE id = ?",
      {dbValue(m.sessionID), dbValue(seenAt), dbValue(seenAt), m.entityID});
  return true;
}

bool addMention(TavrelStore& store, const EntityMentionRecord& mention,
                std::optional<int64_t> seenAt) {
  return store.dbQueue().write([&](Database& db) { return addMention(db, mention, seenAt); });
}

std::vector<EntityMentionRecord> mentions(TavrelStore& store, int64_t entityID, int64_t limit) {
  return store.dbQueue().read([&](Database& db) {
    return fetchRecords<EntityMentionRecord>(db, kRecentMentions, {entityID, limit});
  });
}

std::vector<int64_t> mentionSnapshotIDs(TavrelStore& store, int64_t entityID, int64_t limit) {
  std::vector<int64_t> ids;
  for (const auto& m : mentions(store, entityID, limit)) ids.push_back(m.snapshotID);
  return ids;
}

int64_t mentionCount(TavrelStore& store, int64_t entityID) {
  return store.dbQueue().read([&](Database& db) {
    return db.fetchInt64("SELECT COUNT(*) FROM entity_mentions WHERE entity_id = ?", {entityID})
        .value_or(0);
  });
}

std::map<int64_t, int64_t> mentionCounts(TavrelStore& store,
                                         const std::vector<int64_t>& entityIDs) {
  if (entityIDs.empty()) return {};
  return store.dbQueue().read([&](Database& db) {
    std::map<int64_t, int64_t> counts;
    for (size_t start = 0; start < entityIDs.size(); start += kIDsPerStatement) {
      const size_t n = std::min(kIDsPerStatement, entityIDs.size() - start);
      StatementArguments arguments;
      for (size_t i = 0; i < n; ++i) arguments.append(entityIDs[start + i]);
      for (const auto& row :
           db.fetchAll("SELECT entity_id, COUNT(*) AS n FROM entity_mentions WHERE entity_id IN (" +
                           placeholders(n) + ") GROUP BY entity_id",
                       arguments)) {
        counts[row.getInt64("entity_id")] = row.getInt64("n");
      }
    }
    return counts;
  });
}

int64_t mentionsSinceBuild(TavrelStore& store, int64_t id) {
  return store.dbQueue().read([&](Database& db) {
    return db.fetchInt64("SELECT mentions_since_build FROM entities WHERE id = ?", {id})
        .value_or(0);
  });
}

std::vector<int64_t> sessionsMentioning(TavrelStore& store, int64_t entityID,
                                        std::optional<int64_t> since, int64_t limit) {
  std::string sql =
      "SELECT DISTINCT s.id AS id, s.started_at AS started_at FROM entity_mentions m JOIN "
      "sessions s ON s.id = m.session_id WHERE m.entity_id = ?";
  StatementArguments arguments{entityID};
  if (since) {
    sql += " AND s.started_at >= ?";
    arguments.append(*since);
  }
  sql += " ORDER BY s.started_at DESC, s.id DESC LIMIT ?";
  arguments.append(limit);
  return store.dbQueue().read([&](Database& db) {
    std::vector<int64_t> ids;
    for (const auto& row : db.fetchAll(sql, arguments)) ids.push_back(row.getInt64("id"));
    return ids;
  });
}

std::vector<int64_t> coMentionedEntityIDs(TavrelStore& store, int64_t sessionID) {
  return store.dbQueue().read([&](Database& db) {
    std::vector<int64_t> ids;
    for (const auto& row : db.fetchAll("SELECT DISTINCT entity_id FROM entity_mentions WHERE "
                                       "session_id = ? ORDER BY entity_id ASC",
                                       {sessionID})) {
      ids.push_back(row.getInt64("entity_id"));
    }
    return ids;
  });
}

MentionBreadth mentionBreadth(Database& db, int64_t entityID) {
  auto row = db.fetchOne(
      "SELECT COUNT(DISTINCT CASE WHEN m.source_class IS NULL OR m.source_class <> 'media' "
      "THEN s.key END) AS keys, COUNT(DISTINCT CASE WHEN m.source_class IN (" +
          relationalClasses() +
          ") THEN s.key END) AS relational_keys FROM entity_mentions m JOIN sessions s ON "
          "s.id = m.session_id WHERE m.entity_id = ?",
      {entityID});
  if (!row) return {};
  return MentionBreadth{row->getOptionalInt64("keys").value_or(0),
                        row->getOptionalInt64("relational_keys").value_or(0)};
}

MentionBreadth mentionBreadth(TavrelStore& store, int64_t entityID) {
  return store.dbQueue().read([&](Database& db) { return mentionBreadth(db, entityID); });
}

}  // namespace tavrel::store
