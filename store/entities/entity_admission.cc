#include "store/entities/entity_admission.h"

#include <algorithm>

#include "platform/record_statements.h"
#include "platform/text.h"
#include "store/merges/entity_merge.h"
#include "store/snapshots/deleted_moments.h"
#include "store/snapshots/snapshots.h"
#include "store/store_errors.h"

namespace tavrel::store {

using platform::Database;
using platform::Row;
using platform::StatementArguments;

namespace {

// 'authored', 'conversation': the relational source classes, as SQL literals.
std::string relationalClassList() {
  std::string list;
  for (SourceClass c : {SourceClass::authored, SourceClass::conversation, SourceClass::work,
                        SourceClass::navigation, SourceClass::media}) {
    if (!isRelational(c)) continue;
    if (!list.empty()) list += ", ";
    list += "'" + std::string(enumText(c)) + "'";
  }
  return list;
}

std::map<int64_t, EntityMentionStats> readStats(Database& db,
                                                const std::optional<std::vector<int64_t>>& ids) {
  std::string sql =
      "SELECT e.id AS id,\n"
      "       COUNT(m.snapshot_id) AS mentions,\n"
      "       COUNT(DISTINCT CASE WHEN m.source_class IS NULL OR m.source_class <> 'media' THEN "
      "s.key END) AS keys,\n"
      "       COUNT(DISTINCT CASE WHEN m.source_class IN (" +
      relationalClassList() +
      ") THEN s.key END) AS relational_keys,\n"
      "       MAX(sn.captured_at) AS last_mention_at\n"
      "  FROM entities e\n"
      "  LEFT JOIN entity_mentions m ON m.entity_id = e.id\n"
      "  LEFT JOIN sessions s ON s.id = m.session_id\n"
      "  LEFT JOIN snapshots sn ON sn.id = m.snapshot_id";
  StatementArguments args;
  if (ids) {
    sql += " WHERE e.id IN (" + placeholders(ids->size()) + ")";
    for (int64_t id : *ids) args.append(id);
  }
  sql += " GROUP BY e.id";
  std::map<int64_t, EntityMentionStats> out;
  for (const Row& row : db.fetchAll(sql, args)) {
    const int64_t id = row.getInt64("id");
    out[id] = {id, row.getOptionalInt64("mentions").value_or(0),
               row.getOptionalInt64("keys").value_or(0),
               row.getOptionalInt64("relational_keys").value_or(0),
               row.getOptionalInt64("last_mention_at")};
  }
  return out;
}

// Splits at white space and joins with single spaces.
std::string flattened(std::string_view text) {
  std::string out;
  std::string word;
  for (std::string_view g : platform::graphemes(text)) {
    if (platform::isWhiteSpace(platform::firstCodePoint(g))) {
      if (!word.empty()) {
        if (!out.empty()) out += ' ';
        out += word;
        word.clear();
      }
    } else {
      word += g;
    }
  }
  if (!word.empty()) {
    if (!out.empty()) out += ' ';
    out += word;
  }
  return out;
}

}  // namespace

std::map<int64_t, EntityMentionStats> entityMentionStats(
    TavrelStore& store, const std::optional<std::vector<int64_t>>& ids) {
  if (ids && ids->empty()) return {};
  return store.dbQueue().read([&](Database& db) { return readStats(db, ids); });
}

std::map<int64_t, EntityMentionStats> entityMentionStatsUnjudged(TavrelStore& store) {
  const std::vector<int64_t> ids = store.dbQueue().read([](Database& db) {
    std::vector<int64_t> out;
    for (const Row& row :
         db.fetchAll("SELECT id FROM entities WHERE admitted_at IS NULL AND user_locked = 0")) {
      out.push_back(row.getInt64(size_t{0}));
    }
    return out;
  });
  std::map<int64_t, EntityMentionStats> all;
  for (const auto& chunk : chunks(ids, kForgettingChunkSize)) {
    all.merge(entityMentionStats(store, chunk));
  }
  return all;
}

std::vector<EntityRecord> entitiesForAdmission(TavrelStore& store,
                                               const std::vector<EntityType>& types,
                                               int64_t limit) {
  if (types.empty() || limit < 1) return {};
  StatementArguments args;
  for (EntityType t : types) args.append(std::string(enumText(t)));
  args.append(limit);
  const std::string sql = "SELECT * FROM entities\n WHERE type IN (" + placeholders(types.size()) +
                          ") AND user_locked = 0 AND is_self = 0\n"
                          " ORDER BY COALESCE(admitted_at, 0) ASC, id ASC\n LIMIT ?";
  return store.dbQueue().read(
      [&](Database& db) { return platform::fetchRecords<EntityRecord>(db, sql, args); });
}

std::string window(const std::string& surface, const std::string& text, int64_t chars) {
  const auto limit = static_cast<size_t>(std::max<int64_t>(chars, 0));
  const std::string flat = flattened(text);
  const std::vector<std::string_view> g = platform::graphemes(flat);
  const auto fold = platform::FoldOptions{true, true, false};
  const std::string needle = platform::folded(surface, fold);
  std::vector<std::string> foldedG;
  foldedG.reserve(g.size());
  for (std::string_view c : g) foldedG.push_back(platform::folded(c, fold));

  // The first run of characters whose folds spell the folded surface.
  std::optional<std::pair<size_t, size_t>> found;
  if (!needle.empty()) {
    for (size_t i = 0; i < g.size() && !found; ++i) {
      std::string spelled;
      for (size_t j = i; j < g.size() && spelled.size() < needle.size(); ++j) {
        spelled += foldedG[j];
        if (spelled == needle) found = std::pair{i, j + 1};
        if (needle.compare(0, spelled.size(), spelled) != 0) break;
      }
    }
  }
  if (!found) return std::string(platform::graphemePrefix(surface, limit));

  const size_t surfaceLength = platform::graphemeCount(surface);
  const size_t margin = surfaceLength > limit ? 0 : (limit - surfaceLength) / 2;
  const size_t from = found->first > margin ? found->first - margin : 0;
  const size_t to = std::min(g.size(), found->second + margin);
  std::string slice;
  for (size_t i = from; i < to; ++i) slice += g[i];
  return flattened(slice);
}

std::vector<EntityEvidence> entityEvidence(TavrelStore& store, int64_t entityID, int64_t limit) {
  return store.dbQueue().read([&](Database& db) {
    std::vector<EntityEvidence> out;
    for (const Row& row :
         db.fetchAll("SELECT m.snapshot_id, m.session_id, m.surface, m.source_class,\n"
                     "       sn.app_bundle_id, sn.text\n"
                     "  FROM entity_mentions m\n"
                     "  JOIN snapshots sn ON sn.id = m.snapshot_id\n"
                     " WHERE m.entity_id = ? AND COALESCE(m.located, 1) = 1\n"
                     " ORDER BY m.weight DESC, m.snapshot_id DESC\n"
                     " LIMIT ?",
                     {entityID, limit})) {
      const std::string surface = row.getOptionalString("surface").value_or("");
      if (surface.empty()) continue;
      EntityEvidence e;
      e.snapshotID = row.getInt64("snapshot_id");
      e.sessionID = row.getOptionalInt64("session_id");
      e.appBundleID = row.getOptionalString("app_bundle_id").value_or("");
      e.surface = surface;
      if (auto cls = row.getOptionalString("source_class")) {
        e.sourceClass = enumFromText<SourceClass>(*cls);
      }
      e.window =
          window(surface, row.getOptionalString("text").value_or(""), EntityEvidence::windowChars);
      out.push_back(std::move(e));
    }
    return out;
  });
}

int64_t retypeEntity(TavrelStore& store, int64_t id, EntityType to) {
  return store.dbQueue().write([&](Database& db) -> int64_t {
    auto row =
        db.fetchOne("SELECT normalized_key, user_locked, is_self FROM entities WHERE id = ?", {id});
    if (!row) throw StoreError::notFound("entities", id);
    if (row->getOptionalInt64("user_locked").value_or(0) != 0 ||
        row->getOptionalInt64("is_self").value_or(0) != 0) {
      return id;
    }
    const std::string target(enumText(to));
    if (auto key = row->getOptionalString("normalized_key")) {
      std::optional<int64_t> holder =
          to == EntityType::person
              ? db.fetchInt64(
                    "SELECT id FROM entities WHERE type = 'person' AND normalized_key = ? "
                    "AND id <> ? LIMIT 1",
                    {*key, id})
              : db.fetchInt64(
                    "SELECT id FROM entities WHERE type <> 'person' AND normalized_key = "
                    "? AND id <> ? ORDER BY (type = ?) DESC LIMIT 1",
                    {*key, id, target});
      if (holder) {
        mergeEntities(db, *holder, id);
        return *holder;
      }
    }
    db.execute("UPDATE entities SET type = ? WHERE id = ?", {target, id});
    return id;
  });
}

bool demoteEntity(TavrelStore& store, int64_t id) {
  return store.dbQueue().write([&](Database& db) {
    db.execute(
        "UPDATE entities SET tier = 'candidate' WHERE id = ? AND user_locked = 0 AND is_self = 0 "
        "AND tier <> 'candidate'",
        {id});
    return db.changesCount() > 0;
  });
}

void markEntityAdmitted(TavrelStore& store, const std::vector<int64_t>& ids, int64_t at) {
  if (ids.empty()) return;
  store.dbQueue().write([&](Database& db) {
    for (const auto& chunk : chunks(ids, kForgettingChunkSize)) {
      StatementArguments args{at};
      for (int64_t id : chunk) args.append(id);
      db.execute(
          "UPDATE entities SET admitted_at = ? WHERE id IN (" + placeholders(chunk.size()) + ")",
          args);
    }
  });
}

}  // namespace tavrel::store
