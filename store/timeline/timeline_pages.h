// The reads behind the timeline of a day: the capture sessions that overlap the day, whole or
// in keyset pages on (started_at, id), the day's totals and one session's place in the list,
// light summaries of a session's moments (never the text, only its length), the header and
// first page of several sessions at once, and keyset pages of one session's moments on
// (captured_at, id). Beside them: the edit of one user exclusion rule.
//
// The day. A session belongs to the day [startOfDay, endOfDay] (both bounds inclusive, chosen
// by the caller) when it overlaps it (an open session overlaps every later day) and still has
// at least one moment. Only the unpaged `sessionsForDay` leaves out the moment condition.
//
// Order. Sessions go by started_at, then id; moments by captured_at, then id, ascending. The
// latest moment of a session is the last one in that order. Pages are keyset pages, never
// offsets: the caller passes the pair of the last row it holds, so rows inserted between two
// pages are neither skipped nor repeated.
//
//   auto page = sessionsForDay(store, day0, day1, 20, std::nullopt, std::nullopt);
//   auto next = sessionsForDay(store, day0, day1, 20, page.back().startedAt, page.back().id);
//
// Every call is one read (or, for `updateExclusion`, one write) on the store's queue, so the
// parts of one answer see one state of the database.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/record.h"
#include "store/records/snapshot_records.h"
#include "store/records/time_records.h"
#include "store/tavrel_store.h"

namespace tavrel::store {

// One moment without its text.
struct SnapshotSummary {
  int64_t id = 0;
  int64_t capturedAt = 0;
  int64_t lastSeenAt = 0;
  int64_t durationMs = 0;
  std::optional<std::string> windowTitle{};
  std::optional<std::string> url{};
  std::optional<std::string> domain{};
  int64_t revision = 1;
  // length(text) as SQLite counts it: characters, not bytes.
  int64_t textLength = 0;

  static constexpr auto members() {
    using R = SnapshotSummary;
    return std::tuple{member("id", &R::id),
                      member("captured_at", &R::capturedAt),
                      member("last_seen_at", &R::lastSeenAt),
                      member("duration_ms", &R::durationMs),
                      member("window_title", &R::windowTitle),
                      member("url", &R::url),
                      member("domain", &R::domain),
                      member("revision", &R::revision),
                      member("text_length", &R::textLength)};
  }
  TAVREL_STORED_RECORD(SnapshotSummary)
};

// The header and first page of one session.
struct SnapshotSessionPage {
  int64_t count = 0;
  // last_seen_at of the latest moment; none only for a session without moments.
  std::optional<int64_t> lastSeenAt{};
  // The title (domain) of the latest moment whose title (domain) is present and not the
  // empty text; a title of blanks counts as present.
  std::optional<std::string> lastWindowTitle{};
  std::optional<std::string> lastDomain{};
  // The first moments in chronological order.
  std::vector<SnapshotSummary> firstPage{};

  // The same page built from every summary of one session held in memory, in chronological
  // order: the first max(limit, 0) summaries as the first page, all of them without a limit.
  static SnapshotSessionPage allOf(const std::vector<SnapshotSummary>& summaries,
                                   std::optional<int64_t> limit);

  bool operator==(const SnapshotSessionPage&) const = default;
};

struct SessionDayTotals {
  int64_t sessions = 0;
  // The sum of each session's whole length: max(0, end - started_at), where end is ended_at,
  // else the last last_seen_at of its moments, else started_at.
  int64_t durationMs = 0;
  bool operator==(const SessionDayTotals&) const = default;
};

// Every session touching [startOfDay, endOfDay], moments or not, oldest start first.
std::vector<SessionRecord> sessionsForDay(TavrelStore& store, int64_t startOfDay, int64_t endOfDay);

// At most `limit` (negative: 0) sessions of the day after the cursor (afterStartedAt,
// afterID); the first page when either cursor value is missing.
std::vector<SessionRecord> sessionsForDay(TavrelStore& store, int64_t startOfDay, int64_t endOfDay,
                                          int64_t limit, std::optional<int64_t> afterStartedAt,
                                          std::optional<int64_t> afterID);

SessionDayTotals sessionDayTotals(TavrelStore& store, int64_t startOfDay, int64_t endOfDay);

// The number of the day's sessions ordered at or before the session: its 1-based position in
// the paged list when it is of the day. 0 when no session has the id.
int64_t sessionRank(TavrelStore& store, int64_t startOfDay, int64_t endOfDay, int64_t sessionID);

// The session's moments, chronological.
std::vector<SnapshotSummary> snapshotSummaries(TavrelStore& store, int64_t inSession);

// The moments of each session, chronological, each moment once however often its session is
// named; sessions without moments are absent. The distinct ids are read 500 per statement,
// all in one read; an empty list reads nothing.
std::map<int64_t, std::vector<SnapshotSummary>> snapshotSummaries(
    TavrelStore& store, const std::vector<int64_t>& inSessions);

// The page of each distinct session that has moments, with at most `limit` (negative: 0)
// summaries in its first page. An empty list reads nothing.
std::map<int64_t, SnapshotSessionPage> snapshotSessionPages(TavrelStore& store,
                                                            const std::vector<int64_t>& inSessions,
                                                            int64_t limit);

// The next `limit` (negative: 0) moments of the session after (afterCapturedAt, afterID).
std::vector<SnapshotSummary> snapshotSummaries(TavrelStore& store, int64_t inSession,
                                               int64_t afterCapturedAt, int64_t afterID,
                                               int64_t limit);

// The ids of the session's moments, chronological.
std::vector<int64_t> snapshotIDs(TavrelStore& store, int64_t inSession);

// Changes the kind and pattern of a user rule; `builtin` and `added_at` never change. Throws
// StoreError::missingID("exclusions") without an id (touching nothing),
// StoreError::notFound("exclusions", id) or StoreError::builtinExclusion(id).
void updateExclusion(TavrelStore& store, const ExclusionRecord& rule);

}  // namespace tavrel::store
