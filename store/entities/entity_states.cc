#include "store/entities/entity_states.h"

#include "store/records/entity_json.h"
#include "store/records/entity_naming.h"
#include "store/snapshots/deleted_moments.h"
#include "store/snapshots/snapshots.h"

namespace tavrel::store {

using platform::Database;
using platform::Row;

namespace {

template <class E>
std::map<E, int64_t> countsBy(TavrelStore& store, const std::string& column) {
  return store.dbQueue().read([&](Database& db) {
    std::map<E, int64_t> counts;
    for (const Row& row :
         db.fetchAll("SELECT " + column + ", COUNT(*) AS n FROM entities GROUP BY " + column)) {
      auto text = row.getOptionalString(column);
      if (!text) continue;
      if (auto value = enumFromText<E>(*text)) counts[*value] = row.getInt64("n");
    }
    return counts;
  });
}

}  // namespace

std::optional<EntityState> entityState(TavrelStore& store, int64_t id) {
  auto text = store.dbQueue().read([&](Database& db) {
    return db.fetchString("SELECT state FROM entities WHERE id = ?", {id});
  });
  if (!text) return std::nullopt;
  return enumFromText<EntityState>(*text);
}

void setEntityState(TavrelStore& store, int64_t id, EntityState state) {
  store.dbQueue().write([&](Database& db) {
    db.execute("UPDATE entities SET state = ? WHERE id = ?", {std::string(enumText(state)), id});
  });
}

std::map<EntityState, int64_t> entityStateCounts(TavrelStore& store) {
  return countsBy<EntityState>(store, "state");
}

std::map<EntityTier, int64_t> entityTierCounts(TavrelStore& store) {
  return countsBy<EntityTier>(store, "tier");
}

int64_t entityCount(TavrelStore& store) {
  return store.dbQueue().read(
      [](Database& db) { return db.fetchInt64("SELECT COUNT(*) FROM entities").value_or(0); });
}

int64_t deleteEntities(TavrelStore& store, const std::vector<int64_t>& ids) {
  if (ids.empty()) return 0;
  return store.dbQueue().write([&](Database& db) {
    int64_t deleted = 0;
    for (const auto& chunk : chunks(ids, kForgettingChunkSize)) {
      platform::StatementArguments args;
      for (int64_t id : chunk) args.append(id);
      db.execute("DELETE FROM entities\n WHERE id IN (" + placeholders(chunk.size()) +
                     ") AND user_locked = 0 AND is_self = 0",
                 args);
      deleted += db.changesCount();
    }
    return deleted;
  });
}

std::vector<int64_t> junkNamedEntityIDs(TavrelStore& store) {
  return store.dbQueue().read([](Database& db) {
    std::vector<int64_t> ids;
    for (const Row& row : db.fetchAll(
             "SELECT id, canonical_name FROM entities WHERE user_locked = 0 AND is_self = 0")) {
      if (EntityNaming::isJunk(row.getOptionalString("canonical_name").value_or(""))) {
        ids.push_back(row.getInt64("id"));
      }
    }
    return ids;
  });
}

int64_t stripJunkAliases(TavrelStore& store) {
  return store.dbQueue().write([](Database& db) {
    int64_t dropped = 0;
    for (const Row& row : db.fetchAll("SELECT id, canonical_name, aliases_json FROM entities")) {
      const std::vector<std::string> aliases =
          EntityJSON::strings(row.getOptionalString("aliases_json"));
      std::vector<std::string> kept;
      for (const std::string& alias : aliases) {
        if (!EntityNaming::isJunk(alias)) kept.push_back(alias);
      }
      if (kept.size() == aliases.size()) continue;
      dropped += static_cast<int64_t>(aliases.size() - kept.size());
      const std::string canonical = row.getOptionalString("canonical_name").value_or("");
      db.execute("UPDATE entities SET aliases_json = ?, normalized_aliases_json = ? WHERE id = ?",
                 {EntityJSON::encode(kept),
                  EntityJSON::encode(EntityNaming::normalizedAliases(kept, canonical)),
                  row.getInt64("id")});
    }
    return dropped;
  });
}

int64_t setEntityConfidences(TavrelStore& store, const std::map<int64_t, double>& confidences) {
  if (confidences.empty()) return 0;
  return store.dbQueue().write([&](Database& db) {
    int64_t changed = 0;
    for (const auto& [id, confidence] : confidences) {
      db.execute(
          "UPDATE entities SET confidence = ?\n WHERE id = ? AND user_locked = 0 AND "
          "ABS(confidence - ?) > 0.01",
          {confidence, id, confidence});
      changed += db.changesCount();
    }
    return changed;
  });
}

}  // namespace tavrel::store
