#include "store/calls/app_events.h"

#include "platform/record_statements.h"
#include "store/automations/task_observations.h"
#include "store/automations/tasks.h"
#include "store/store_errors.h"

namespace tavrel::store {

using platform::Database;

bool isTaskObservationKind(std::string_view kind) {
  return kind == kTaskOutcomeObserved || kind == kTaskExposureObserved;
}

int64_t insertAppEvent(TavrelStore& store, const AppEventRecord& event,
                       const std::function<bool()>& mayUpload) {
  if (isTaskObservationKind(event.kind)) return insertTaskObservation(store, event, mayUpload);
  return store.dbQueue().write([&](Database& db) {
    AppEventRecord row = event;
    if (!mayUpload()) row.sentAt = row.at;
    platform::insertRecord(db, row);
    return *row.id;
  });
}

std::vector<AppEventRecord> unsentAppEvents(TavrelStore& store, int64_t limit, int64_t afterID) {
  checkLimit(limit, "unsentAppEvents");
  return store.dbQueue().read([&](Database& db) {
    return platform::fetchRecords<AppEventRecord>(
        db, "SELECT * FROM app_events WHERE sent_at IS NULL AND id > ? ORDER BY id ASC LIMIT ?",
        {afterID, limit});
  });
}

int64_t unsentAppEventCount(TavrelStore& store) {
  return store.dbQueue().read([&](Database& db) {
    return db.fetchInt64("SELECT COUNT(*) FROM app_events WHERE sent_at IS NULL").value_or(0);
  });
}

std::vector<AppEventRecord> appEvents(TavrelStore& store, const std::optional<std::string>& kind,
                                      int64_t limit) {
  checkLimit(limit, "appEvents");
  return store.dbQueue().read([&](Database& db) {
    if (kind) {
      return platform::fetchRecords<AppEventRecord>(
          db, "SELECT * FROM app_events WHERE kind = ? ORDER BY id DESC LIMIT ?", {*kind, limit});
    }
    return platform::fetchRecords<AppEventRecord>(
        db, "SELECT * FROM app_events ORDER BY id DESC LIMIT ?", {limit});
  });
}

int64_t markAppEventsSent(TavrelStore& store, const std::vector<int64_t>& ids, int64_t at) {
  if (ids.empty()) return 0;
  std::string sql = "UPDATE app_events SET sent_at = ? WHERE sent_at IS NULL AND id IN (";
  platform::StatementArguments arguments{at};
  for (size_t i = 0; i < ids.size(); ++i) {
    sql += i == 0 ? "?" : ", ?";
    arguments.append(ids[i]);
  }
  sql += ")";
  return store.dbQueue().write([&](Database& db) {
    db.execute(sql, arguments);
    return db.changesCount();
  });
}

int64_t markAllUnsentAppEventsSent(TavrelStore& store, int64_t at) {
  return store.dbQueue().write([&](Database& db) {
    db.execute("UPDATE app_events SET sent_at = ? WHERE sent_at IS NULL", {at});
    return db.changesCount();
  });
}

std::vector<AppEventRecord> exportAppEvents(TavrelStore& store) {
  return store.dbQueue().read([&](Database& db) {
    return platform::fetchRecords<AppEventRecord>(db, "SELECT * FROM app_events ORDER BY id ASC");
  });
}

int64_t pruneSentAppEvents(TavrelStore& store, int64_t before) {
  return store.dbQueue().write([&](Database& db) {
    db.execute("DELETE FROM app_events WHERE sent_at IS NOT NULL AND sent_at < ?", {before});
    return db.changesCount();
  });
}

}  // namespace tavrel::store
