#include "store/capture/capture_state.h"

#include "platform/record_statements.h"
#include "store/store_error.h"

namespace tavrel::store {

using platform::Database;

namespace {

void requireChange(Database& db, const char* table, int64_t id) {
  if (db.changesCount() == 0) throw StoreError::notFound(table, id);
}

}  // namespace

int64_t insertLedgerEntry(TavrelStore& store, const TimeLedgerRecord& record) {
  return store.dbQueue().write([&](Database& db) {
    TimeLedgerRecord copy = record;
    insertRecord(db, copy);
    return *copy.id;
  });
}

void updateLedgerEntry(TavrelStore& store, int64_t id, int64_t endedAt) {
  store.dbQueue().write([&](Database& db) {
    db.execute("UPDATE time_ledger SET ended_at = ? WHERE id = ?", {endedAt, id});
    requireChange(db, "time_ledger", id);
  });
}

void deleteLedgerEntry(TavrelStore& store, int64_t id) {
  store.dbQueue().write([&](Database& db) {
    db.execute("DELETE FROM time_ledger WHERE id = ?", {id});
    requireChange(db, "time_ledger", id);
  });
}

std::vector<TimeLedgerRecord> ledgerEntries(TavrelStore& store, int64_t from, int64_t to) {
  return store.dbQueue().read([&](Database& db) {
    return fetchRecords<TimeLedgerRecord>(db,
                                          "SELECT * FROM time_ledger WHERE ended_at >= ? AND "
                                          "started_at <= ? ORDER BY started_at ASC, id ASC",
                                          {from, to});
  });
}

std::vector<TimeRuleRecord> timeRules(TavrelStore& store) {
  return store.dbQueue().read([&](Database& db) {
    return fetchRecords<TimeRuleRecord>(db,
                                        "SELECT * FROM time_rules ORDER BY priority DESC, id ASC");
  });
}

int64_t upsertTimeRule(TavrelStore& store, const TimeRuleRecord& rule) {
  return store.dbQueue().write([&](Database& db) {
    TimeRuleRecord copy = rule;
    if (!copy.id) {
      insertRecord(db, copy);
      return db.lastInsertedRowID();
    }
    if (!updateRecord(db, copy)) insertRecord(db, copy);
    return *rule.id;
  });
}

void deleteTimeRule(TavrelStore& store, int64_t id) {
  store.dbQueue().write([&](Database& db) {
    db.execute("DELETE FROM time_rules WHERE id = ?", {id});
    requireChange(db, "time_rules", id);
  });
}

std::vector<ExclusionRecord> exclusions(TavrelStore& store) {
  return store.dbQueue().read([&](Database& db) {
    return fetchRecords<ExclusionRecord>(db,
                                         "SELECT * FROM exclusions ORDER BY builtin DESC, id ASC");
  });
}

int64_t addExclusion(TavrelStore& store, const ExclusionRecord& rule) {
  return store.dbQueue().write([&](Database& db) {
    ExclusionRecord copy = rule;
    insertRecord(db, copy);
    return db.lastInsertedRowID();
  });
}

void removeExclusion(TavrelStore& store, int64_t id) {
  store.dbQueue().write([&](Database& db) {
    auto row = db.fetchOne("SELECT builtin FROM exclusions WHERE id = ?", {id});
    if (!row) throw StoreError::notFound("exclusions", id);
    if (row->getBool("builtin")) throw StoreError::builtinExclusion(id);
    db.execute("DELETE FROM exclusions WHERE id = ?", {id});
  });
}

std::optional<int64_t> pausedUntil(TavrelStore& store) {
  return store.dbQueue().read([&](Database& db) {
    return db.fetchInt64("SELECT paused_until FROM capture_state WHERE id = 1");
  });
}

void setPausedUntil(TavrelStore& store, std::optional<int64_t> until) {
  store.dbQueue().write([&](Database& db) {
    db.execute(
        "INSERT INTO capture_state (id, paused_until) VALUES (1, ?)\n"
        "ON CONFLICT(id) DO UPDATE SET paused_until = excluded.paused_until",
        {platform::dbValue(until)});
  });
}

std::optional<int64_t> heartbeatAt(TavrelStore& store) {
  return store.dbQueue().read([&](Database& db) {
    return db.fetchInt64("SELECT heartbeat_at FROM capture_state WHERE id = 1");
  });
}

void setHeartbeat(TavrelStore& store, int64_t at) {
  store.dbQueue().write([&](Database& db) {
    db.execute(
        "INSERT INTO capture_state (id, heartbeat_at) VALUES (1, ?)\n"
        "ON CONFLICT(id) DO UPDATE SET heartbeat_at = excluded.heartbeat_at",
        {at});
  });
}

}  // namespace tavrel::store
