#include "store/memory/ledger_shares.h"

#include "platform/record_statements.h"
#include "store/snapshots/snapshots.h"

namespace tavrel::store {

using platform::Database;
using platform::Row;
using platform::StatementArguments;

std::vector<LedgerShare> ledgerShares(TavrelStore& store, int64_t from, int64_t to,
                                      int64_t limit) {
  return store.dbQueue().read([&](Database& db) {
    std::vector<LedgerShare> out;
    for (const Row& row : db.fetchAll(
             "SELECT COALESCE(app_name, app_bundle_id) AS app, domain,\n"
             "  SUM(MIN(ended_at, ?) - MAX(started_at, ?)) AS ms\n"
             "FROM time_ledger WHERE started_at < ? AND ended_at > ?\n"
             "GROUP BY 1, 2 HAVING ms > 0 ORDER BY ms DESC LIMIT ?",
             {to, from, to, from, limit})) {
      out.push_back(LedgerShare{row.getString("app"), row.getOptionalString("domain"),
                                row.getInt64("ms") / 1000});
    }
    return out;
  });
}

std::vector<FactWithEvidence> factsFirstSeen(TavrelStore& store, int64_t from, int64_t to,
                                             const std::vector<FactState>& states,
                                             int64_t limit) {
  StatementArguments arguments{from, to};
  for (FactState s : states) arguments.append(std::string(enumText(s)));
  arguments.append(limit);
  const std::string sql =
      "SELECT * FROM facts\n"
      "WHERE created_at >= ? AND created_at < ? AND merged_into IS NULL\n"
      "AND state IN (" +
      placeholders(states.size()) +
      ")\n"
      "ORDER BY CASE state WHEN 'hot' THEN 0 WHEN 'warm' THEN 1 ELSE 2 END, last_seen_at DESC, "
      "id DESC\n"
      "LIMIT ?";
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
