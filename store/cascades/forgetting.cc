#include "store/cascades/forgetting.h"

#include <algorithm>
#include <charconv>
#include <utility>

#include "platform/clock.h"
#include "platform/text.h"
#include "store/automations/procedures.h"
#include "store/entities/entity_citations.h"
#include "store/memory/chronicle.h"
#include "store/memory/jobs.h"
#include "store/snapshots/snapshots.h"

namespace tavrel::store {

using platform::Database;
using platform::DatabaseValue;
using platform::StatementArguments;

namespace {

// The shortest decimal text that reads back as `v` ("0.2").
std::string decimalText(double v) {
  char buffer[32];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
  return std::string(buffer, result.ptr);
}

// One flow table whose rows list moments in a JSON column.
struct FlowSourceTable {
  const char* table;
  const char* key;
  const char* sourceList;
  const char* clearedColumn;  // nullptr when none
};

// Every row is addressed by its own id. Day reviews carry no session (a review belongs to a
// session or to a day), so keying reviews by session would leave a day review citing a
// forgotten moment fresh; a session has at most one review, so keying by id marks the same
// session reviews as before.
constexpr FlowSourceTable kFlowSourceTables[] = {
    {"flow_reviews", "id", "source_ids", nullptr},
    {"tips", "id", "evidence", nullptr},
    {"flow_sensor_packs", "id", "built_from_json", "text"},
    {"decision_labels", "id", "source_ids", "state_json"},
    {"decision_batches", "id", "source_ids", "state_json"},
};

}  // namespace

// ---- Entry points

ForgottenMoments deleteSnapshots(TavrelStore& store, std::optional<int64_t> from,
                                 std::optional<int64_t> to,
                                 const std::optional<std::string>& appBundleID,
                                 const std::optional<std::string>& domain, bool flagPersonsText) {
  // 1. The filter.
  std::vector<std::string> conditions;
  StatementArguments filterArgs;
  if (from) {
    conditions.push_back("captured_at >= ?");
    filterArgs.append(*from);
  }
  if (to) {
    conditions.push_back("captured_at <= ?");
    filterArgs.append(*to);
  }
  if (appBundleID) {
    conditions.push_back("app_bundle_id = ?");
    filterArgs.append(*appBundleID);
  }
  if (domain) {
    conditions.push_back("domain = ?");
    filterArgs.append(*domain);
  }
  std::string filter;
  for (size_t i = 0; i < conditions.size(); ++i) {
    filter += (i == 0 ? " WHERE " : " AND ") + conditions[i];
  }
  std::string sessionsSelect =
      "SELECT DISTINCT session_id FROM snapshots WHERE session_id IS NOT NULL";
  for (const std::string& c : conditions) sessionsSelect += " AND " + c;

  // 2. Everything else in one write.
  ForgottenMoments result;
  result.deleted = store.dbQueue().write([&](Database& db) -> int64_t {
    secureFullTextDeletes(db);
    // 3-4. Sessions touched and moment ids.
    std::vector<int64_t> sessionIDs;
    for (const platform::Row& row : db.fetchAll(sessionsSelect, filterArgs)) {
      sessionIDs.push_back(row.getInt64(size_t{0}));
    }
    sessionIDs = sortedDistinct(std::move(sessionIDs));
    std::vector<int64_t> momentIDs;
    for (const platform::Row& row : db.fetchAll("SELECT id FROM snapshots" + filter, filterArgs)) {
      momentIDs.push_back(row.getInt64(size_t{0}));
    }

    // 5-7. What must be read or removed while the moments still exist.
    std::vector<int64_t> entities = entitiesMentioned(db, momentIDs);
    DeletedMoments moments =
        flagPersonsText ? DeletedMoments::read(db, momentIDs) : DeletedMoments{};
    removeProcedures(db, momentIDs);

    // 8. The moments themselves; the schema takes their tied rows along.
    db.execute("DELETE FROM snapshots" + filter, filterArgs);
    const int64_t count = db.changesCount();

    // 9-13. Derived rows.
    markChronicleStale(db, sessionIDs, {}, flagPersonsText);
    markWikiStale(db, momentIDs, entities, moments, flagPersonsText);
    weakenUnevidencedFacts(db, sessionIDs);
    markFlowStale(db, momentIDs);
    if (!momentIDs.empty()) staleFactsWithoutEvidence(db);

    // 14-15. The ledger inside the filter, and the jobs that rebuild and compact.
    scrubLedger(db, from, to, appBundleID, domain);
    if (count >= 1) enqueueCleanupJobs(db);
    return count;
  });
  static_cast<CompactionOutcome&>(result) = compactAfterForgetting(store);
  return result;
}

CompactionOutcome markDependentsStale(TavrelStore& store, const std::vector<int64_t>& ids) {
  if (ids.empty()) return {};
  store.dbQueue().write([&](Database& db) {
    secureFullTextDeletes(db);
    std::vector<int64_t> sessionIDs = collectIDs(db,
                                                 "SELECT DISTINCT session_id FROM snapshots\n"
                                                 "WHERE session_id IS NOT NULL AND id IN (",
                                                 ids);
    std::vector<int64_t> entities = entitiesMentioned(db, ids);
    DeletedMoments moments = DeletedMoments::read(db, ids);
    markChronicleStale(db, sessionIDs, {}, true);
    markWikiStale(db, ids, entities, moments, true);
    weakenUnevidencedFacts(db, sessionIDs);
    markFlowStale(db, ids);
    staleFactsWithoutEvidence(db);
  });
  return compactAfterForgetting(store);
}

// ---- Cleanup steps

void staleFactsWithoutEvidence(Database& db) {
  db.execute(
      "UPDATE facts SET state = 'stale', text_key = ''\n"
      " WHERE state <> 'stale'\n"
      "   AND NOT EXISTS (SELECT 1 FROM fact_evidence e WHERE e.fact_id = facts.id)");
}

std::vector<int64_t> entitiesMentioned(Database& db, const std::vector<int64_t>& inSnapshots) {
  if (inSnapshots.empty()) return {};
  return collectIDs(db,
                    "SELECT DISTINCT entity_id FROM entity_mentions\n"
                    "WHERE snapshot_id IN (",
                    inSnapshots);
}

void markWikiStale(Database& db, const std::vector<int64_t>& deletedSnapshotIDs,
                   const std::vector<int64_t>& mentionedEntityIDs, const DeletedMoments& moments,
                   bool flagPersonsText) {
  // 1-2. The affected entities: those mentioned, and those whose page cites a deleted moment.
  const std::set<int64_t> deleted(deletedSnapshotIDs.begin(), deletedSnapshotIDs.end());
  std::set<int64_t> affected(mentionedEntityIDs.begin(), mentionedEntityIDs.end());
  const std::vector<int64_t> deletedSorted(deleted.begin(), deleted.end());
  for (const auto& chunk : chunks(deletedSorted, kWikiCitationChunkSize)) {
    std::string sql = "SELECT id FROM entities WHERE page_md IS NOT NULL AND (";
    StatementArguments args;
    for (size_t i = 0; i < chunk.size(); ++i) {
      sql += (i ? " OR " : "") + std::string("page_md LIKE ?");
      args.append("%[snap:" + std::to_string(chunk[i]) + "]%");
    }
    sql += ")";
    for (const platform::Row& row : db.fetchAll(sql, args))
      affected.insert(row.getInt64(size_t{0}));
  }

  // 3. Each affected entity in ascending order.
  for (int64_t entity : affected) {
    std::optional<platform::Row> row = db.fetchOne(
        "SELECT page_md, page_built_at, page_provenance FROM entities WHERE id = ?", {entity});
    if (!row) continue;
    const std::optional<std::string> page = row->getOptionalString("page_md");
    const std::optional<int64_t> builtAt = row->getOptionalInt64("page_built_at");
    const bool confirmed = row->getString("page_provenance") == enumText(Provenance::confirmed);

    // The earliest forgotten capture the page rests on: through the entity's mentions, or
    // through a citation on the page.
    std::optional<int64_t> earliest;
    auto consider = [&](int64_t t) { earliest = earliest ? std::min(*earliest, t) : t; };
    if (auto it = moments.entityEarliestCapture.find(entity);
        it != moments.entityEarliestCapture.end()) {
      consider(it->second);
    }
    if (page) {
      for (int64_t cited : citedSnapshotIDs(*page)) {
        if (!deleted.count(cited)) continue;
        if (auto it = moments.capturedAt.find(cited); it != moments.capturedAt.end())
          consider(it->second);
      }
    }

    if (page && !deleted.empty()) {
      std::string stripped = stripCitations(*page, deleted);
      if (stripped != *page)
        db.execute("UPDATE entities SET page_md = ? WHERE id = ?", {stripped, entity});
    }
    db.execute(
        "UPDATE entities\n"
        "SET mentions_since_build = MAX(mentions_since_build, ?)\n"
        "WHERE id = ? AND page_provenance <> 'confirmed'",
        {wikiRebuildMentionFloor, entity});
    if (flagPersonsText && confirmed && earliest && builtAt && *builtAt >= *earliest) {
      db.execute("UPDATE entities SET page_sources_deleted_at = ? WHERE id = ?",
                 {platform::wallClock().nowMs(), entity});
    }
  }
}

std::string stripCitations(std::string_view text, const std::set<int64_t>& removing) {
  if (removing.empty()) return std::string(text);
  std::string out;
  size_t pos = 0;
  while (true) {
    size_t open = text.find(kSnapCitationOpen, pos);
    if (open == std::string_view::npos) break;
    size_t innerStart = open + kSnapCitationOpen.size();
    size_t close = text.find(']', innerStart);
    if (close == std::string_view::npos) break;
    out.append(text.substr(pos, open - pos));
    std::optional<int64_t> id = parseCitationID(text.substr(innerStart, close - innerStart));
    if (id && removing.count(*id)) {
      if (!out.empty() && out.back() == ' ') out.pop_back();
    } else {
      out.append(text.substr(open, close + 1 - open));
    }
    pos = close + 1;
  }
  out.append(text.substr(pos));
  return out;
}

void weakenUnevidencedFacts(Database& db, const std::vector<int64_t>& sessionIDs) {
  if (sessionIDs.empty()) return;
  // The sessions that have no moment left.
  const std::vector<int64_t> emptied =
      collectIDs(db, "SELECT s.id FROM sessions s\nWHERE s.id IN (", sessionIDs, {},
                 ")\n  AND NOT EXISTS (SELECT 1 FROM snapshots n WHERE n.session_id = s.id)");
  if (emptied.empty()) return;
  const std::string statement =
      "UPDATE identity_facts SET confidence = ?\n"
      "WHERE user_locked = 0\n"
      "  AND confidence > " +
      decimalText(unevidencedFactConfidence) +
      "\n"
      "  AND evidence IS NOT NULL\n"
      "  AND json_valid(evidence)\n"
      "  AND EXISTS (\n"
      "    SELECT 1 FROM json_each(identity_facts.evidence) je\n"
      "    WHERE je.value IN (";
  for (const auto& chunk : chunks(emptied, kForgettingChunkSize)) {
    StatementArguments args{unevidencedFactConfidence};
    for (int64_t id : chunk) args.append(id);
    db.execute(statement + placeholders(chunk.size()) + ")\n  )", args);
  }
}

void markFlowStale(Database& db, const std::vector<int64_t>& deletedSnapshotIDs) {
  if (deletedSnapshotIDs.empty()) return;
  deleteFlowEvidenceCopies(db, deletedSnapshotIDs);
  for (const FlowSourceTable& t : kFlowSourceTables) {
    const std::string table = t.table;
    const std::string key = t.key;
    std::vector<int64_t> keys = collectIDs(db,
                                           "SELECT DISTINCT t." + key + " FROM " + table +
                                               " t, json_each(t." + t.sourceList +
                                               ") je\n"
                                               "WHERE t.state <> 'stale' AND je.value IN (",
                                           deletedSnapshotIDs);
    std::string update = "UPDATE " + table + " SET state = 'stale'";
    if (t.clearedColumn) update += ", " + std::string(t.clearedColumn) + " = ''";
    update += " WHERE " + key + " IN (";
    updateInChunks(db, update, keys);
  }
}

void deleteFlowEvidenceCopies(Database& db, const std::vector<int64_t>& deletedSnapshotIDs) {
  std::vector<int64_t> runs = collectIDs(db,
                                         "SELECT DISTINCT snapshot_id FROM flow_sensor_runs\n"
                                         "WHERE source_snapshot_id IN (",
                                         deletedSnapshotIDs);
  const std::set<int64_t> deleted(deletedSnapshotIDs.begin(), deletedSnapshotIDs.end());
  std::vector<int64_t> copies;
  for (int64_t id : runs) {
    if (!deleted.count(id)) copies.push_back(id);
  }
  if (copies.empty()) return;
  auto [evidence, evidenceArgs] = excludingEvidence("source");
  for (const auto& chunk : chunks(copies, kForgettingChunkSize)) {
    StatementArguments args = idArguments(chunk);
    for (const DatabaseValue& v : evidenceArgs) args.append(v);
    db.execute("DELETE FROM snapshots\nWHERE id IN (" + placeholders(chunk.size()) + ") AND NOT (" +
                   evidence + ")",
               args);
  }
}

void scrubLedger(Database& db, std::optional<int64_t> from, std::optional<int64_t> to,
                 const std::optional<std::string>& appBundleID,
                 const std::optional<std::string>& domain) {
  std::vector<std::string> conditions;
  StatementArguments args;
  if (from) {
    conditions.push_back("ended_at >= ?");
    args.append(*from);
  }
  if (to) {
    conditions.push_back("started_at <= ?");
    args.append(*to);
  }
  if (appBundleID) {
    conditions.push_back("app_bundle_id = ?");
    args.append(*appBundleID);
  }
  if (domain) {
    conditions.push_back("domain = ?");
    args.append(*domain);
  }
  conditions.push_back("(domain IS NOT NULL OR url IS NOT NULL OR window_title IS NOT NULL)");
  std::string sql = "UPDATE time_ledger SET domain = NULL, url = NULL, window_title = NULL\nWHERE ";
  for (size_t i = 0; i < conditions.size(); ++i) sql += (i ? " AND " : "") + conditions[i];
  db.execute(sql, args);
}

void scrubLedgerForDeleted(Database& db, const std::vector<DeletedLedgerTrace>& forDeleted) {
  for (const DeletedLedgerTrace& entry : forDeleted) {
    if (!entry.title && !entry.url) continue;
    db.execute(
        "UPDATE time_ledger SET domain = NULL, url = NULL, window_title = NULL\n"
        "WHERE ended_at >= ? AND started_at <= ?\n"
        "  AND ((window_title IS NOT NULL AND window_title = ?)\n"
        "    OR (url IS NOT NULL AND url = ?))",
        {entry.from - kLedgerScrubMarginMs, entry.to + kLedgerScrubMarginMs,
         platform::dbValue(entry.title), platform::dbValue(entry.url)});
  }
}

void enqueueCleanupJobs(Database& db) {
  const int64_t now = platform::wallClock().nowMs();
  insertQueuedJob(db, JobKind::rebuildStale, std::nullopt, now);
  insertQueuedJob(db, JobKind::vacuum, std::nullopt, now);
}

}  // namespace tavrel::store
