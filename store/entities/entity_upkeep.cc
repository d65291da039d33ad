#include "store/entities/entity_upkeep.h"

#include "platform/civil_days.h"
#include "platform/record_statements.h"
#include "platform/text.h"
#include "store/entities/entities.h"
#include "store/snapshots/snapshots.h"

namespace tavrel::store {

using platform::Database;
using platform::StatementArguments;

namespace {

constexpr std::string_view kWarmFactTest =
    "EXISTS (SELECT 1 FROM fact_links l JOIN facts f ON f.id = l.fact_id\n"
    "         WHERE l.entity_id = e.id AND f.state IN ('warm', 'hot'))";
constexpr std::string_view kRecentMentionTest =
    "EXISTS (SELECT 1 FROM entity_mentions m JOIN snapshots sn ON sn.id = m.snapshot_id\n"
    "         WHERE m.entity_id = e.id AND sn.captured_at >= ?)";

std::string coolingCondition() {
  return "e.state = 'live' AND e.user_locked = 0 AND e.is_self = 0 AND e.last_seen_at < ? AND "
         "NOT " +
         std::string(kWarmFactTest) + " AND NOT " + std::string(kRecentMentionTest);
}

std::string revivingCondition() {
  return "e.state = 'cold' AND (" + std::string(kWarmFactTest) + " OR " +
         std::string(kRecentMentionTest) + ")";
}

struct Pair {
  int64_t factID;
  int64_t entityID;
  std::string surface;
  std::string text;
  int64_t offset;
  int64_t length;
};

// Whether the pair's surface occurs in its evidence span, ignoring case and diacritics. A
// span outside the text, or one that does not hold whole characters, never does.
bool surfaceInSpan(const Pair& p) {
  if (p.offset < 0 || p.length < 0) return false;
  const uint64_t size = p.text.size();
  if (static_cast<uint64_t>(p.offset) > size ||
      static_cast<uint64_t>(p.length) > size - static_cast<uint64_t>(p.offset)) {
    return false;
  }
  const std::string_view span = std::string_view(p.text).substr(p.offset, p.length);
  if (!platform::isWellFormedUTF8(span)) return false;
  const platform::FoldOptions fold{true, true, false};
  const std::string needle = platform::folded(p.surface, fold);
  return platform::folded(span, fold).find(needle) != std::string::npos;
}

}  // namespace

std::vector<int64_t> staleCandidateIDs(TavrelStore& store, int64_t now, int64_t days,
                                       int64_t maxMentions) {
  const int64_t cutoff = now - days * platform::kDayMs;
  return store.dbQueue().read([&](Database& db) {
    std::vector<int64_t> ids;
    for (const auto& row : db.fetchAll(
             "SELECT e.id FROM entities e\n WHERE e.tier = 'candidate' AND e.user_locked = 0 AND "
             "e.is_self = 0\n   AND e.first_seen_at < ?\n   AND (SELECT COUNT(*) FROM "
             "entity_mentions m WHERE m.entity_id = e.id) <= ?",
             {cutoff, maxMentions})) {
      ids.push_back(row.getInt64("id"));
    }
    return ids;
  });
}

CoolingCounts coolEntities(TavrelStore& store, int64_t now, int64_t days, bool dryRun) {
  const int64_t cutoff = now - days * platform::kDayMs;
  const std::string cool = coolingCondition();
  const std::string revive = revivingCondition();
  if (dryRun) {
    return store.dbQueue().read([&](Database& db) {
      return CoolingCounts{
          db.fetchInt64("SELECT COUNT(*) FROM entities e WHERE " + cool, {cutoff, cutoff})
              .value_or(0),
          db.fetchInt64("SELECT COUNT(*) FROM entities e WHERE " + revive, {cutoff}).value_or(0)};
    });
  }
  return store.dbQueue().write([&](Database& db) {
    CoolingCounts counts;
    db.execute(
        "UPDATE entities SET state = 'cold' WHERE id IN (SELECT e.id FROM entities e "
        "WHERE " +
            cool + ")",
        {cutoff, cutoff});
    counts.cooled = db.changesCount();
    db.execute(
        "UPDATE entities SET state = 'live' WHERE id IN (SELECT e.id FROM entities e "
        "WHERE " +
            revive + ")",
        {cutoff});
    counts.revived = db.changesCount();
    return counts;
  });
}

int64_t linkFactsToEntities(TavrelStore& store, std::optional<int64_t> since, int64_t batch) {
  std::string sql =
      "SELECT f.id AS fact_id, m.entity_id AS entity_id, m.surface AS surface,\n"
      "       sn.text AS text, ev.offset AS offset, ev.length AS length\n"
      "  FROM facts f\n"
      "  JOIN fact_evidence ev ON ev.fact_id = f.id\n"
      "  JOIN entity_mentions m ON m.snapshot_id = ev.snapshot_id\n"
      "  JOIN snapshots sn ON sn.id = ev.snapshot_id\n"
      " WHERE f.id > ? AND f.state IN ('warm', 'hot', 'cold') AND m.surface IS NOT NULL AND "
      "m.surface <> ''\n"
      "   AND NOT EXISTS (SELECT 1 FROM fact_links l WHERE l.fact_id = f.id AND l.entity_id = "
      "m.entity_id)";
  if (since) sql += " AND f.updated_at >= ?";
  sql += " ORDER BY f.id ASC LIMIT ?";

  int64_t cursor = 0;
  int64_t total = 0;
  while (true) {
    StatementArguments arguments{cursor};
    if (since) arguments.append(*since);
    arguments.append(batch);
    std::vector<Pair> pairs = store.dbQueue().read([&](Database& db) {
      std::vector<Pair> out;
      for (const auto& row : db.fetchAll(sql, arguments)) {
        out.push_back(Pair{row.getInt64("fact_id"), row.getInt64("entity_id"),
                           row.getOptionalString("surface").value_or(""),
                           row.getOptionalString("text").value_or(""),
                           row.getOptionalInt64("offset").value_or(-1),
                           row.getOptionalInt64("length").value_or(-1)});
      }
      return out;
    });
    if (pairs.empty()) return total;

    std::vector<const Pair*> holding;
    for (const Pair& p : pairs) {
      if (surfaceInSpan(p)) holding.push_back(&p);
    }
    if (!holding.empty()) {
      total += store.dbQueue().write([&](Database& db) {
        int64_t written = 0;
        for (const Pair* p : holding) {
          db.execute(
              "INSERT OR IGNORE INTO fact_links (fact_id, entity_id, relation) VALUES (?, ?, "
              "'mentions')",
              {p->factID, p->entityID});
          written += db.changesCount();
        }
        return written;
      });
    }
    if (static_cast<int64_t>(pairs.size()) < batch) return total;
    // The last fact's rows may have been cut by the limit: read it again, unless the whole
    // batch was that one fact (then move past it, or the pass would never end).
    const int64_t first = pairs.front().factID;
    const int64_t last = pairs.back().factID;
    cursor = first != last ? last - 1 : last;
  }
}

int64_t factLinkCount(TavrelStore& store) {
  return store.dbQueue().read(
      [&](Database& db) { return db.fetchInt64("SELECT COUNT(*) FROM fact_links").value_or(0); });
}

std::vector<int64_t> entitiesWithNewWarmFacts(TavrelStore& store, int64_t limit) {
  return store.dbQueue().read([&](Database& db) {
    std::vector<int64_t> ids;
    for (const auto& row : db.fetchAll(
             "SELECT e.id FROM entities e\n WHERE e.state = 'live' AND " +
                 std::string(kTierRankSQL) +
                 " >= ? AND e.page_provenance <> 'confirmed'\n   AND EXISTS (SELECT 1 FROM "
                 "fact_links l JOIN facts f ON f.id = l.fact_id\n                WHERE "
                 "l.entity_id = e.id AND f.state IN ('warm', 'hot')\n                  AND "
                 "f.updated_at > COALESCE(e.page_built_at, 0))\n ORDER BY e.last_seen_at DESC\n "
                 "LIMIT ?",
             {int64_t{1}, limit})) {
      ids.push_back(row.getInt64("id"));
    }
    return ids;
  });
}

std::vector<FactWithEvidence> factsLinkedTo(TavrelStore& store, int64_t entityID,
                                            const std::vector<FactState>& states, int64_t limit) {
  if (states.empty()) return {};
  StatementArguments arguments{entityID};
  for (FactState s : states) arguments.append(std::string(enumText(s)));
  arguments.append(limit);
  const std::string sql =
      "SELECT f.* FROM facts f JOIN fact_links l ON l.fact_id = f.id\n WHERE l.entity_id = ? AND "
      "f.state IN (" +
      placeholders(states.size()) +
      ")\n ORDER BY CASE f.state WHEN 'hot' THEN 0 WHEN 'warm' THEN 1 ELSE 2 END, f.last_seen_at "
      "DESC, f.id DESC\n LIMIT ?";
  return store.dbQueue().read([&](Database& db) {
    std::vector<FactWithEvidence> out;
    for (FactRecord& f : fetchRecords<FactRecord>(db, sql, arguments)) {
      std::vector<FactEvidenceRecord> evidence = fetchRecords<FactEvidenceRecord>(
          db, "SELECT * FROM fact_evidence WHERE fact_id = ? ORDER BY id ASC", {*f.id});
      out.push_back(FactWithEvidence{std::move(f), std::move(evidence)});
    }
    return out;
  });
}

}  // namespace tavrel::store
