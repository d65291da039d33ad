// Captured moments and capture sessions: the store operations that write and read the
// tables "snapshots" and "sessions".
//
// Every operation runs exactly one body on the store's queue: a read in one read
// transaction, a write in one write transaction under the write lease. Evidence moments
// (sources "hook" and "background_read") belong to no session and are left out of the
// default moment lists through `excludingEvidence`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/database.h"
#include "store/records/snapshot_records.h"
#include "store/tavrel_store.h"

namespace tavrel::store {

// The condition that keeps evidence moments out of a query:
// "<column> NOT IN (?,?)" with the stored texts "hook", "background_read".
std::pair<std::string, std::vector<platform::DatabaseValue>> excludingEvidence(
    const std::string& column);

// Cuts a list into consecutive chunks of at most `size` elements.
template <class T>
std::vector<std::vector<T>> chunks(const std::vector<T>& items, size_t size) {
  std::vector<std::vector<T>> out;
  for (size_t i = 0; i < items.size(); i += size) {
    out.emplace_back(items.begin() + static_cast<std::ptrdiff_t>(i),
                     items.begin() + static_cast<std::ptrdiff_t>(std::min(items.size(), i + size)));
  }
  return out;
}

// "?" repeated `count` times, joined by `separator`.
std::string placeholders(size_t count, const std::string& separator = ",");

// ---- Moments

// Inserts every column of the record; returns the new row id.
int64_t insertSnapshot(TavrelStore& store, const SnapshotRecord& record);

struct EvidenceSnapshot {
  int64_t capturedAt = 0;
  std::string appBundleID;
  std::string appName;
  std::optional<std::string> windowTitle;
  std::optional<std::string> url;
  std::optional<std::string> domain;
  std::string text;
  std::optional<std::string> maskedKinds;
  SnapshotSource source = SnapshotSource::hook;
  bool truncated = false;
};
// Inserts a moment seen by an agent hook or a background read: no session, no duration,
// revision 1. Throws StoreError::invalidArgument for a source that is not evidence.
int64_t insertEvidenceSnapshot(TavrelStore& store, const EvidenceSnapshot& evidence);

// Records that a moment is still on screen and, when given, its new text. A given text
// replaces the masking marks (NULL when `maskedKinds` is none) and bumps the revision unless
// one is given. Throws invalidArgument for a hash or marks without text, and notFound
// ("snapshots", id) when no unedited moment has the id.
void extendSnapshot(TavrelStore& store, int64_t id, int64_t lastSeenAt,
                    const std::optional<std::string>& text = std::nullopt,
                    const std::optional<std::string>& textHash = std::nullopt,
                    std::optional<int64_t> revision = std::nullopt,
                    const std::optional<std::string>& maskedKinds = std::nullopt);

std::optional<SnapshotRecord> snapshot(TavrelStore& store, int64_t id);
// The moments of the ids, in the order of the ids (missing ones skipped, repeats repeated).
std::vector<SnapshotRecord> snapshots(TavrelStore& store, const std::vector<int64_t>& ids);
std::optional<SnapshotRecord> latestSnapshot(TavrelStore& store);
std::optional<SnapshotRecord> latestSnapshotInSession(TavrelStore& store, int64_t sessionID);
// Moments captured in [since, until], newest first (ties: larger id first), at most `limit`.
std::vector<SnapshotRecord> recentSnapshots(TavrelStore& store, int64_t since, int64_t until,
                                            int64_t limit, bool includeEvidence = false);
// A session's moments, oldest first.
std::vector<SnapshotRecord> snapshotsInSession(TavrelStore& store, int64_t sessionID);
int64_t snapshotCountInSession(TavrelStore& store, int64_t sessionID);

// ---- Sessions

int64_t openSession(TavrelStore& store, const SessionRecord& record);
// Sets the session's end; throws notFound ("sessions", id) when there is no such session.
void closeSession(TavrelStore& store, int64_t id, int64_t endedAt);
std::optional<SessionRecord> session(TavrelStore& store, int64_t id);
// The sessions of the ids in database order, read in chunks of 500 inside one read.
std::vector<SessionRecord> sessions(TavrelStore& store, const std::vector<int64_t>& ids);
// Open sessions, newest start first.
std::vector<SessionRecord> openSessions(TavrelStore& store);
// Sessions that started in [from, to], oldest first.
std::vector<SessionRecord> sessionsStartedBetween(TavrelStore& store, int64_t from, int64_t to);
// Sessions that touch [from, to], open ones included, oldest first.
std::vector<SessionRecord> sessionsOverlapping(TavrelStore& store, int64_t from, int64_t to);
// The sessions of sessionsOverlapping(from, to), in its order, each with the number of its
// moments, read in one statement.
std::vector<std::pair<SessionRecord, int64_t>> sessionsOverlappingWithCounts(TavrelStore& store,
                                                                             int64_t from,
                                                                             int64_t to);
// Sets the digest and its state; throws notFound ("sessions", id).
void setSessionDigest(TavrelStore& store, int64_t id, const std::optional<std::string>& json,
                      DigestState state);

// ---- The same steps inside a caller's transaction
//
// These run on a connection the caller already holds in a transaction (a body given to
// `store.dbQueue().write` or `read`), so that several steps commit or fail together; each
// behaves as its store form above.

int64_t insertSnapshot(platform::Database& db, const SnapshotRecord& record);
void extendSnapshot(platform::Database& db, int64_t id, int64_t lastSeenAt,
                    const std::optional<std::string>& text = std::nullopt,
                    const std::optional<std::string>& textHash = std::nullopt,
                    std::optional<int64_t> revision = std::nullopt,
                    const std::optional<std::string>& maskedKinds = std::nullopt);
std::optional<SnapshotRecord> latestSnapshotInSession(platform::Database& db, int64_t sessionID);
int64_t snapshotCountInSession(platform::Database& db, int64_t sessionID);
int64_t openSession(platform::Database& db, const SessionRecord& record);
void closeSession(platform::Database& db, int64_t id, int64_t endedAt);

}  // namespace tavrel::store
