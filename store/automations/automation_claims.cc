#include "store/automations/automation_claims.h"

#include "platform/record_coding.h"
#include "platform/record_statements.h"
#include "platform/text.h"
#include "store/automations/automations.h"
#include "store/store_errors.h"

namespace tavrel::store {

using platform::Database;

bool claimAutomationEvent(TavrelStore& store, int64_t automationID, const std::string& key,
                          int64_t at) {
  if (key.empty() || platform::graphemeCount(key) > kMaxAutomationEventKeyLength) {
    throw StoreError::invalidArgument("invalid automation event identity");
  }
  return store.dbQueue().write([&](Database& db) {
    std::optional<AutomationRecord> automation =
        fetchRecord<AutomationRecord>(db, "SELECT * FROM automations WHERE id = ?", {automationID});
    if (!automation || !automation->mayRun()) return false;
    db.execute(
        "INSERT OR IGNORE INTO automation_event_claims (automation_id, event_key, claimed_at)\n"
        "VALUES (?, ?, ?)",
        {automationID, key, at});
    return db.changesCount() == 1;
  });
}

void finishAutomationEvent(TavrelStore& store, int64_t automationID, const std::string& key,
                           std::optional<int64_t> taskID, bool succeeded) {
  store.dbQueue().write([&](Database& db) {
    db.execute(
        "UPDATE automation_event_claims SET state = ?, task_id = ?\n"
        "WHERE automation_id = ? AND event_key = ?",
        {std::string(succeeded ? "finished" : "needs_review"), platform::dbValue(taskID),
         automationID, key});
  });
}

void releaseSuppressedAutomationNotification(TavrelStore& store, int64_t automationID,
                                             const std::string& key) {
  if (!key.starts_with(kNotificationEventPrefix)) return;
  store.dbQueue().write([&](Database& db) {
    db.execute(
        "DELETE FROM automation_event_claims WHERE automation_id = ? AND event_key = ? AND "
        "state = 'claimed'",
        {automationID, key});
  });
}

std::set<std::string> automationEventKeys(TavrelStore& store, int64_t automationID) {
  return store.dbQueue().read([&](Database& db) {
    std::set<std::string> keys;
    for (const platform::Row& row :
         db.fetchAll("SELECT event_key FROM automation_event_claims WHERE automation_id = ?",
                     {automationID})) {
      keys.insert(row.getString("event_key"));
    }
    return keys;
  });
}

std::vector<AutomationEventClaimRecord> exportAutomationEventClaims(TavrelStore& store) {
  return store.dbQueue().read([&](Database& db) {
    return fetchRecords<AutomationEventClaimRecord>(
        db, "SELECT * FROM automation_event_claims ORDER BY automation_id, event_key");
  });
}

std::optional<FlowLaneObservationRecord> automationLaneEvidence(TavrelStore& store, int64_t laneID,
                                                                int64_t turn) {
  return store.dbQueue().read([&](Database& db) {
    return fetchRecord<FlowLaneObservationRecord>(
        db,
        "SELECT * FROM flow_lane_observations\n"
        "WHERE lane_id = ? AND turn = ? AND evidence IS NOT NULL AND evidence <> ''\n"
        "  AND channel IN (?, ?)\n"
        "  AND NOT (field = 'focus' AND to_value = 'away')\n"
        "ORDER BY observed_at DESC, id DESC LIMIT 1",
        {laneID, turn, std::string("frontmost"), std::string("background_read")});
  });
}

TAVREL_DEFINE_STORED_RECORD(AutomationEventClaimRecord)

}  // namespace tavrel::store
