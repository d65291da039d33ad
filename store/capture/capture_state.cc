#include "store/capture/capture_state.h"

#include <sqlite3.h>

#include "platform/record_statements.h"
#include "store/store_errors.h"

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

namespace {

// Where each member of the record is in a ledger read's row; -1: not read, left absent.
struct LedgerColumnPositions {
  const char* select;
  int id, startedAt, endedAt, appBundleID, appName, domain, url, windowTitle, documentPath,
      snapshotID;
};

constexpr LedgerColumnPositions kAllColumns = {
    "SELECT id, started_at, ended_at, app_bundle_id, app_name, domain, url, window_title, "
    "document_path, snapshot_id",
    0,
    1,
    2,
    3,
    4,
    5,
    6,
    7,
    8,
    9};
constexpr LedgerColumnPositions kReportedColumns = {
    "SELECT started_at, ended_at, app_bundle_id, domain, url, window_title",
    -1,
    0,
    1,
    2,
    -1,
    3,
    4,
    5,
    -1,
    -1};

}  // namespace

// A year of ledger is some 500,000 rows, read for every time report: the columns are read in
// place from the statement into one reused record instead of through generic rows. A column
// of an unexpected storage class (a REAL time, a BLOB text, a NULL where none belongs) sends
// that row through the record coding, which reads or refuses it as every other read does (a
// column not read is absent there too). Leaving out the columns a report does not use keeps
// them out of the sort as well, a quarter of the read.
void forEachLedgerEntry(TavrelStore& store, int64_t from, int64_t to,
                        const std::function<void(const TimeLedgerRecord&)>& visit,
                        LedgerColumns columns) {
  const LedgerColumnPositions& at = columns == LedgerColumns::all ? kAllColumns : kReportedColumns;
  store.dbQueue().read([&](Database& db) {
    platform::Statement& statement = db.cachedStatement(
        std::string(at.select) +
        " FROM time_ledger WHERE ended_at >= ? AND started_at <= ? ORDER BY started_at ASC, "
        "id ASC");
    // The cached statement is left reset whatever happens, for the next read.
    struct Reset {
      platform::Statement& s;
      ~Reset() { s.reset(); }
    } reset{statement};
    statement.bind({from, to});
    sqlite3_stmt* st = statement.raw();
    const auto integer = [&](int c, int64_t& out) {
      if (sqlite3_column_type(st, c) != SQLITE_INTEGER) return false;
      out = sqlite3_column_int64(st, c);
      return true;
    };
    const auto optionalInteger = [&](int c, std::optional<int64_t>& out) {
      if (c < 0) return true;
      switch (sqlite3_column_type(st, c)) {
        case SQLITE_NULL:
          out.reset();
          return true;
        case SQLITE_INTEGER:
          out = sqlite3_column_int64(st, c);
          return true;
        default:
          return false;
      }
    };
    const auto text = [&](int c, std::string& out) {
      if (sqlite3_column_type(st, c) != SQLITE_TEXT) return false;
      const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
      out.assign(p, static_cast<size_t>(sqlite3_column_bytes(st, c)));
      return true;
    };
    const auto optionalText = [&](int c, std::optional<std::string>& out) {
      if (c < 0) return true;
      switch (sqlite3_column_type(st, c)) {
        case SQLITE_NULL:
          out.reset();
          return true;
        case SQLITE_TEXT:
          if (!out) out.emplace();
          return text(c, *out);
        default:
          return false;
      }
    };
    TimeLedgerRecord entry;
    while (statement.step()) {
      const bool typed =
          optionalInteger(at.id, entry.id) && integer(at.startedAt, entry.startedAt) &&
          integer(at.endedAt, entry.endedAt) && text(at.appBundleID, entry.appBundleID) &&
          optionalText(at.appName, entry.appName) && optionalText(at.domain, entry.domain) &&
          optionalText(at.url, entry.url) && optionalText(at.windowTitle, entry.windowTitle) &&
          optionalText(at.documentPath, entry.documentPath) &&
          optionalInteger(at.snapshotID, entry.snapshotID);
      if (!typed) entry = TimeLedgerRecord::fromRow(statement.row());
      visit(entry);
    }
  });
}

int64_t ledgerEntryCount(TavrelStore& store, int64_t from, int64_t to) {
  return store.dbQueue().read([&](Database& db) {
    return db
        .fetchInt64("SELECT COUNT(*) FROM time_ledger WHERE ended_at >= ? AND started_at <= ?",
                    {from, to})
        .value_or(0);
  });
}

std::vector<TimeLedgerRecord> ledgerEntries(TavrelStore& store, int64_t from, int64_t to) {
  std::vector<TimeLedgerRecord> entries;
  forEachLedgerEntry(store, from, to,
                     [&](const TimeLedgerRecord& entry) { entries.push_back(entry); });
  return entries;
}

std::vector<TimeRuleRecord> timeRules(Database& db) {
  return fetchRecords<TimeRuleRecord>(db,
                                      "SELECT * FROM time_rules ORDER BY priority DESC, id ASC");
}

int64_t upsertTimeRule(Database& db, const TimeRuleRecord& rule) {
  TimeRuleRecord copy = rule;
  if (!copy.id) {
    insertRecord(db, copy);
    return db.lastInsertedRowID();
  }
  if (!updateRecord(db, copy)) insertRecord(db, copy);
  return *rule.id;
}

std::vector<TimeRuleRecord> timeRules(TavrelStore& store) {
  return store.dbQueue().read([&](Database& db) { return timeRules(db); });
}

int64_t upsertTimeRule(TavrelStore& store, const TimeRuleRecord& rule) {
  return store.dbQueue().write([&](Database& db) { return upsertTimeRule(db, rule); });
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
