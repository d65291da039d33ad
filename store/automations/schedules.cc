#include "store/automations/schedules.h"

#include "platform/record_statements.h"
#include "store/store_errors.h"

namespace tavrel::store {

using platform::Database;
using platform::StatementArguments;

std::vector<ScheduleRecord> schedules(TavrelStore& store, std::optional<ScheduleKind> kind,
                                      bool enabledOnly) {
  std::vector<std::string> conditions;
  StatementArguments args;
  if (kind) {
    conditions.push_back("kind = ?");
    args.append(std::string(enumText(*kind)));
  }
  if (enabledOnly) conditions.push_back("enabled = 1");
  std::string where;
  for (size_t i = 0; i < conditions.size(); ++i) {
    where += (i == 0 ? "WHERE " : " AND ") + conditions[i];
  }
  return store.dbQueue().read([&](Database& db) {
    return fetchRecords<ScheduleRecord>(db, "SELECT * FROM schedules " + where + " ORDER BY id",
                                        args);
  });
}

std::optional<ScheduleRecord> schedule(TavrelStore& store, int64_t id) {
  return store.dbQueue().read([&](Database& db) {
    return fetchRecord<ScheduleRecord>(db, "SELECT * FROM schedules WHERE id = ?", {id});
  });
}

int64_t upsertSchedule(TavrelStore& store, ScheduleRecord& s) {
  return store.dbQueue().write([&](Database& db) {
    if (!s.id) {
      ScheduleRecord inserted = s;
      platform::insertRecord(db, inserted);
      s.id = inserted.id;
      return *s.id;
    }
    if (!platform::updateRecord(db, s)) throw StoreError::notFound("schedules", *s.id);
    return *s.id;
  });
}

void setScheduleLastRun(TavrelStore& store, int64_t id, std::optional<int64_t> at) {
  store.dbQueue().write([&](Database& db) {
    db.execute("UPDATE schedules SET last_run = ? WHERE id = ?", {platform::dbValue(at), id});
  });
}

void setScheduleRetrySlot(TavrelStore& store, int64_t id, std::optional<int64_t> at) {
  store.dbQueue().write([&](Database& db) {
    db.execute("UPDATE schedules SET retry_slot = ? WHERE id = ?", {platform::dbValue(at), id});
  });
}

void setScheduleEnabled(TavrelStore& store, int64_t id, bool enabled) {
  store.dbQueue().write([&](Database& db) {
    db.execute("UPDATE schedules SET enabled = ? WHERE id = ?", {int64_t{enabled ? 1 : 0}, id});
  });
}

void deleteSchedule(TavrelStore& store, int64_t id) {
  store.dbQueue().write(
      [&](Database& db) { db.execute("DELETE FROM schedules WHERE id = ?", {id}); });
}

}  // namespace tavrel::store
