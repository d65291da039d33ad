#include "store/labels/session_index.h"

#include <sqlite3.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/record_statements.h"
#include "store/snapshots/snapshots.h"

namespace tavrel::store {

using platform::Database;
using platform::Row;
using platform::StatementArguments;

namespace {

constexpr size_t kSessionsPerStatement = 500;

using TraceHandler = std::function<void(const std::string&)>;

// The handler of each traced connection, kept alive while its tracer is installed.
std::mutex& tracersMutex() {
  static std::mutex m;
  return m;
}
std::unordered_map<sqlite3*, std::shared_ptr<TraceHandler>>& tracers() {
  static auto* map = new std::unordered_map<sqlite3*, std::shared_ptr<TraceHandler>>();
  return *map;
}

int onTrace(unsigned type, void* context, void* statement, void*) {
  if (type != SQLITE_TRACE_STMT || context == nullptr) return 0;
  const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
  (*static_cast<TraceHandler*>(context))(sql ? sql : "");
  return 0;
}

}  // namespace

std::map<int64_t, SessionIndexRow> sessionIndex(TavrelStore& store,
                                                const std::vector<int64_t>& sessionIDs) {
  if (sessionIDs.empty()) return {};
  return store.dbQueue().read([&](Database& db) {
    std::map<int64_t, SessionIndexRow> out;
    for (const auto& chunk : chunks(sessionIDs, kSessionsPerStatement)) {
      StatementArguments arguments;
      for (int64_t id : chunk) arguments.append(id);
      for (const Row& row : db.fetchAll(
               "SELECT session_id, COUNT(*) AS snapshot_count, SUM(length(text)) AS text_chars,\n"
               "  MAX(id) AS latest_id, captured_at, app_name, app_bundle_id, window_title, url,\n"
               "  domain\n"
               "FROM snapshots WHERE session_id IN (" +
                   placeholders(chunk.size(), ", ") +
                   ")\n"
                   "GROUP BY session_id",
               arguments)) {
        SessionIndexRow r{row.getInt64("session_id"),
                          row.getInt64("snapshot_count"),
                          row.getOptionalInt64("text_chars").value_or(0),
                          row.getInt64("latest_id"),
                          row.getInt64("captured_at"),
                          row.getString("app_name"),
                          row.getString("app_bundle_id"),
                          row.getOptionalString("window_title"),
                          row.getOptionalString("url"),
                          row.getOptionalString("domain")};
        out[r.sessionID] = std::move(r);
      }
    }
    return out;
  });
}

std::vector<SnapshotRecord> snapshotsInSession(TavrelStore& store, int64_t sessionID,
                                               int64_t limit) {
  if (limit < 1) return {};
  std::vector<SnapshotRecord> rows = store.dbQueue().read([&](Database& db) {
    return fetchRecords<SnapshotRecord>(
        db,
        "SELECT * FROM snapshots WHERE session_id = ?\n"
        "ORDER BY captured_at DESC, id DESC LIMIT ?",
        {sessionID, limit});
  });
  std::reverse(rows.begin(), rows.end());
  return rows;
}

int64_t countSnapshots(TavrelStore& store, std::optional<int64_t> from, std::optional<int64_t> to,
                       const std::optional<std::string>& appBundleID,
                       const std::optional<std::string>& domain) {
  std::vector<std::string> conditions;
  StatementArguments arguments;
  if (from) conditions.push_back("captured_at >= ?"), arguments.append(*from);
  if (to) conditions.push_back("captured_at <= ?"), arguments.append(*to);
  if (appBundleID) conditions.push_back("app_bundle_id = ?"), arguments.append(*appBundleID);
  if (domain) conditions.push_back("domain = ?"), arguments.append(*domain);
  std::string sql = "SELECT COUNT(*) FROM snapshots";
  for (size_t i = 0; i < conditions.size(); ++i) {
    sql += (i == 0 ? " WHERE " : " AND ") + conditions[i];
  }
  return store.dbQueue().read(
      [&](Database& db) { return db.fetchInt64(sql, arguments).value_or(0); });
}

void traceStatements(TavrelStore& store, std::function<void(const std::string&)> handler) {
  store.dbQueue().write([&](Database& db) {
    std::lock_guard<std::mutex> lock(tracersMutex());
    sqlite3* connection = db.raw();
    std::shared_ptr<TraceHandler> kept;
    if (handler) kept = std::make_shared<TraceHandler>(std::move(handler));
    sqlite3_trace_v2(connection, kept ? SQLITE_TRACE_STMT : 0, kept ? onTrace : nullptr,
                     kept.get());
    // The previous handler is released only after the new tracer is in place.
    if (kept) {
      tracers()[connection] = std::move(kept);
    } else {
      tracers().erase(connection);
    }
  });
}

}  // namespace tavrel::store
