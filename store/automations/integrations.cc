#include "store/automations/integrations.h"

#include "platform/json.h"
#include "platform/record_coding.h"
#include "platform/text.h"
#include "store/automations/integration_tables.h"
#include "store/automations/tasks.h"

namespace tavrel::store {

using platform::Database;
using platform::StatementArguments;

ConnectedAppRecord connectedAppFromRow(const platform::Row& row) {
  ConnectedAppRecord r;
  r.id = row.getInt64("id");
  r.toolkit = row.getString("toolkit");
  r.connectedAccountID = row.getString("connected_account_id");
  r.userRef = row.getString("user_ref");
  r.status = row.getString("status");
  r.allowWrite = row.getBool("allow_write");
  r.allowlist = decodeSlugs(row.getOptionalString("allowlist_json"));
  r.denylist =
      decodeSlugs(row.getOptionalString("denylist_json")).value_or(std::vector<std::string>{});
  r.connectedAt = row.getInt64("connected_at");
  return r;
}

ActionLogRecord actionLogFromRow(const platform::Row& row) {
  ActionLogRecord r;
  r.id = row.getInt64("id");
  r.toolSlug = row.getString("tool_slug");
  r.argumentsHash = row.getString("arguments_hash");
  r.summary = row.getString("summary");
  r.confirmedAt = row.getOptionalInt64("confirmed_at");
  r.status = enumFromText<ActionStatus>(row.getString("status")).value_or(ActionStatus::pending);
  r.resultSummary = row.getOptionalString("result_summary");
  r.executedAt = row.getOptionalInt64("executed_at");
  r.errorText = row.getOptionalString("error_text");
  r.requestedAt = row.getOptionalInt64("requested_at");
  return r;
}

ConnectedAppRecord redactedConnectedApp(ConnectedAppRecord app) {
  if (!app.connectedAccountID.empty()) {
    app.connectedAccountID = std::string(ConnectedAppRecord::redactedAccountID);
  }
  return app;
}

namespace {

std::vector<ActionLogRecord> readActions(Database& db, std::string_view sql,
                                         const StatementArguments& args = {}) {
  std::vector<ActionLogRecord> out;
  for (const platform::Row& row : db.fetchAll(sql, args)) out.push_back(actionLogFromRow(row));
  return out;
}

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

std::string encodeSlugs(const std::vector<std::string>& slugs) {
  json::Array a;
  for (const std::string& s : slugs) a.emplace_back(s);
  json::WriteOptions o;
  o.escapeSlashes = true;
  try {
    return json::write(json::Value(std::move(a)), o);
  } catch (const std::exception&) {
    return "[]";
  }
}

std::optional<std::vector<std::string>> decodeSlugs(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::optional<json::Value> v = json::tryParse(*text);
  if (!v || !v->isArray()) return std::nullopt;
  std::vector<std::string> out;
  for (const json::Value& e : v->asArray()) {
    if (!e.isString()) return std::nullopt;
    out.push_back(e.asString());
  }
  return out;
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
    std::vector<ConnectedAppRecord> out;
    for (const platform::Row& row : db.fetchAll(sql, args)) out.push_back(connectedAppFromRow(row));
    return out;
  });
}

int64_t setAppRule(TavrelStore& store, const std::string& toolkit, const std::string& userRef,
                   bool allowWrite, const std::optional<std::vector<std::string>>& allowlist,
                   const std::vector<std::string>& denylist, int64_t now) {
  ensureIntegrationTables(store);
  const std::string kit = platform::lowercased(toolkit);
  platform::DatabaseValue allow =
      allowlist ? platform::DatabaseValue(encodeSlugs(*allowlist)) : platform::DatabaseValue();
  platform::DatabaseValue deny =
      denylist.empty() ? platform::DatabaseValue() : platform::DatabaseValue(encodeSlugs(denylist));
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
    std::vector<ActionLogRecord> found = readActions(db, sql, args);
    if (found.empty()) return std::nullopt;
    return found.front();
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
    return readActions(db, "SELECT * FROM action_log ORDER BY id DESC LIMIT ?", {limit});
  });
}

std::vector<ConnectedAppRecord> exportConnectedApps(TavrelStore& store) {
  std::vector<ConnectedAppRecord> apps = connectedApps(store, std::nullopt);
  for (ConnectedAppRecord& a : apps) a = redactedConnectedApp(std::move(a));
  return apps;
}

std::vector<ActionLogRecord> exportActionLog(TavrelStore& store) {
  ensureIntegrationTables(store);
  return store.dbQueue().read(
      [&](Database& db) { return readActions(db, "SELECT * FROM action_log ORDER BY id ASC"); });
}

TAVREL_DEFINE_RECORD(ConnectedAppRecord)
TAVREL_DEFINE_RECORD(ActionLogRecord)

}  // namespace tavrel::store
