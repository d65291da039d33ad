#include "store/memory/chronicle.h"

#include "platform/record_statements.h"
#include "store/snapshots/deleted_moments.h"
#include "store/snapshots/snapshots.h"

namespace tavrel::store {

using platform::Database;
using platform::StatementArguments;

int64_t upsertChronicle(TavrelStore& store, const ChronicleRecord& record) {
  const std::string level(enumText(record.level));
  return store.dbQueue().write([&](Database& db) {
    db.execute(
        "INSERT INTO chronicle (level, period_start, period_end, summary_md, topics_json,\n"
        "  source_ids, model, built_at, state, provenance)\n"
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)\n"
        "ON CONFLICT(level, period_start) DO UPDATE SET\n"
        "  period_end = excluded.period_end, summary_md = excluded.summary_md,\n"
        "  topics_json = excluded.topics_json, source_ids = excluded.source_ids,\n"
        "  model = excluded.model, built_at = excluded.built_at, state = excluded.state,\n"
        "  provenance = excluded.provenance\n"
        "WHERE chronicle.provenance <> 'confirmed' AND chronicle.state <> 'deleted'",
        {level, record.periodStart, record.periodEnd, record.summaryMD,
         platform::dbValue(record.topicsJSON), record.sourceIDs, record.model, record.builtAt,
         std::string(enumText(record.state)), std::string(enumText(record.provenance))});
    return db
        .fetchInt64("SELECT id FROM chronicle WHERE level = ? AND period_start = ?",
                    {level, record.periodStart})
        .value_or(db.lastInsertedRowID());
  });
}

std::optional<ChronicleRecord> chronicle(TavrelStore& store, ChronicleLevel level,
                                         int64_t periodStart) {
  return store.dbQueue().read([&](Database& db) {
    return fetchRecord<ChronicleRecord>(
        db, "SELECT * FROM chronicle WHERE level = ? AND period_start = ?",
        {std::string(enumText(level)), periodStart});
  });
}

std::vector<ChronicleRecord> chronicleByIDs(TavrelStore& store, const std::vector<int64_t>& ids) {
  if (ids.empty()) return {};
  StatementArguments arguments;
  for (int64_t id : ids) arguments.append(id);
  return store.dbQueue().read([&](Database& db) {
    return fetchRecords<ChronicleRecord>(
        db, "SELECT * FROM chronicle WHERE id IN (" + placeholders(ids.size()) + ")", arguments);
  });
}

std::vector<ChronicleRecord> chronicleRows(TavrelStore& store, ChronicleLevel level,
                                           int64_t from, int64_t to) {
  return store.dbQueue().read([&](Database& db) {
    return fetchRecords<ChronicleRecord>(
        db,
        "SELECT * FROM chronicle\n"
        "WHERE level = ? AND period_start >= ? AND period_start <= ?\n"
        "ORDER BY period_start ASC",
        {std::string(enumText(level)), from, to});
  });
}

std::vector<ChronicleRecord> staleChronicle(TavrelStore& store, int64_t limit) {
  return store.dbQueue().read([&](Database& db) {
    return fetchRecords<ChronicleRecord>(
        db,
        "SELECT * FROM chronicle WHERE state = 'stale' AND provenance <> 'confirmed'\n"
        "ORDER BY period_start ASC, level ASC\n"
        "LIMIT ?",
        {limit});
  });
}

// Walks the chronicle upwards. The sources of a level are the session ids for hours, else
// the rows found (or seeded) at the level its entries are built from: days from hours,
// weeks and months from days, years from months.
void markChronicleStale(platform::Database& db, const std::vector<int64_t>& sessionIDs,
                        const std::map<ChronicleLevel, std::vector<int64_t>>& seed,
                        bool flagPersonsText) {
  if (sessionIDs.empty() && seed.empty()) return;
  updateInChunks(db, "UPDATE sessions SET digest_state = 'stale' WHERE id IN (", sessionIDs);

  std::map<ChronicleLevel, std::vector<int64_t>> found = seed;
  const std::string tail = std::string(") AND state <> 'deleted'\n  ") +
                           (flagPersonsText ? "" : "AND provenance <> 'confirmed'");
  for (ChronicleLevel level : {ChronicleLevel::hour, ChronicleLevel::day, ChronicleLevel::week,
                               ChronicleLevel::month, ChronicleLevel::year}) {
    std::vector<int64_t> sources;
    if (level == ChronicleLevel::hour) {
      sources = sessionIDs;
    } else if (auto below = child(level); below && found.count(*below)) {
      sources = found.at(*below);
    }
    sources = sortedDistinct(std::move(sources));
    if (sources.empty()) continue;

    std::vector<int64_t> rows =
        collectIDs(db,
                   "SELECT DISTINCT c.id FROM chronicle c, json_each(c.source_ids) je\n"
                   "WHERE c.level = ? AND je.value IN (",
                   sources, {std::string(enumText(level))});
    if (rows.empty()) continue;
    updateInChunks(db, "UPDATE chronicle SET state = 'stale'\nWHERE id IN (", rows, tail);
    auto& atLevel = found[level];
    atLevel.insert(atLevel.end(), rows.begin(), rows.end());
  }
}

}  // namespace tavrel::store
