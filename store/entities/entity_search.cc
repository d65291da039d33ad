#include "store/entities/entity_search.h"

#include <algorithm>
#include <cmath>

#include "store/entities/entities.h"
#include "store/records/entity_json.h"
#include "store/snapshots/fts_query.h"

namespace tavrel::store {

using platform::Database;
using platform::Row;

double searchRank(double bm25, int64_t mentions, EntityType type) {
  const double boost = type == EntityType::person ? kSearchPersonBoost : 1.0;
  return boost * (1.0 + std::log(1.0 + static_cast<double>(std::max<int64_t>(0, mentions)))) * bm25;
}

std::vector<EntitySearchHit> searchEntities(TavrelStore& store, const std::string& query,
                                            int64_t limit) {
  const auto expression =
      FTSQuery::expression(FTSQuery::terms(query, false, false), FTSQuery::Combination::all);
  if (!expression) return {};
  const int64_t fetchLimit = std::max<int64_t>(5 * limit, 100);
  const std::string sql =
      "SELECT e.id AS id, e.type AS type, e.canonical_name AS name, e.aliases_json AS "
      "aliases_json,\n"
      "  e.summary_line AS summary_line, e.last_seen_at AS last_seen_at,\n"
      "  snippet(entities_fts, -1, '«', '»', '…', 20) AS excerpt,\n"
      "  bm25(entities_fts) AS score,\n"
      "  (SELECT COUNT(*) FROM entity_mentions m WHERE m.entity_id = e.id) AS mentions\n"
      "FROM entities_fts JOIN entities e ON e.id = entities_fts.rowid\n"
      "WHERE entities_fts MATCH ? AND " +
      std::string(kTierRankSQL) +
      " >= 1\n"
      "ORDER BY score ASC, e.last_seen_at DESC LIMIT ?";
  struct Ranked {
    EntitySearchHit hit;
    int64_t lastSeenAt;
  };
  std::vector<Ranked> ranked = store.dbQueue().read([&](Database& db) {
    std::vector<Ranked> out;
    for (const Row& row : db.fetchAll(sql, {*expression, fetchLimit})) {
      EntitySearchHit hit;
      hit.entityID = row.getInt64("id");
      hit.type =
          parseEntityType(row.getOptionalString("type").value_or("")).value_or(EntityType::topic);
      hit.canonicalName = row.getString("name");
      hit.aliases = EntityJSON::strings(row.getOptionalString("aliases_json"));
      hit.summaryLine = row.getOptionalString("summary_line");
      hit.excerpt = row.getOptionalString("excerpt").value_or("");
      hit.rank = searchRank(row.getOptionalDouble("score").value_or(0),
                            row.getOptionalInt64("mentions").value_or(0), hit.type);
      out.push_back({std::move(hit), row.getOptionalInt64("last_seen_at").value_or(0)});
    }
    return out;
  });
  std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
    if (a.hit.rank != b.hit.rank) return a.hit.rank < b.hit.rank;
    if (a.lastSeenAt != b.lastSeenAt) return a.lastSeenAt > b.lastSeenAt;
    return a.hit.entityID < b.hit.entityID;
  });
  std::vector<EntitySearchHit> hits;
  for (size_t i = 0; i < ranked.size() && static_cast<int64_t>(i) < limit; ++i) {
    hits.push_back(std::move(ranked[i].hit));
  }
  return hits;
}

}  // namespace tavrel::store
