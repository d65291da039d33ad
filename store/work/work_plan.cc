#include "store/work/work_plan.h"

#include "platform/record_statements.h"
#include "store/records/fact_key.h"
#include "store/snapshots/snapshots.h"
#include "store/work/work_items.h"

namespace tavrel::store {

using platform::Database;
using platform::StatementArguments;

std::vector<int64_t> applyWorkPlan(TavrelStore& store, const std::vector<WorkPlanEntry>& order,
                                   const std::vector<int64_t>& deferred, const std::string& today,
                                   const std::string& tomorrow, int64_t at) {
  return store.dbQueue().write([&](Database& db) {
    db.execute(
        "UPDATE work_items SET day_rank = NULL WHERE scheduled_for = ? AND day_rank IS NOT NULL",
        {today});
    std::vector<int64_t> placed;
    for (const WorkPlanEntry& entry : order) {
      int64_t id = 0;
      if (const auto* added = std::get_if<WorkPlanEntry::Added>(&entry.value)) {
        WorkItemRecord record;
        record.key = "manual:" + FactKey::make(added->title);
        record.sourceKind = WorkSourceKind::manual;
        record.title = added->title;
        record.state = WorkState::queued;
        record.scheduledFor = today;
        record.createdAt = record.updatedAt = record.touchedAt = at;
        id = upsertWorkItem(db, record).id;
      } else {
        id = std::get<WorkPlanEntry::Item>(entry.value).id;
      }
      db.execute(
          "UPDATE work_items SET scheduled_for = ?, day_rank = ?, updated_at = ?, touched_at = ? "
          "WHERE id = ? AND state IN ('queued', 'doing', 'waiting')",
          {today, static_cast<int64_t>(placed.size()), at, at, id});
      if (db.changesCount() > 0) placed.push_back(id);
    }
    for (int64_t id : deferred) {
      db.execute(
          "UPDATE work_items SET scheduled_for = ?, day_rank = NULL, updated_at = ?, "
          "touched_at = ? WHERE id = ? AND state IN ('queued', 'doing', 'waiting')",
          {tomorrow, at, at, id});
    }
    return placed;
  });
}

std::vector<SnapshotRecord> listAppSnapshots(TavrelStore& store,
                                             const std::vector<std::string>& bundleIDs,
                                             const std::vector<std::string>& domains,
                                             int64_t seenSince, int64_t limit) {
  if (bundleIDs.empty() && domains.empty()) return {};
  StatementArguments args;
  auto inList = [&](const char* column, const std::vector<std::string>& values) {
    if (values.empty()) return std::string("0");
    std::string sql = std::string(column) + " IN (";
    for (size_t i = 0; i < values.size(); ++i) {
      sql += i ? ", ?" : "?";
      args.append(values[i]);
    }
    return sql + ")";
  };
  const std::string apps = inList("app_bundle_id", bundleIDs);
  const std::string sites = inList("domain", domains);
  args.append(seenSince - 86'400'000);
  args.append(seenSince);
  // Moments kept only as evidence (agent hooks, background reads) are not the app's own.
  const auto [evidenceOnly, evidenceArgs] = excludingEvidence("source");
  for (const platform::DatabaseValue& v : evidenceArgs) args.append(v);
  args.append(limit);
  const std::string sql = "SELECT * FROM (SELECT * FROM snapshots WHERE (" + apps + " OR " + sites +
                          ") AND captured_at >= ? AND COALESCE(last_seen_at, captured_at) >= ? "
                          "AND " +
                          evidenceOnly +
                          " "
                          "ORDER BY COALESCE(last_seen_at, captured_at) DESC, id DESC LIMIT ?) "
                          "ORDER BY COALESCE(last_seen_at, captured_at) ASC, id ASC";
  return store.dbQueue().read(
      [&](Database& db) { return platform::fetchRecords<SnapshotRecord>(db, sql, args); });
}

}  // namespace tavrel::store
