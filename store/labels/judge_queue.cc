#include "store/labels/judge_queue.h"

#include "platform/record_statements.h"

namespace tavrel::store {

using platform::Database;
using platform::Row;
using platform::StatementArguments;

namespace {

// The role's sampling step, when it thins (greater than 1).
std::optional<int64_t> step(const SampleEvery& sampleEvery, const std::string& role) {
  auto it = sampleEvery.find(role);
  if (it == sampleEvery.end() || it->second <= 1) return std::nullopt;
  return it->second;
}

}  // namespace

std::vector<DecisionLabelRecord> unjudgedDecisionLabels(TavrelStore& store,
                                                        const std::string& role, int64_t limit,
                                                        const SampleEvery& sampleEvery) {
  std::string sql =
      "SELECT * FROM decision_labels\n"
      "WHERE role = ? AND judge_verdict IS NULL AND state = 'fresh' AND batch_id IS NULL\n"
      "AND label_source <> 'replay'";
  StatementArguments arguments{role};
  if (std::optional<int64_t> n = step(sampleEvery, role)) {
    sql += " AND (id - 1) % ? = 0";
    arguments.append(*n);
  }
  sql += "\nORDER BY created_at ASC, id ASC LIMIT ?";
  arguments.append(limit);
  return store.dbQueue().read(
      [&](Database& db) { return fetchRecords<DecisionLabelRecord>(db, sql, arguments); });
}

std::vector<UnjudgedBatch> unjudgedDecisionBatches(TavrelStore& store, const std::string& role,
                                                   int64_t limit,
                                                   const SampleEvery& sampleEvery) {
  std::string sql =
      "SELECT b.* FROM decision_batches b\n"
      "WHERE b.role = ? AND b.state = 'fresh'\n"
      "AND EXISTS (SELECT 1 FROM decision_labels l WHERE l.batch_id = b.id\n"
      "            AND l.judge_verdict IS NULL AND l.state = 'fresh')";
  StatementArguments arguments{role};
  if (std::optional<int64_t> n = step(sampleEvery, role)) {
    sql += " AND (b.id - 1) % ? = 0";
    arguments.append(*n);
  }
  sql += "\nORDER BY b.created_at ASC, b.id ASC LIMIT ?";
  arguments.append(limit);
  return store.dbQueue().read([&](Database& db) {
    std::vector<UnjudgedBatch> out;
    for (DecisionBatchRecord& batch : fetchRecords<DecisionBatchRecord>(db, sql, arguments)) {
      std::vector<DecisionLabelRecord> labels = fetchRecords<DecisionLabelRecord>(
          db,
          "SELECT * FROM decision_labels WHERE batch_id = ? AND judge_verdict IS NULL "
          "AND state = 'fresh' ORDER BY id ASC",
          {platform::dbValue(batch.id)});
      out.push_back(UnjudgedBatch{std::move(batch), std::move(labels)});
    }
    return out;
  });
}

std::vector<UnjudgedRole> unjudgedDecisionRoles(TavrelStore& store,
                                                const SampleEvery& sampleEvery) {
  std::string sql =
      "SELECT l.role AS role, COUNT(*) AS n, MIN(l.created_at) AS oldest\n"
      "FROM decision_labels l LEFT JOIN decision_batches b ON b.id = l.batch_id\n"
      "WHERE l.judge_verdict IS NULL AND l.state = 'fresh' AND l.label_source <> 'replay'\n"
      "AND (l.batch_id IS NULL OR b.state = 'fresh')";
  StatementArguments arguments;
  std::string arms;
  for (const auto& [role, n] : sampleEvery) {  // ascending role names
    if (n <= 1) continue;
    if (!arms.empty()) arms += " ";
    arms += "WHEN ? THEN (COALESCE(l.batch_id, l.id) - 1) % ?";
    arguments.append(role);
    arguments.append(n);
  }
  if (!arms.empty()) sql += "\nAND (CASE l.role " + arms + " ELSE 0 END) = 0";
  sql += "\nGROUP BY l.role ORDER BY oldest ASC";
  return store.dbQueue().read([&](Database& db) {
    std::vector<UnjudgedRole> out;
    for (const Row& row : db.fetchAll(sql, arguments)) {
      out.push_back(UnjudgedRole{row.getString("role"), row.getInt64("n"),
                                 row.getOptionalInt64("oldest").value_or(0)});
    }
    return out;
  });
}

}  // namespace tavrel::store
