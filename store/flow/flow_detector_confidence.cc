#include "store/flow/flow_detector_confidence.h"

#include "platform/record_statements.h"

namespace tavrel::store {

using platform::Database;
using platform::StatementArguments;

void recordFlowDetectorOutcome(TavrelStore& store, const std::string& detector,
                               const std::string& bundleID, bool succeeded, int64_t at) {
  store.dbQueue().write([&](Database& db) {
    db.execute(
        "INSERT INTO flow_detector_confidence\n"
        "(detector, bundle_id, attempts, successes, updated_at)\n"
        "VALUES (?, ?, 1, ?, ?)\n"
        "ON CONFLICT(detector, bundle_id) DO UPDATE SET\n"
        "attempts   = attempts + 1,\n"
        "successes  = successes + excluded.successes,\n"
        "updated_at = excluded.updated_at",
        {detector, bundleID, int64_t{succeeded ? 1 : 0}, at});
  });
}

void recordFlowDetectorConfirmedFinish(TavrelStore& store, const std::string& bundleID,
                                       int64_t at) {
  store.dbQueue().write([&](Database& db) {
    db.execute(
        "UPDATE flow_detector_confidence\n"
        "SET confirmed_since_disabled = confirmed_since_disabled + 1, updated_at = ?\n"
        "WHERE bundle_id = ? AND disabled_at IS NOT NULL",
        {at, bundleID});
  });
}

void setFlowDetectorDisabled(TavrelStore& store, const std::string& detector,
                             const std::string& bundleID, std::optional<int64_t> disabledAt,
                             int64_t at) {
  store.dbQueue().write([&](Database& db) {
    db.execute(
        "UPDATE flow_detector_confidence\n"
        "SET disabled_at = ?,\n"
        "confirmed_since_disabled = CASE WHEN ? IS NULL THEN 0 ELSE confirmed_since_disabled END,\n"
        "updated_at = ?\n"
        "WHERE detector = ? AND bundle_id = ?",
        {platform::dbValue(disabledAt), platform::dbValue(disabledAt), at, detector, bundleID});
  });
}

std::vector<FlowDetectorConfidenceRecord> flowDetectorConfidence(
    TavrelStore& store, const std::optional<std::string>& detector,
    const std::optional<std::string>& bundleID) {
  std::string sql = "SELECT * FROM flow_detector_confidence";
  StatementArguments arguments;
  std::vector<std::string> conditions;
  if (detector) {
    conditions.push_back("detector = ?");
    arguments.append(*detector);
  }
  if (bundleID) {
    conditions.push_back("bundle_id = ?");
    arguments.append(*bundleID);
  }
  for (size_t i = 0; i < conditions.size(); ++i)
    sql += (i == 0 ? " WHERE " : " AND ") + conditions[i];
  sql += " ORDER BY detector ASC, bundle_id ASC";
  return store.dbQueue().read([&](Database& db) {
    return platform::fetchRecords<FlowDetectorConfidenceRecord>(db, sql, arguments);
  });
}

}  // namespace tavrel::store
