// What the user has been looking at, read from the stored moments and sessions: recent
// activity (the newest moments of the last minutes, each with a short excerpt), working
// memory (the sessions of the last hours, each with the whole text of its newest moment) and
// its windows (the same sessions, each named only by its newest moment's window).
//
// Both only read the app database; the session engine and its manager forward them
// unchanged. Times are milliseconds since 1970; `now` defaults to the process's wall clock.
// Store errors are thrown unchanged.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/tavrel_store.h"

namespace tavrel::sessions {

// One stored moment.
struct ActivityItem {
  int64_t snapshotID = 0;
  std::optional<int64_t> sessionID{};
  int64_t capturedAt = 0;
  int64_t lastSeenAt = 0;
  int64_t durationMs = 0;
  std::string appName{};
  std::string appBundleID{};
  std::optional<std::string> windowTitle{};
  std::optional<std::string> url{};
  std::optional<std::string> domain{};
  // Excerpt::make of the moment's text with the caller's length.
  std::string excerpt{};
  bool operator==(const ActivityItem&) const = default;
};

// One session with its newest moment.
struct WorkingMemoryItem {
  int64_t sessionID = 0;
  int64_t startedAt = 0;
  // Absent while the session is open.
  std::optional<int64_t> endedAt{};
  // From the newest moment.
  std::string appName{};
  // From the session.
  std::string appBundleID{};
  std::string key{};
  int64_t latestSnapshotID = 0;
  std::optional<std::string> windowTitle{};
  std::optional<std::string> url{};
  std::optional<std::string> domain{};
  // The newest moment's whole text.
  std::string text{};
  int64_t snapshotCount = 0;
  bool operator==(const WorkingMemoryItem&) const = default;
};

// One session of the working memory, named by its newest moment's window.
struct WorkingMemoryWindow {
  int64_t sessionID = 0;
  int64_t startedAt = 0;
  // From the newest moment.
  std::string appName{};
  std::optional<std::string> windowTitle{};
  int64_t latestSnapshotID = 0;
  bool operator==(const WorkingMemoryWindow&) const = default;
};

namespace Excerpt {
// `text` when it has at most `limit` characters; otherwise its first `limit` characters, cut
// back to the last white space in them when something other than white space precedes it,
// without trailing white space, followed by "…". The empty text for a limit below 1.
std::string make(std::string_view text, int64_t limit);
}  // namespace Excerpt

// The moments captured in the last `minutes` (at or after now minus the span; evidence-only
// moments from hooks and background reads left out), newest first, ties by higher id, at most
// `limit` (a negative limit is no limit; 0 gives nothing).
std::vector<ActivityItem> recentActivity(store::TavrelStore& store, int64_t minutes, int64_t limit,
                                         int64_t excerptChars,
                                         std::optional<int64_t> now = std::nullopt);

// The sessions that started at most a day before the cutoff (now minus `hours`) and no later
// than now, plus every open session, that are open or ended at or after the cutoff; each with
// its newest moment and its number of moments. Sessions without moments are left out. Newest
// start first, ties by higher id.
std::vector<WorkingMemoryItem> workingMemory(store::TavrelStore& store, int64_t hours,
                                             std::optional<int64_t> now = std::nullopt);

// The first `limit` items of `workingMemory(store, hours, now)`, in its order, whose session
// started at most `maxAgeMs` before now, each with only its session's start and its newest
// moment's id, app name and window title. The sessions are chosen and ordered as the working
// memory's are, but walked newest first only until the limit or a session too old is
// reached, and only the window columns of the moments shown are read, all in one read
// transaction; nothing for a limit below 1.
std::vector<WorkingMemoryWindow> workingMemoryWindows(store::TavrelStore& store, int64_t hours,
                                                      int64_t maxAgeMs, int64_t limit,
                                                      std::optional<int64_t> now = std::nullopt);

}  // namespace tavrel::sessions
