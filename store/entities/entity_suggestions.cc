#include "store/entities/entity_suggestions.h"

#include <set>

#include "platform/record_coding.h"
#include "platform/record_statements.h"
#include "store/entities/entities.h"
#include "store/entities/entity_self.h"
#include "store/merges/entity_merge.h"
#include "store/records/entity_json.h"
#include "store/records/entity_naming.h"
#include "store/records/entity_records.h"
#include "store/store_errors.h"

namespace tavrel::store {

TAVREL_DEFINE_RECORD(MergeSuggestion)

using platform::Database;
using platform::Row;

namespace {

constexpr const char* kSuggestionOrder = " ORDER BY score DESC, id ASC";

std::vector<MergeSuggestion> readSuggestions(Database& db, const std::string& sql,
                                             const platform::StatementArguments& args) {
  std::vector<MergeSuggestion> out;
  for (const Row& row : db.fetchAll(sql, args))
    out.push_back(MergeSuggestion::fromSuggestionRow(row));
  return out;
}

int64_t mentionCountOf(Database& db, int64_t id) {
  try {
    return db.fetchInt64("SELECT COUNT(*) FROM entity_mentions WHERE entity_id = ?", {id})
        .value_or(0);
  } catch (const std::exception&) {
    return 0;
  }
}

// The entity that stays when two are merged.
const EntityRecord& survivor(const EntityRecord& a, const EntityRecord& b, Database& db) {
  const bool aConfirmed = a.pageProvenance == Provenance::confirmed;
  const bool bConfirmed = b.pageProvenance == Provenance::confirmed;
  if (aConfirmed != bConfirmed) return aConfirmed ? a : b;
  if (a.userLocked != b.userLocked) return a.userLocked ? a : b;
  if (a.confidence != b.confidence) return a.confidence > b.confidence ? a : b;
  const int64_t ma = mentionCountOf(db, *a.id), mb = mentionCountOf(db, *b.id);
  if (ma != mb) return ma > mb ? a : b;
  return *a.id < *b.id ? a : b;
}

}  // namespace

MergeSuggestion MergeSuggestion::fromSuggestionRow(const Row& row) {
  MergeSuggestion s;
  s.id = row.getInt64("id");
  s.entityA = row.getInt64("entity_a");
  s.entityB = row.getInt64("entity_b");
  s.score = row.getOptionalDouble("score").value_or(0);
  s.reason = row.getOptionalString("reason");
  const std::string state = row.getOptionalString("state").value_or("");
  s.state = state == "accepted"   ? MergeSuggestionState::accepted
            : state == "rejected" ? MergeSuggestionState::rejected
                                  : MergeSuggestionState::open;
  s.createdAt = row.getInt64("created_at");
  s.decidedAt = row.getOptionalInt64("decided_at");
  return s;
}

std::optional<int64_t> addMergeSuggestion(TavrelStore& store, int64_t entityA, int64_t entityB,
                                          double score, const std::optional<std::string>& reason,
                                          int64_t createdAt) {
  if (entityA == entityB) return std::nullopt;
  const int64_t a = std::min(entityA, entityB), b = std::max(entityA, entityB);
  return store.dbQueue().write([&](Database& db) -> std::optional<int64_t> {
    if (db.fetchOne("SELECT id FROM entity_merge_suggestions WHERE entity_a = ? AND entity_b = ?",
                    {a, b})) {
      return std::nullopt;
    }
    db.execute(
        "INSERT INTO entity_merge_suggestions (entity_a, entity_b, score, reason, state, "
        "created_at, decided_at) VALUES (?, ?, ?, ?, 'open', ?, NULL)",
        {a, b, score, platform::dbValue(reason), createdAt});
    return db.lastInsertedRowID();
  });
}

std::vector<MergeSuggestion> openMergeSuggestions(TavrelStore& store, int64_t limit) {
  return store.dbQueue().read([&](Database& db) {
    return readSuggestions(db,
                           std::string("SELECT * FROM entity_merge_suggestions WHERE state = "
                                       "'open'") +
                               kSuggestionOrder + " LIMIT ?",
                           {limit});
  });
}

std::vector<MergeSuggestion> openSelfMergeSuggestions(TavrelStore& store, int64_t limit) {
  const auto self = store.dbQueue().read([](Database& db) {
    return db.fetchInt64("SELECT id FROM entities WHERE is_self = 1 LIMIT 1");
  });
  if (!self || limit <= 0) return {};
  std::vector<MergeSuggestion> out;
  for (MergeSuggestion& s : openMergeSuggestions(store, 10000)) {
    if (static_cast<int64_t>(out.size()) >= limit) break;
    if (s.entityA == *self || s.entityB == *self) out.push_back(std::move(s));
  }
  return out;
}

std::vector<MergeSuggestion> mergeSuggestions(TavrelStore& store, int64_t entityID,
                                              std::optional<MergeSuggestionState> state) {
  std::string sql = "SELECT * FROM entity_merge_suggestions WHERE (entity_a = ? OR entity_b = ?)";
  platform::StatementArguments args{entityID, entityID};
  if (state) {
    sql += " AND state = ?";
    args.append(std::string(enumText(*state)));
  }
  sql += kSuggestionOrder;
  return store.dbQueue().read([&](Database& db) { return readSuggestions(db, sql, args); });
}

std::optional<int64_t> decideMergeSuggestion(TavrelStore& store, int64_t id, bool accept,
                                             int64_t decidedAt) {
  return store.dbQueue().write([&](Database& db) -> std::optional<int64_t> {
    auto row = db.fetchOne("SELECT * FROM entity_merge_suggestions WHERE id = ?", {id});
    if (!row) throw StoreError::notFound("entity_merge_suggestions", id);
    const MergeSuggestion s = MergeSuggestion::fromSuggestionRow(*row);
    db.execute("UPDATE entity_merge_suggestions SET state = ?, decided_at = ? WHERE id = ?",
               {accept ? "accepted" : "rejected", decidedAt, id});
    if (!accept) return std::nullopt;
    auto a =
        platform::fetchRecord<EntityRecord>(db, "SELECT * FROM entities WHERE id = ?", {s.entityA});
    auto b =
        platform::fetchRecord<EntityRecord>(db, "SELECT * FROM entities WHERE id = ?", {s.entityB});
    if (!a || !b) return std::nullopt;
    if (auto self = db.fetchInt64("SELECT id FROM entities WHERE is_self = 1 LIMIT 1");
        self && (*self == *a->id || *self == *b->id)) {
      mergeIntoSelf(db, *self, *self == *a->id ? *b->id : *a->id, true);
      return *self;
    }
    const EntityRecord& keep = survivor(*a, *b, db);
    const int64_t keepID = *keep.id;
    const int64_t removeID = keepID == *a->id ? *b->id : *a->id;
    mergeEntities(db, keepID, removeID);
    return keepID;
  });
}

int64_t applyMergeSuggestions(TavrelStore& store, double minScore, int64_t now, bool dryRun) {
  const auto self = store.dbQueue().read([](Database& db) {
    return db.fetchInt64("SELECT id FROM entities WHERE is_self = 1 LIMIT 1");
  });
  std::vector<MergeSuggestion> eligible;
  for (MergeSuggestion& s : openMergeSuggestions(store, 10000)) {
    if (s.score < minScore) continue;
    if (self && (s.entityA == *self || s.entityB == *self)) continue;
    eligible.push_back(std::move(s));
  }
  if (dryRun || eligible.empty()) return static_cast<int64_t>(eligible.size());
  int64_t accepted = 0;
  for (const MergeSuggestion& s : eligible) {
    auto a = entity(store, s.entityA);
    auto b = entity(store, s.entityB);
    if (!a || !b) continue;
    if (a->pageProvenance == Provenance::confirmed || b->pageProvenance == Provenance::confirmed) {
      continue;
    }
    decideMergeSuggestion(store, s.id, true, now);
    ++accepted;
  }
  return accepted;
}

int64_t splitEntity(TavrelStore& store, int64_t id,
                    const std::vector<std::string>& aliasesToDetach) {
  std::set<std::string> wanted;
  for (const std::string& alias : aliasesToDetach) {
    std::string key = EntityNaming::normalize(alias);
    if (!key.empty()) wanted.insert(std::move(key));
  }
  if (wanted.empty()) {
    throw StoreError::invalidArgument("splitEntity needs at least one alias to detach");
  }
  return store.dbQueue().write([&](Database& db) -> int64_t {
    auto source =
        platform::fetchRecord<EntityRecord>(db, "SELECT * FROM entities WHERE id = ?", {id});
    if (!source) throw StoreError::notFound("entities", id);
    std::vector<std::string> detached, kept;
    for (std::string& alias : EntityJSON::strings(source->aliasesJSON)) {
      (wanted.count(EntityNaming::normalize(alias)) ? detached : kept).push_back(std::move(alias));
    }
    EntityRecord receiver;
    receiver.type = source->type;
    receiver.canonicalName = detached.empty() ? aliasesToDetach.front() : detached.front();
    receiver.aliasesJSON = EntityJSON::encode(detached);
    receiver.confidence = 0.5;
    receiver.firstSeenAt = source->firstSeenAt;
    receiver.lastSeenAt = source->lastSeenAt;
    receiver.tier = EntityTier::entity;
    const int64_t receiverID = insertOrFindEntity(db, receiver).id;

    db.execute(
        "UPDATE entities SET aliases_json = ?, normalized_aliases_json = ? WHERE id = ?",
        {EntityJSON::encode(kept),
         EntityJSON::encode(EntityNaming::normalizedAliases(kept, source->canonicalName)), id});
    for (const EntityMentionRecord& m : platform::fetchRecords<EntityMentionRecord>(
             db, "SELECT * FROM entity_mentions WHERE entity_id = ?", {id})) {
      if (!m.surface || !wanted.count(EntityNaming::normalize(*m.surface))) continue;
      db.execute(
          "INSERT OR IGNORE INTO entity_mentions\n"
          "  (entity_id, snapshot_id, session_id, surface, weight, source_class, located)\n"
          "VALUES (?, ?, ?, ?, ?, ?, ?)",
          {receiverID, m.snapshotID, platform::dbValue(m.sessionID), platform::dbValue(m.surface),
           m.weight,
           m.sourceClass ? platform::DatabaseValue(std::string(enumText(*m.sourceClass)))
                         : platform::DatabaseValue(),
           m.located});
      db.execute("DELETE FROM entity_mentions WHERE entity_id = ? AND snapshot_id = ?",
                 {id, m.snapshotID});
    }
    db.execute(
        "UPDATE entities SET mentions_since_build = MAX(mentions_since_build, 1) WHERE id IN (?, "
        "?)",
        {id, receiverID});
    return receiverID;
  });
}

}  // namespace tavrel::store
