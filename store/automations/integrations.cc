#include "store/automations/integrations.h"

#include "platform/record_coding.h"
#include "platform/record_statements.h"
#include "platform/text.h"
#include "store/automations/integration_tables.h"
#include "store/automations/tasks.h"

namespace tavrel::store {

using platform::Database;
using platform::StatementArguments;

ConnectedAppRecord redactedConnectedApp(ConnectedAppRecord app) {
  if (!app.connectedAccountID.empty()) {
    app.connectedAccountID = std::string(ConnectedAppRecord::redactedAccountID);
  }
  return app;
}

namespace {

std::optional<int64_t> connectionRow(Database& db, const std::string& userRef,
                                     const std::string& toolkit) {
  return db.fetchInt64("SELECT id FROM connected_apps WHERE user_ref = ? AND toolkit = ?",
                       {userRef, toolkit});
}

}  // namespace

std::string actionErrorText(ActionErrorClass errorClass, std::optional<int> httpStatus) {
  std::string text(enumText(errorClass));
  if (httpStatus) text += " http_" + std::to_string(*httpStatus);
  return text;
}

void ensureIntegrationTables(TavrelStore& store) {
  ensureTables(store, {"connected_apps", "action_log"});
}

int64_t upsertConnectedApp(TavrelStore& store, const std::string& toolkit,
                           const std::string& connectedAccountID, const std::string& userRef,
                           const std::string& status, int64_t connectedAt) {
  ensureIntegrationTables(store);
  const std::string kit = platform::lowercased(toolkit);
  return store.dbQueue().write([&](Database& db) {
    if (std::optional<int64_t> id = connectionRow(db, userRef, kit)) {
      db.execute(
          "UPDATE connected_apps SET connected_account_id = ?, status = ?, connected_at = ? "
          "WHERE id = ?",
          {connectedAccountID, status, connectedAt, *id});
      return *id;
    }
    db.execute(
        "INSERT INTO connected_apps (toolkit, connected_account_id, user_ref, status, "
        "allow_write, allowlist_json, denylist_json, connected_at)\n"
        "VALUES (?, ?, ?, ?, 0, NULL, NULL, ?)",
        {kit, connectedAccountID, userRef, status, connectedAt});
    return db.lastInsertedRowID();
  });
}

std::vector<ConnectedAppRecord> connectedApps(TavrelStore& store,
                                              const std::optional<std::string>& userRef) {
  ensureIntegrationTables(store);
  return store.dbQueue().read([&](Database& db) {
    StatementArguments args;
    std::string sql = "SELECT * FROM connected_apps ";
    if (userRef) {
      sql += "WHERE user_ref = ?";
      args.append(*userRef);
    }
    sql += " ORDER BY toolkit, id";
    return platform::fetchRecords<ConnectedAppRecord>(db, sql, args);
  });
}

int64_t setAppRule(TavrelStore& store, const std::string& toolkit, const std::string& userRef,
                   bool allowWrite, const std::optional<std::vector<std::string>>& allowlist,
                   const std::vector<std::string>& denylist, int64_t now) {
  ensureIntegrationTables(store);
  const std::string kit = platform::lowercased(toolkit);
  platform::DatabaseValue allow =
      coding::memberColumnValue(&ConnectedAppRecord::allowlist, allowlist);
  platform::DatabaseValue deny =
      denylist.empty() ? platform::DatabaseValue()
                       : coding::memberColumnValue(&ConnectedAppRecord::denylist, denylist);
  const int64_t write = allowWrite ? 1 : 0;
  return store.dbQueue().write([&](Database& db) {
    if (std::optional<int64_t> id = connectionRow(db, userRef, kit)) {
      db.execute(
          "UPDATE connected_apps SET allow_write = ?, allowlist_json = ?, denylist_json = ? "
          "WHERE id = ?",
          {write, allow, deny, *id});
      return *id;
    }
    db.execute(
        "INSERT INTO connected_apps (toolkit, connected_account_id, user_ref, status, "
        "allow_write, allowlist_json, denylist_json, connected_at)\n"
        "VALUES (?, '', ?, 'pending', ?, ?, ?, ?)",
        {kit, userRef, write, allow, deny, now});
    return db.lastInsertedRowID();
  });
}

std::vector<AppRule> appRules(TavrelStore& store, const std::optional<std::string>& userRef) {
  std::vector<AppRule> out;
  for (ConnectedAppRecord& r : connectedApps(store, userRef)) {
    out.push_back(
        {std::move(r.toolkit), r.allowWrite, std::move(r.allowlist), std::move(r.denylist)});
  }
  return out;
}

void deleteConnectedApp(TavrelStore& store, int64_t id) {
  ensureIntegrationTables(store);
  store.dbQueue().write(
      [&](Database& db) { db.execute("DELETE FROM connected_apps WHERE id = ?", {id}); });
}

int64_t logAction(TavrelStore& store, const ActionLogRecord& r) {
  ensureIntegrationTables(store);
  return store.dbQueue().write([&](Database& db) {
    db.execute(
        "INSERT INTO action_log (tool_slug, arguments_hash, summary, confirmed_at, status, "
        "result_summary, executed_at, error_text, requested_at)\n"
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {r.toolSlug, r.argumentsHash, r.summary, platform::dbValue(r.confirmedAt),
         std::string(enumText(r.status)), platform::dbValue(r.resultSummary),
         platform::dbValue(r.executedAt), platform::dbValue(r.errorText),
         platform::dbValue(r.requestedAt)});
    return db.lastInsertedRowID();
  });
}

std::optional<ActionLogRecord> pendingAction(TavrelStore& store, const std::string& toolSlug,
                                             const std::string& argumentsHash,
                                             std::optional<int64_t> notBefore) {
  ensureIntegrationTables(store);
  return store.dbQueue().read([&](Database& db) -> std::optional<ActionLogRecord> {
    std::string sql =
        "SELECT * FROM action_log\n"
        "WHERE tool_slug = ? AND arguments_hash = ? AND status = 'pending'";
    StatementArguments args;
    args.append(toolSlug);
    args.append(argumentsHash);
    if (notBefore) {
      sql += " AND requested_at IS NOT NULL AND requested_at >= ?";
      args.append(*notBefore);
    }
    sql += "\nORDER BY id DESC LIMIT 1";
    return platform::fetchRecord<ActionLogRecord>(db, sql, args);
  });
}

int64_t expirePendingActions(TavrelStore& store, int64_t before) {
  ensureIntegrationTables(store);
  return store.dbQueue().write([&](Database& db) {
    db.execute(
        "UPDATE action_log SET status = 'expired', error_text = COALESCE(error_text, 'expired')\n"
        "WHERE status = 'pending' AND (requested_at IS NULL OR requested_at < ?)",
        {before});
    return db.changesCount();
  });
}

void completeAction(TavrelStore& store, int64_t id, ActionStatus status,
                    const std::optional<std::string>& resultSummary,
                    std::optional<int64_t> executedAt, std::optional<int64_t> confirmedAt,
                    const std::optional<std::string>& errorText) {
  ensureIntegrationTables(store);
  store.dbQueue().write([&](Database& db) {
    db.execute(
        "UPDATE action_log SET status = ?,\n"
        "  result_summary = COALESCE(?, result_summary),\n"
        "  executed_at = COALESCE(?, executed_at),\n"
        "  confirmed_at = COALESCE(?, confirmed_at),\n"
        "  error_text = COALESCE(?, error_text)\n"
        "WHERE id = ?",
        {std::string(enumText(status)), platform::dbValue(resultSummary),
         platform::dbValue(executedAt), platform::dbValue(confirmedAt),
         platform::dbValue(errorText), id});
  });
}

std::vector<ActionLogRecord> actionLog(TavrelStore& store, int64_t limit) {
  checkLimit(limit, "actionLog");
  ensureIntegrationTables(store);
  return store.dbQueue().read([&](Database& db) {
    return platform::fetchRecords<ActionLogRecord>(
        db, "SELECT * FROM action_log ORDER BY id DESC LIMIT ?", {limit});
  });
}

std::vector<ConnectedAppRecord> exportConnectedApps(TavrelStore& store) {
  std::vector<ConnectedAppRecord> apps = connectedApps(store, std::nullopt);
  for (ConnectedAppRecord& a : apps) a = redactedConnectedApp(std::move(a));
  return apps;
}

std::vector<ActionLogRecord> exportActionLog(TavrelStore& store) {
  ensureIntegrationTables(store);
  return store.dbQueue().read([&](Database& db) {
    return platform::fetchRecords<ActionLogRecord>(db, "SELECT * FROM action_log ORDER BY id ASC");
  });
}

TAVREL_DEFINE_STORED_RECORD(ConnectedAppRecord)
TAVREL_DEFINE_STORED_RECORD(ActionLogRecord)

}  // namespace tavrel::store
