#include "store/flow/flow_events.h"

#include "platform/record_statements.h"
#include "store/flow/flow_limits.h"
#include "store/snapshots/snapshots.h"

namespace tavrel::store {

using platform::Database;
using platform::StatementArguments;

namespace {

std::vector<FlowEventRecord> fetch(TavrelStore& store, const std::string& sql,
                                   const StatementArguments& arguments) {
  return store.dbQueue().read(
      [&](Database& db) { return platform::fetchRecords<FlowEventRecord>(db, sql, arguments); });
}

int64_t count(TavrelStore& store, const std::string& sql, const StatementArguments& arguments) {
  return store.dbQueue().read(
      [&](Database& db) { return db.fetchInt64(sql, arguments).value_or(0); });
}

}  // namespace

int64_t insertFlowEvent(Database& db, const FlowEventRecord& event) {
  FlowEventRecord row = event;
  platform::insertRecord(db, row);
  return *row.id;
}

int64_t insertFlowEvent(TavrelStore& store, const FlowEventRecord& event) {
  return store.dbQueue().write([&](Database& db) { return insertFlowEvent(db, event); });
}

std::vector<FlowEventRecord> flowEventsBetween(TavrelStore& store, int64_t from, int64_t to,
                                               int64_t limit) {
  requireFlowLimit(limit, "flowEvents");
  return fetch(store,
               "SELECT * FROM flow_events WHERE at >= ? AND at < ? ORDER BY at ASC, id ASC LIMIT ?",
               {from, to, limit});
}

std::vector<FlowEventRecord> flowSessionEvents(TavrelStore& store, int64_t sessionID,
                                               const std::optional<std::string>& kind,
                                               int64_t limit) {
  requireFlowLimit(limit, "flowEvents");
  std::string sql = "SELECT * FROM flow_events\nWHERE session_id = ?";
  StatementArguments arguments{sessionID};
  if (kind) {
    sql += " AND kind = ?";
    arguments.append(*kind);
  }
  sql += "\nORDER BY at ASC, id ASC LIMIT ?";
  arguments.append(limit);
  return fetch(store, sql, arguments);
}

std::vector<FlowEventRecord> unsentFlowEvents(TavrelStore& store, int64_t limit, int64_t afterID) {
  requireFlowLimit(limit, "unsentFlowEvents");
  return fetch(store,
               "SELECT * FROM flow_events WHERE sent_at IS NULL AND id > ? ORDER BY id ASC LIMIT ?",
               {afterID, limit});
}

int64_t unsentFlowEventCount(TavrelStore& store) {
  return count(store, "SELECT COUNT(*) FROM flow_events WHERE sent_at IS NULL", {});
}

int64_t markFlowEventsSent(TavrelStore& store, const std::vector<int64_t>& ids, int64_t at) {
  if (ids.empty()) return 0;
  return store.dbQueue().write([&](Database& db) {
    int64_t stamped = 0;
    for (const std::vector<int64_t>& chunk : chunks(ids, kFlowIDsPerStatement)) {
      StatementArguments arguments{at};
      for (int64_t id : chunk) arguments.append(id);
      db.execute("UPDATE flow_events SET sent_at = ? WHERE sent_at IS NULL AND id IN (" +
                     placeholders(chunk.size(), ", ") + ")",
                 arguments);
      stamped += db.changesCount();
    }
    return stamped;
  });
}

int64_t markAllUnsentFlowEventsSent(TavrelStore& store, int64_t at) {
  return store.dbQueue().write([&](Database& db) {
    db.execute("UPDATE flow_events SET sent_at = ? WHERE sent_at IS NULL", {at});
    return db.changesCount();
  });
}

int64_t flowEventsSentCount(TavrelStore& store, int64_t since) {
  return count(store, "SELECT COUNT(*) FROM flow_events WHERE sent_at IS NOT NULL AND sent_at >= ?",
               {since});
}

std::vector<FlowEventRecord> exportFlowEvents(TavrelStore& store) {
  return fetch(store, "SELECT * FROM flow_events ORDER BY id ASC", {});
}

}  // namespace tavrel::store
