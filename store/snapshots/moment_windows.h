// Narrow reads of moments and capture sessions for callers that only name windows: a
// moment's id, app name and window title without its text, and a session's span and grouping
// without its digest. Each runs on a connection the caller already holds in a read (a body
// given to `store.dbQueue().read`), so that a caller can make many of them in one read
// transaction. The columns decode exactly as the same members of `SnapshotRecord` and
// `SessionRecord` do.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/database.h"
#include "platform/record.h"

namespace tavrel::store {

// What names a moment's window.
struct SnapshotWindow {
  int64_t id = 0;
  std::string appName{};
  std::optional<std::string> windowTitle{};

  static constexpr auto members() {
    using R = SnapshotWindow;
    return std::tuple{member("id", &R::id), member("app_name", &R::appName),
                      member("window_title", &R::windowTitle)};
  }
  TAVREL_STORED_RECORD(SnapshotWindow)
};

// A capture session's span and grouping.
struct SessionSpan {
  int64_t id = 0;
  int64_t startedAt = 0;
  // Absent while the session is open.
  std::optional<int64_t> endedAt{};
  std::string appBundleID{};
  std::string key{};

  static constexpr auto members() {
    using R = SessionSpan;
    return std::tuple{member("id", &R::id), member("started_at", &R::startedAt),
                      member("ended_at", &R::endedAt), member("app_bundle_id", &R::appBundleID),
                      member("key", &R::key)};
  }
  TAVREL_STORED_RECORD(SessionSpan)
};

// The window of the moment with that id; none when there is no such moment.
std::optional<SnapshotWindow> snapshotWindow(platform::Database& db, int64_t id);
// The window of the session's newest moment (captured time, then id, descending), as
// `latestSnapshotInSession` picks it; none for a session without moments.
std::optional<SnapshotWindow> latestSnapshotWindowInSession(platform::Database& db,
                                                            int64_t sessionID);
// Visits the sessions that started in [from, to] and every open session, each once, newest
// start first (ties: larger id first), until `visit` returns false. The rows are read as
// they are visited, so a caller that stops early reads only those it saw; `visit` may make
// other reads on `db`.
void forEachSessionSpanStartedBetweenOrOpen(platform::Database& db, int64_t from, int64_t to,
                                            const std::function<bool(SessionSpan&&)>& visit);

}  // namespace tavrel::store
