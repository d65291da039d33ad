#include "store/memory/memory_health.h"

#include <filesystem>

#include "store/backups.h"
#include "store/memory/fact_review.h"
#include "store/records/entity_naming.h"

namespace tavrel::store {

using platform::Database;
using platform::Row;
using platform::StatementArguments;

namespace {

constexpr int64_t kDay = 86'400'000;

int64_t countMemoryHealth(Database& db, std::string_view sql,
                          const StatementArguments& arguments = {}) {
  return db.fetchInt64(sql, arguments).value_or(0);
}

// Two-column rows as a map: the key as text (NULL: empty), the count; a NULL count drops
// its key, a repeated key takes the later count.
std::map<std::string, int64_t> countMap(Database& db, std::string_view sql) {
  std::map<std::string, int64_t> out;
  for (const Row& row : db.fetchAll(sql)) {
    std::string key = row.getOptionalString(0).value_or("");
    if (std::optional<int64_t> n = row.getOptionalInt64(1))
      out[key] = *n;
    else
      out.erase(key);
  }
  return out;
}

int64_t backupFiles(const std::optional<std::string>& folder) {
  if (!folder) return 0;
  std::error_code ec;
  std::filesystem::directory_iterator it(*folder, ec);
  if (ec) return 0;
  int64_t n = 0;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) return n;
    if (it->path().filename().string().ends_with(".sqlite")) ++n;
  }
  return n;
}

// Pieces of the stored aliases text split at commas, empty pieces not counted; 0 for NULL
// or "[]".
int64_t aliasPieces(const std::optional<std::string>& aliases) {
  if (!aliases || *aliases == "[]") return 0;
  int64_t n = 0;
  size_t start = 0;
  for (;;) {
    size_t comma = aliases->find(',', start);
    size_t end = comma == std::string::npos ? aliases->size() : comma;
    if (end > start) ++n;
    if (comma == std::string::npos) return n;
    start = comma + 1;
  }
}

}  // namespace

MemoryHealth memoryHealth(TavrelStore& store, int64_t now,
                          const std::optional<std::string>& backupsDirectory) {
  MemoryHealth h;
  std::vector<MemoryReviewRecord> reviews = memoryReviews(store, 1);
  if (!reviews.empty()) h.lastReview = reviews.front();
  store.dbQueue().read([&](Database& db) {
    h.databaseBytes =
        countMemoryHealth(db, "PRAGMA page_size") * countMemoryHealth(db, "PRAGMA page_count");
    h.backups = backupFiles(backupsDirectory);
    if (std::optional<Row> self = db.fetchOne(
            "SELECT canonical_name, aliases_json FROM entities WHERE is_self = 1 LIMIT 1")) {
      h.selfEntity = self->getOptionalString(0).value_or("") + " (+" +
                     std::to_string(aliasPieces(self->getOptionalString(1))) + " aliases)";
    }
    h.snapshots = countMemoryHealth(db, "SELECT COUNT(*) FROM snapshots");
    h.sessionsByDigestState =
        countMap(db, "SELECT digest_state, COUNT(*) FROM sessions GROUP BY 1");
    h.factsByState = countMap(db, "SELECT state, COUNT(*) FROM facts GROUP BY 1");
    h.liveFactsByKind = countMap(
        db, "SELECT kind, COUNT(*) FROM facts WHERE state IN ('warm','hot','cold') GROUP BY 1");
    h.duplicateLiveFacts =
        countMemoryHealth(db,
                          "SELECT COALESCE(SUM(n - 1), 0) FROM (\n"
                          "  SELECT COUNT(*) AS n FROM facts\n"
                          "  WHERE state IN ('warm','hot','cold') AND text_key <> ''\n"
                          "  GROUP BY kind, text_key HAVING COUNT(*) > 1)");
    h.liveFactsWithoutEvidence = countMemoryHealth(
        db,
        "SELECT COUNT(*) FROM facts f\n"
        "WHERE f.state IN ('warm','hot','cold')\n"
        "  AND NOT EXISTS (SELECT 1 FROM fact_evidence e WHERE e.fact_id = f.id)");
    h.factsByPolicyVersion =
        countMap(db,
                 "SELECT COALESCE(policy_version, '(none)'), COUNT(*) FROM facts\n"
                 "WHERE state IN ('warm','hot','cold') GROUP BY 1");
    h.followupsByStatus = countMap(db, "SELECT status, COUNT(*) FROM followups GROUP BY 1");
    h.orphanFollowups = countMemoryHealth(
        db,
        "SELECT COUNT(*) FROM followups f\n"
        "WHERE f.status = 'open' AND f.snapshot_id IS NOT NULL\n"
        "  AND NOT EXISTS (SELECT 1 FROM snapshots s WHERE s.id = f.snapshot_id)");
    h.entities = countMemoryHealth(db, "SELECT COUNT(*) FROM entities");
    h.entitiesByTier = countMap(db, "SELECT tier, COUNT(*) FROM entities GROUP BY 1");
    h.entitiesWithoutFacts = countMemoryHealth(
        db,
        "SELECT COUNT(*) FROM entities e\n"
        "WHERE e.last_seen_at < ?\n"
        "  AND NOT EXISTS (SELECT 1 FROM fact_links l JOIN facts f ON f.id = l.fact_id\n"
        "                  WHERE l.entity_id = e.id AND f.state IN ('warm','hot'))",
        {now - 30 * kDay});
    h.pages = countMemoryHealth(
        db, "SELECT COUNT(*) FROM entities WHERE page_md IS NOT NULL AND page_md <> ''");
    h.pagesOlderThanWeek =
        countMemoryHealth(db,
                          "SELECT COUNT(*) FROM entities\n"
                          "WHERE page_md IS NOT NULL AND page_md <> '' AND page_built_at < ?",
                          {now - 7 * kDay});
    h.decisionLabels =
        countMemoryHealth(db, "SELECT COUNT(*) FROM decision_labels WHERE state = 'fresh'");
    h.unjudgedLabels = countMemoryHealth(
        db,
        "SELECT COUNT(*) FROM decision_labels\n"
        "WHERE state = 'fresh' AND judge_verdict IS NULL AND label_source <> 'replay'");
    h.goldLabelsBySource =
        countMap(db, "SELECT label_source, COUNT(*) FROM memory_gold_labels GROUP BY 1");
  });
  return h;
}

int64_t junkNamedEntityCount(TavrelStore& store) {
  return store.dbQueue().read([&](Database& db) {
    int64_t n = 0;
    for (const Row& row : db.fetchAll("SELECT canonical_name FROM entities"))
      if (EntityNaming::isJunk(row.getOptionalString(0).value_or(""))) ++n;
    return n;
  });
}

std::string backupDatabase(TavrelStore& store, int keep, int64_t now) {
  return backup(store.dbQueue(), store.path(), keep, now);
}

void copyDatabase(TavrelStore& store, const std::string& to) {
  recoveryCopy(store.dbQueue(), store.path(), to, /*replaceExisting=*/true);
}

}  // namespace tavrel::store
