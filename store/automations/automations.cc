#include "store/automations/automations.h"

#include <unordered_set>

#include "platform/record_coding.h"
#include "platform/record_statements.h"
#include "store/memory/followups.h"
#include "store/records/fact_key.h"
#include "store/snapshots/snapshots.h"
#include "store/store_errors.h"

namespace tavrel::store {

using platform::Database;
using platform::StatementArguments;

namespace {

constexpr const char* kAutomations = "automations";
constexpr size_t kIDChunk = 400;

// The 23 columns other than `id`, in the order of the insert.
int64_t insertAutomation(Database& db, const AutomationRecord& r) {
  db.execute(
      "INSERT INTO automations (remote_id, name, where_run, enabled, trigger_kind, cron, "
      "timezone, trigger_slug, toolkit, trigger_fields_json, instruction, plan_json, "
      "plan_compiled_at, budgets_json, delivery_kind, delivery_target, last_run_at, "
      "last_status, next_run_at, run_limit, run_count, created_at, updated_at)\n"
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      {platform::dbValue(r.remoteID),
       r.name,
       r.whereRun,
       int64_t{r.enabled ? 1 : 0},
       r.triggerKind,
       platform::dbValue(r.cron),
       platform::dbValue(r.timeZone),
       platform::dbValue(r.triggerSlug),
       platform::dbValue(r.toolkit),
       platform::dbValue(r.triggerFieldsJSON),
       r.instruction,
       platform::dbValue(r.planJSON),
       platform::dbValue(r.planCompiledAt),
       r.budgetsJSON,
       r.deliveryKind,
       platform::dbValue(r.deliveryTarget),
       platform::dbValue(r.lastRunAt),
       platform::dbValue(r.lastStatus),
       platform::dbValue(r.nextRunAt),
       platform::dbValue(r.runLimit),
       r.runCount,
       r.createdAt,
       r.updatedAt});
  return db.lastInsertedRowID();
}

void overwriteAutomation(Database& db, const AutomationRecord& r) {
  if (!platform::updateRecord(db, r)) throw StoreError::notFound(kAutomations, r.id);
}

}  // namespace

std::vector<AutomationRecord> automations(TavrelStore& store, bool enabledOnly) {
  return store.dbQueue().read([&](Database& db) {
    return fetchRecords<AutomationRecord>(db, std::string("SELECT * FROM automations") +
                                                  (enabledOnly ? " WHERE enabled = 1" : "") +
                                                  " ORDER BY id");
  });
}

std::optional<AutomationRecord> automation(TavrelStore& store, int64_t id) {
  return store.dbQueue().read([&](Database& db) {
    return fetchRecord<AutomationRecord>(db, "SELECT * FROM automations WHERE id = ?", {id});
  });
}

std::optional<AutomationRecord> automationByRemoteID(TavrelStore& store,
                                                     const std::string& remoteID) {
  return store.dbQueue().read([&](Database& db) {
    return fetchRecord<AutomationRecord>(db, "SELECT * FROM automations WHERE remote_id = ?",
                                         {remoteID});
  });
}

int64_t upsertAutomation(TavrelStore& store, const AutomationRecord& record) {
  return store.dbQueue().write([&](Database& db) {
    if (record.id == 0) return insertAutomation(db, record);
    overwriteAutomation(db, record);
    return record.id;
  });
}

int64_t upsertCloudAutomation(TavrelStore& store, const AutomationRecord& record) {
  if (record.whereRun != "cloud" || !record.remoteID || record.remoteID->empty()) {
    throw StoreError::invalidArgument("a cloud automation mirror needs a remote id");
  }
  return store.dbQueue().write([&](Database& db) {
    std::optional<int64_t> found =
        db.fetchInt64("SELECT id FROM automations WHERE remote_id = ?", {*record.remoteID});
    if (!found) return insertAutomation(db, record);
    AutomationRecord r = record;
    r.id = *found;
    overwriteAutomation(db, r);
    return r.id;
  });
}

void removeCloudAutomations(TavrelStore& store, const std::set<std::string>& remoteIDs) {
  store.dbQueue().write([&](Database& db) {
    // The mirrors to remove are found first and deleted by row id in chunks, so that a kept
    // set of any size never binds more parameters than SQLite accepts.
    std::vector<int64_t> gone;
    for (const platform::Row& row :
         db.fetchAll("SELECT id, remote_id FROM automations\n"
                     "WHERE where_run = 'cloud' AND remote_id IS NOT NULL")) {
      if (!remoteIDs.contains(row.getString(1))) gone.push_back(row.getInt64(0));
    }
    for (const auto& chunk : chunks(gone, kIDChunk)) {
      StatementArguments args;
      for (int64_t id : chunk) args.append(id);
      db.execute("DELETE FROM automations WHERE id IN (" + placeholders(chunk.size()) + ")", args);
    }
  });
}

void deleteAutomation(TavrelStore& store, int64_t id) {
  store.dbQueue().write(
      [&](Database& db) { db.execute("DELETE FROM automations WHERE id = ?", {id}); });
}

void setAutomationEnabled(TavrelStore& store, int64_t id, bool enabled, int64_t updatedAt) {
  store.dbQueue().write([&](Database& db) {
    db.execute("UPDATE automations SET enabled = ?, updated_at = ? WHERE id = ?",
               {int64_t{enabled ? 1 : 0}, updatedAt, id});
  });
}

void restartAutomation(TavrelStore& store, int64_t id, int64_t at,
                       std::optional<int64_t> nextRunAt) {
  store.dbQueue().write([&](Database& db) {
    db.execute(
        "UPDATE automations SET run_count = 0, enabled = 1, last_status = NULL,\n"
        "    last_run_at = ?, next_run_at = ?, updated_at = ?\n"
        "WHERE id = ?",
        {at, platform::dbValue(nextRunAt), at, id});
    if (db.changesCount() != 1) throw StoreError::notFound(kAutomations, id);
  });
}

void recordAutomationResult(TavrelStore& store, int64_t id, int64_t at, const std::string& status,
                            std::optional<int64_t> nextRunAt) {
  store.dbQueue().write([&](Database& db) {
    db.execute(
        "UPDATE automations SET last_run_at = ?, last_status = ?, next_run_at = ?, "
        "updated_at = ? WHERE id = ?",
        {at, status, platform::dbValue(nextRunAt), at, id});
  });
}

int64_t recordAutomationOutcome(TavrelStore& store, int64_t automationID, int64_t at,
                                std::optional<int64_t> nextRunAt, const AutomationRunRecord& run) {
  return store.dbQueue().write([&](Database& db) {
    db.execute(
        "INSERT INTO automation_runs (automation_id, task_id, ran_at, status, summary, error)\n"
        "VALUES (?, ?, ?, ?, ?, ?)",
        {run.automationID, platform::dbValue(run.taskID), run.ranAt, run.status,
         platform::dbValue(run.summary), platform::dbValue(run.error)});
    int64_t runID = db.lastInsertedRowID();
    // Every right-hand side sees the row as it was before the statement.
    db.execute(
        "UPDATE automations SET\n"
        "  last_run_at = ?, last_status = ?, updated_at = ?,\n"
        "  next_run_at = CASE WHEN run_limit IS NOT NULL AND run_count + 1 >= run_limit\n"
        "                     THEN NULL ELSE ? END,\n"
        "  run_count = run_count + 1,\n"
        "  enabled = CASE WHEN cron LIKE '@%' THEN 0\n"
        "                 WHEN run_limit IS NOT NULL AND run_count + 1 >= run_limit THEN 0\n"
        "                 ELSE enabled END\n"
        "WHERE id = ?",
        {at, run.status, at, platform::dbValue(nextRunAt), automationID});
    if (db.changesCount() != 1) throw StoreError::notFound(kAutomations, automationID);
    return runID;
  });
}

std::optional<AutomationFollowup> createAutomationFollowup(TavrelStore& store, int64_t taskID,
                                                           const std::string& text, int64_t at) {
  static const char* const kNoSnapshot = "automation follow-up requires a task memory snapshot";
  return store.dbQueue().write([&](Database& db) -> std::optional<AutomationFollowup> {
    std::optional<platform::Row> row =
        db.fetchOne("SELECT context_snapshot_ids FROM tasks WHERE id = ?", {taskID});
    std::optional<std::string> ids = row ? row->getOptionalString(0) : std::nullopt;
    if (!ids) throw StoreError::invalidArgument(kNoSnapshot);
    // Here a list that does not read is an error, not an empty list.
    std::vector<int64_t> list;
    try {
      list = coding::decodeJSONColumnText<std::vector<int64_t>>(*ids, "context_snapshot_ids");
    } catch (const DecodingError&) {
      throw StoreError::invalidArgument(
          "automation follow-up has unreadable task memory snapshots");
    }
    if (list.empty()) throw StoreError::invalidArgument(kNoSnapshot);
    const int64_t snapshotID = list.front();
    const std::string key = FactKey::make(text);
    if (isFollowupRefused(db, {key})) return std::nullopt;
    FollowupRecord f = FollowupRecord::make({.kind = FollowupKind::todo,
                                             .text = text,
                                             .owner = "me",
                                             .status = FollowupStatus::open,
                                             .snapshotID = snapshotID,
                                             .createdAt = at,
                                             .updatedAt = at,
                                             .textKey = key,
                                             .seenCount = 1,
                                             .lastSeenAt = at,
                                             .provenance = Provenance::inferred});
    platform::insertRecord(db, f);
    return AutomationFollowup{*f.id, snapshotID};
  });
}

TAVREL_DEFINE_STORED_RECORD(AutomationRecord)
TAVREL_DEFINE_STORED_RECORD(AutomationRunRecord)

}  // namespace tavrel::store
