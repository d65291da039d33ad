// The digest queue: the digest state of each capture session ("sessions".digest_state) as the
// memory reads and moves it.
//
//   pending --digested--> done      pending --not worth it--> skipped
//   pending --digest job failed for good--> failed (parked; digest_json kept)
//   any --a moment edited or erased--> stale --digested again--> done
//   failed --unparkDigest / job retry--> pending
//   skipped --resumeSession--> pending (reopened, digest cleared)
//
// Only unparking and resuming are made here; the digester, the planner, the job runner and
// the snapshot clean-up make the other moves. Reads run through the read door, writes are one
// transaction each.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/records/snapshot_records.h"
#include "store/stored_enums.h"
#include "store/tavrel_store.h"

namespace tavrel::store {

// One digested session's timing.
struct SessionStart {
  int64_t id = 0;
  int64_t startedAt = 0;
  std::optional<int64_t> endedAt{};
  // When the newest finished digest job of the session was claimed.
  std::optional<int64_t> digestedAt{};
  // The later of endedAt and digestedAt (whichever is present).
  std::optional<int64_t> lastActivityAt() const;
  bool operator==(const SessionStart&) const = default;
};

// One parked session: its failed digest jobs, and the error and time of the newest one
// (its claim time, or its run time when it was never claimed).
struct ParkedDigest {
  int64_t sessionID = 0;
  int64_t failedJobs = 0;
  std::optional<std::string> lastError{};
  std::optional<int64_t> failedAt{};
  bool operator==(const ParkedDigest&) const = default;
};

// Ended sessions in `state`, the one that ended first first (ties by id). A negative limit
// means no limit.
std::vector<SessionRecord> sessionsAwaitingDigest(TavrelStore& store, DigestState state,
                                                  int64_t limit);
// Code points of the session's distinct texts (moments sharing a text hash count once, with
// the longest text).
int64_t sessionTextChars(TavrelStore& store, int64_t sessionID);
// Digested sessions that started in [from, to], oldest first.
std::vector<SessionRecord> digestedSessions(TavrelStore& store, int64_t from, int64_t to);
// The newest digested sessions that started at or after `after`; empty for a limit below 1.
std::vector<SessionRecord> digestedSessionsAfter(TavrelStore& store, int64_t after,
                                                 int64_t limit);
// The oldest digested sessions that hold a digest.
std::vector<SessionRecord> digestedSessions(TavrelStore& store, int64_t limit);
std::vector<SessionStart> digestedSessionStarts(TavrelStore& store, int64_t from, int64_t to);
// Parked sessions that have ended, the one that ended first first.
std::vector<ParkedDigest> parkedDigests(TavrelStore& store, int64_t limit);
// Moves a parked session back to pending; false when it was not parked.
bool unparkDigest(TavrelStore& store, int64_t id);
// Reopens a session capture comes back to: a pending one loses its end; a skipped one also
// becomes pending with its digest cleared. Returns the session as it now stands, or none
// (missing, or done, stale or failed: those are never reopened, and stay as they were).
std::optional<SessionRecord> resumeSession(TavrelStore& store, int64_t id);
// The same inside the caller's write transaction.
std::optional<SessionRecord> resumeSession(platform::Database& db, int64_t id);
// The newest digested session of the key before the position (startedBefore, id).
std::optional<SessionRecord> latestDigestedSessionOfKey(TavrelStore& store,
                                                        const std::string& key,
                                                        int64_t startedBefore, int64_t id);
// Every session of the key before the position that is pending or stale, newest first.
std::vector<SessionRecord> sessionsAwaitingDigestOfKey(TavrelStore& store,
                                                       const std::string& key,
                                                       int64_t startedBefore, int64_t id);

}  // namespace tavrel::store
