#include "store/entities/entity_pages.h"

#include "platform/record_statements.h"
#include "store/entities/entities.h"
#include "store/store_errors.h"

namespace tavrel::store {

using platform::Database;
using platform::Row;

bool setEntityPage(TavrelStore& store, int64_t id, const std::string& markdown,
                   const std::optional<std::string>& summaryLine, int64_t builtAt) {
  return store.dbQueue().write([&](Database& db) {
    db.execute(
        "UPDATE entities\nSET page_md = ?, page_built_at = ?, summary_line = COALESCE(?, "
        "summary_line),\n    tier = 'page'\nWHERE id = ? AND page_provenance <> 'confirmed'",
        {markdown, builtAt, platform::dbValue(summaryLine), id});
    if (db.changesCount() > 0) return true;
    if (db.fetchOne("SELECT 1 FROM entities WHERE id = ?", {id})) return false;
    throw StoreError::notFound("entities", id);
  });
}

std::optional<std::string> entitySummaryLine(TavrelStore& store, int64_t id) {
  return store.dbQueue().read([&](Database& db) {
    return db.fetchString("SELECT summary_line FROM entities WHERE id = ?", {id});
  });
}

void resetMentionCounter(TavrelStore& store, int64_t id) {
  store.dbQueue().write([&](Database& db) {
    db.execute("UPDATE entities SET mentions_since_build = 0, gate_mentions = 0 WHERE id = ?",
               {id});
  });
}

std::vector<PageCandidate> pageCandidates(TavrelStore& store, int64_t minMentions,
                                          std::optional<int64_t> rebuildMinMentions,
                                          int64_t minInterval, int64_t maxAge, int64_t now,
                                          int64_t limit) {
  const int64_t rebuild = rebuildMinMentions.value_or(minMentions);
  const std::string sql =
      "SELECT e.*,\n"
      "  (SELECT COALESCE(SUM(m.weight), 0) FROM entity_mentions m WHERE m.entity_id = e.id) "
      "AS evidence_weight,\n"
      "  (SELECT COUNT(*) FROM entity_links l WHERE (l.from_id = e.id OR l.to_id = e.id)\n"
      "     AND l.relation <> 'related') AS typed_links,\n"
      "  (SELECT COUNT(DISTINCT m.session_id) FROM entity_mentions m\n"
      "     WHERE m.entity_id = e.id AND m.session_id IS NOT NULL) AS sessions\n"
      "FROM entities e\n"
      "WHERE " +
      std::string(kTierRankSQL) +
      " >= ? AND e.page_provenance <> 'confirmed'\n"
      "  AND ((e.page_built_at IS NULL AND e.mentions_since_build >= ?)\n"
      "    OR (e.page_built_at IS NOT NULL AND e.page_built_at <= ?\n"
      "        AND e.mentions_since_build > e.gate_mentions\n"
      "        AND (e.mentions_since_build >= ?\n"
      "             OR (e.page_built_at <= ? AND e.mentions_since_build >= 1))))\n"
      "ORDER BY e.mentions_since_build DESC, e.last_seen_at DESC, e.id ASC LIMIT ?";
  return store.dbQueue().read([&](Database& db) {
    std::vector<PageCandidate> out;
    for (const Row& row : db.fetchAll(
             sql, {int64_t{1}, minMentions, now - minInterval, rebuild, now - maxAge, limit})) {
      out.push_back({EntityRecord::fromRow(row),
                     row.getOptionalDouble("evidence_weight").value_or(0),
                     row.getOptionalInt64("typed_links").value_or(0),
                     row.getOptionalInt64("sessions").value_or(0),
                     row.getOptionalInt64("mentions_since_build").value_or(0)});
    }
    return out;
  });
}

std::vector<EntityRecord> entitiesNeedingPage(TavrelStore& store, int64_t minMentions,
                                              int64_t maxAge, int64_t now, int64_t limit) {
  std::vector<EntityRecord> out;
  for (PageCandidate& c : pageCandidates(store, minMentions, minMentions, 0, maxAge, now, limit)) {
    out.push_back(std::move(c.entity));
  }
  return out;
}

std::optional<JobRecord> lastCompletedJob(TavrelStore& store, JobKind kind,
                                          std::optional<int64_t> targetID) {
  return store.dbQueue().read([&](Database& db) {
    return platform::fetchRecord<JobRecord>(
        db,
        "SELECT * FROM jobs\nWHERE kind = ? AND target_id IS ? AND state IN ('done', 'failed')\n"
        "ORDER BY id DESC LIMIT 1",
        {std::string(enumText(kind)), platform::dbValue(targetID)});
  });
}

WikiWipeCounts wipeWiki(TavrelStore& store) {
  return store.dbQueue().write([](Database& db) {
    WikiWipeCounts counts;
    const std::vector<EntityRecord> locked = platform::fetchRecords<EntityRecord>(
        db, "SELECT * FROM entities WHERE user_locked = 1 ORDER BY id ASC");
    db.execute("DELETE FROM entity_merge_suggestions");
    counts.suggestions = db.changesCount();
    db.execute("DELETE FROM entity_links");
    counts.links = db.changesCount();
    db.execute("DELETE FROM entity_mentions");
    counts.mentions = db.changesCount();
    db.execute("DELETE FROM entities");
    counts.entities = db.changesCount();
    for (EntityRecord record : locked) {
      record.id.reset();
      record.tier =
          record.pageMD && !record.pageMD->empty() ? EntityTier::page : EntityTier::entity;
      insertOrFindEntity(db, record);
    }
    counts.lockedKept = static_cast<int64_t>(locked.size());
    return counts;
  });
}

}  // namespace tavrel::store
