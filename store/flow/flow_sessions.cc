#include "store/flow/flow_sessions.h"

#include "platform/record_statements.h"
#include "store/flow/flow_limits.h"
#include "store/flow/flow_open_session.h"
#include "store/store_errors.h"

namespace tavrel::store {

using platform::Database;
using platform::StatementArguments;

namespace {

std::vector<FlowLaneRecord> lanes(TavrelStore& store, const std::string& sql,
                                  const StatementArguments& arguments) {
  return store.dbQueue().read(
      [&](Database& db) { return platform::fetchRecords<FlowLaneRecord>(db, sql, arguments); });
}

void write(TavrelStore& store, const std::string& sql, const StatementArguments& arguments) {
  store.dbQueue().write([&](Database& db) { db.execute(sql, arguments); });
}

// The flag assignments of a lane update, in their fixed order.
void appendFlags(std::vector<std::string>& sets, StatementArguments& arguments,
                 std::optional<bool> byHand, std::optional<bool> pinned,
                 const FlowProjectChange& projectID) {
  if (byHand) {
    sets.push_back("by_hand = ?");
    arguments.append(platform::dbValue(*byHand));
  }
  if (pinned) {
    sets.push_back("pinned = ?");
    arguments.append(platform::dbValue(*pinned));
  }
  if (projectID) {
    sets.push_back("project_id = ?");
    arguments.append(platform::dbValue(*projectID));
  }
}

std::string updateLaneSQL(const std::vector<std::string>& sets) {
  std::string sql = "UPDATE flow_lanes SET ";
  for (size_t i = 0; i < sets.size(); ++i) sql += (i == 0 ? "" : ", ") + sets[i];
  return sql + " WHERE id = ?";
}

}  // namespace

// ---- Sessions ------------------------------------------------------------------------------

int64_t insertFlowSession(Database& db, const FlowSessionRecord& session) {
  FlowSessionRecord row = session;
  platform::insertRecord(db, row);
  return *row.id;
}

int64_t insertFlowSession(TavrelStore& store, const FlowSessionRecord& session) {
  return store.dbQueue().write([&](Database& db) { return insertFlowSession(db, session); });
}

std::optional<FlowSessionRecord> openFlowSession(TavrelStore& store) {
  return store.dbQueue().read([](Database& db) { return openFlowSession(db); });
}

std::optional<FlowSessionRecord> flowSession(TavrelStore& store, int64_t id) {
  return store.dbQueue().read([&](Database& db) {
    return platform::fetchRecord<FlowSessionRecord>(db, "SELECT * FROM flow_sessions WHERE id = ?",
                                                    {id});
  });
}

std::vector<FlowSessionRecord> flowSessions(TavrelStore& store, int64_t from, int64_t to,
                                            int64_t limit) {
  requireFlowLimit(limit, "flowSessions");
  return store.dbQueue().read([&](Database& db) {
    return platform::fetchRecords<FlowSessionRecord>(
        db,
        "SELECT * FROM flow_sessions\nWHERE started_at >= ? AND started_at <= ?\n"
        "ORDER BY started_at DESC, id DESC LIMIT ?",
        {from, to, limit});
  });
}

void endFlowSession(Database& db, int64_t id, int64_t endedAt, const std::string& reason) {
  db.execute(
      "UPDATE flow_sessions SET ended_at = ?, end_reason = ? WHERE id = ? AND ended_at IS NULL",
      {endedAt, reason, id});
}

void endFlowSession(TavrelStore& store, int64_t id, int64_t endedAt, const std::string& reason) {
  store.dbQueue().write([&](Database& db) { endFlowSession(db, id, endedAt, reason); });
}

void setFlowSessionAlertsPaused(TavrelStore& store, int64_t id, bool paused) {
  write(store, "UPDATE flow_sessions SET alerts_paused = ? WHERE id = ?",
        {platform::dbValue(paused), id});
}

void updateFlowSessionName(TavrelStore& store, int64_t id, const std::optional<std::string>& name) {
  write(store, "UPDATE flow_sessions SET name = ? WHERE id = ?", {platform::dbValue(name), id});
}

void promoteFlowSession(TavrelStore& store, int64_t id, int64_t plannedEndAt,
                        const std::optional<std::string>& name, const std::string& source) {
  write(store,
        "UPDATE flow_sessions\n  SET planned_end_at = ?, name = ?, source = ?\n"
        "  WHERE id = ? AND ended_at IS NULL",
        {plannedEndAt, platform::dbValue(name), source, id});
}

// ---- Lanes ---------------------------------------------------------------------------------

int64_t insertFlowLane(TavrelStore& store, const FlowLaneRecord& lane) {
  return store.dbQueue().write([&](Database& db) { return insertFlowLane(db, lane); });
}

void updateFlowLane(TavrelStore& store, const FlowLaneRecord& lane) {
  store.dbQueue().write([&](Database& db) { updateFlowLane(db, lane); });
}

void updateFlowLaneFlags(TavrelStore& store, int64_t id, std::optional<bool> byHand,
                         std::optional<bool> pinned, FlowProjectChange projectID,
                         const std::optional<std::string>& anchorJSON,
                         const std::optional<std::string>& title) {
  std::vector<std::string> sets;
  StatementArguments arguments;
  appendFlags(sets, arguments, byHand, pinned, projectID);
  if (anchorJSON) {
    sets.push_back("anchor_json = ?");
    arguments.append(*anchorJSON);
  }
  if (title) {
    sets.push_back("title = ?");
    arguments.append(*title);
  }
  if (sets.empty()) return;
  arguments.append(id);
  store.dbQueue().write([&](Database& db) {
    db.execute(updateLaneSQL(sets), arguments);
    if (db.changesCount() == 0) throw StoreError::notFound("flow_lanes", id);
  });
}

FlowLaneAnchorTitle mergeFlowLaneFlags(
    TavrelStore& store, int64_t id, std::optional<bool> byHand, std::optional<bool> pinned,
    FlowProjectChange projectID,
    const std::function<FlowLaneAnchorTitle(const FlowLaneAnchorTitle& stored)>& merge) {
  return store.dbQueue().write([&](Database& db) {
    std::optional<platform::Row> row =
        db.fetchOne("SELECT anchor_json, title FROM flow_lanes WHERE id = ?", {id});
    if (!row) throw StoreError::notFound("flow_lanes", id);
    const FlowLaneAnchorTitle stored{row->getString("anchor_json"), row->getString("title")};
    FlowLaneAnchorTitle kept = merge(stored);
    std::vector<std::string> sets;
    StatementArguments arguments;
    appendFlags(sets, arguments, byHand, pinned, projectID);
    if (kept.anchorJSON != stored.anchorJSON) {
      sets.push_back("anchor_json = ?");
      arguments.append(kept.anchorJSON);
    }
    if (kept.title != stored.title) {
      sets.push_back("title = ?");
      arguments.append(kept.title);
    }
    if (!sets.empty()) {
      arguments.append(id);
      db.execute(updateLaneSQL(sets), arguments);
    }
    return kept;
  });
}

int64_t closeOpenFlowLanes(Database& db, int64_t sessionID, int64_t closedAt,
                           const std::string& reason) {
  db.execute(
      "UPDATE flow_lanes SET lifetime = 'closed', closed_at = ?, close_reason = ?, "
      "focus = 'away'\nWHERE session_id = ? AND lifetime = 'open'",
      {closedAt, reason, sessionID});
  return db.changesCount();
}

int64_t closeOpenFlowLanes(TavrelStore& store, int64_t sessionID, int64_t closedAt,
                           const std::string& reason) {
  return store.dbQueue().write(
      [&](Database& db) { return closeOpenFlowLanes(db, sessionID, closedAt, reason); });
}

std::vector<FlowLaneRecord> flowLanes(TavrelStore& store, int64_t sessionID, bool openOnly) {
  return store.dbQueue().read([&](Database& db) { return flowLanes(db, sessionID, openOnly); });
}

std::optional<FlowLaneRecord> flowLane(TavrelStore& store, int64_t id) {
  return store.dbQueue().read([&](Database& db) {
    return platform::fetchRecord<FlowLaneRecord>(db, "SELECT * FROM flow_lanes WHERE id = ?", {id});
  });
}

std::optional<FlowLaneRecord> flowLane(TavrelStore& store, int64_t sessionID,
                                       const std::string& providerSessionID) {
  return store.dbQueue().read([&](Database& db) {
    return platform::fetchRecord<FlowLaneRecord>(
        db,
        "SELECT * FROM flow_lanes\n"
        "WHERE session_id = ? AND provider_session_id = ? AND lifetime = 'open'",
        {sessionID, providerSessionID});
  });
}

std::vector<FlowLaneRecord> flowLanesWithProvider(TavrelStore& store,
                                                  const std::string& providerSessionID,
                                                  int64_t limit) {
  requireFlowLimit(limit, "flowLanes(providerSessionID:)");
  return lanes(store,
               "SELECT * FROM flow_lanes WHERE provider_session_id = ? "
               "ORDER BY created_at DESC, id DESC LIMIT ?",
               {providerSessionID, limit});
}

std::vector<FlowLaneRecord> recentAgentLanes(TavrelStore& store, int64_t limit) {
  requireFlowLimit(limit, "recentAgentLanes");
  return lanes(store,
               "SELECT * FROM flow_lanes\n"
               "WHERE kind = 'agent' AND provider_session_id IS NOT NULL\n"
               "ORDER BY created_at DESC, id DESC LIMIT ?",
               {limit});
}

std::vector<FlowLaneRecord> flowLanesAlive(TavrelStore& store, int64_t from, int64_t to) {
  return lanes(store,
               "SELECT * FROM flow_lanes\n"
               " WHERE created_at < ? AND (closed_at IS NULL OR closed_at >= ?)\n"
               " ORDER BY ordinal ASC, id ASC",
               {to, from});
}

int64_t nextFlowLaneID(TavrelStore& store) {
  return store.dbQueue().read([](Database& db) { return nextFlowLaneID(db); });
}

int64_t nextFlowLaneOrdinal(TavrelStore& store, int64_t sessionID) {
  return store.dbQueue().read([&](Database& db) {
    std::optional<int64_t> largest =
        db.fetchInt64("SELECT MAX(ordinal) FROM flow_lanes WHERE session_id = ?", {sessionID});
    return largest ? *largest + 1 : 0;
  });
}

int64_t openFlowLaneCount(TavrelStore& store, int64_t sessionID) {
  return store.dbQueue().read([&](Database& db) {
    return db
        .fetchInt64("SELECT COUNT(*) FROM flow_lanes WHERE session_id = ? AND lifetime = 'open'",
                    {sessionID})
        .value_or(0);
  });
}

}  // namespace tavrel::store
