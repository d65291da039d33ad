#include "store/snapshots/moment_windows.h"

#include <memory>

#include "platform/record_coding.h"
#include "platform/record_statements.h"

namespace tavrel::store {

TAVREL_DEFINE_STORED_RECORD(SnapshotWindow)
TAVREL_DEFINE_STORED_RECORD(SessionSpan)

using platform::Database;

std::optional<SnapshotWindow> snapshotWindow(Database& db, int64_t id) {
  return platform::fetchRecord<SnapshotWindow>(
      db, "SELECT id, app_name, window_title FROM snapshots WHERE id = ?", {id});
}

std::optional<SnapshotWindow> latestSnapshotWindowInSession(Database& db, int64_t sessionID) {
  return platform::fetchRecord<SnapshotWindow>(
      db,
      "SELECT id, app_name, window_title FROM snapshots WHERE session_id = ?\n"
      "ORDER BY captured_at DESC, id DESC LIMIT 1",
      {sessionID});
}

void forEachSessionSpanStartedBetweenOrOpen(Database& db, int64_t from, int64_t to,
                                            const std::function<bool(SessionSpan&&)>& visit) {
  // One condition over one table, walked backwards along the start index, so that the rows
  // come newest first without a sort and stopping early leaves the older ones unread.
  std::unique_ptr<platform::Statement> statement = db.prepare(
      "SELECT id, started_at, ended_at, app_bundle_id, key FROM sessions\n"
      "WHERE (started_at >= ? AND started_at <= ?) OR ended_at IS NULL\n"
      "ORDER BY started_at DESC, id DESC");
  statement->bind({from, to});
  platform::ColumnIndexes columns;
  while (statement->step()) {
    if (!visit(SessionSpan::fromStatement(*statement, columns))) break;
  }
}

}  // namespace tavrel::store
