// Follow-ups: open loops seen on screen (commitments, to-dos, blockers, questions) in
// "followups", admitted without duplicates, paged, counted, folded and settled; and the
// refusal list ("followup_refusals") that keeps the ones the person deleted from coming back.
//
// The open set is the rows whose status is open or possibly_done: only they absorb
// duplicates. A confirmed row (provenance "confirmed", one the person made their own) is
// never folded, replaced or dismissed by rule, and sticking never overwrites its owner,
// counterpart or due fields. Duplicates are found by the text key (FactKey).
//
// Sticking a record, inside one write:
//   1. key = the record's text_key, or FactKey::make(text) when that is empty;
//   2. refused when the key or FactKey::make(text) is on the refusal list: nothing written;
//   3. with a key, the survivor is the open-set row with that key: confirmed first, then the
//      oldest, then the lowest id; it gains a sighting (seen_count + 1, times, and the fields
//      it lacks, see stickFollowup);
//   4. otherwise the record is inserted under the key.
//
// Every operation is one read or one write transaction; the operations that take a
// `platform::Database&` run inside a write the caller already holds (the work list and the
// automations call them inside their own writes).
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "store/records/chronicle_records.h"
#include "store/records/memory_records.h"
#include "store/tavrel_store.h"

namespace tavrel::store {

// A follow-up as listed, with the session of the snapshot it was found in. Unreadable
// columns read leniently: an unknown kind as todo, an unknown status as open, an unknown or
// NULL provenance as inferred, a NULL text key as empty, a NULL seen count as 1.
struct FollowupRow {
  int64_t id = 0;
  FollowupKind kind = FollowupKind::todo;
  std::string text{};
  std::optional<std::string> owner{};
  std::optional<int64_t> counterpartEntityID{};
  std::optional<std::string> dueHint{};
  FollowupStatus status = FollowupStatus::open;
  int64_t snapshotID = 0;
  // Absent when the snapshot row is missing.
  std::optional<int64_t> sessionID{};
  int64_t createdAt = 0;
  int64_t updatedAt = 0;
  std::string textKey{};
  int64_t seenCount = 1;
  std::optional<int64_t> factID{};
  std::optional<int64_t> dueAt{};
  std::optional<std::string> duePrecision{};
  Provenance provenance = Provenance::inferred;
  bool operator==(const FollowupRow&) const = default;
};

// What sticking did: the row the record was inserted as or folded into (0 when refused).
struct FollowupStick {
  int64_t id = 0;
  bool inserted = false;
  bool refused = false;
  bool operator==(const FollowupStick&) const = default;
};

// A page cursor: the createdAt and id of the last row of the previous page (exclusive).
struct FollowupCursor {
  int64_t createdAt = 0;
  int64_t id = 0;
};

// At most `limit` follow-ups (of one status, when given), newest first (equal times by the
// higher id), strictly older than the cursor. A negative limit means no limit.
std::vector<FollowupRow> followups(TavrelStore& store, std::optional<FollowupStatus> status,
                                   int64_t limit,
                                   std::optional<FollowupCursor> before = std::nullopt);
int64_t followupCount(TavrelStore& store, FollowupStatus status);

// Sticks one record (see the top of this file). On a survivor, one update sets:
//   seen_count + 1; last_seen_at and updated_at = the record's updatedAt;
//   fact_id = the record's when the stored one is NULL or names no fact (and the record has
//     one);
//   owner = the record's (even none) when the row is unconfirmed and its owner is NULL or
//     "unknown";
//   counterpart, due hint, due time and precision = the record's where the stored value is
//     NULL, unless the row is confirmed.
FollowupStick stickFollowup(TavrelStore& store, const FollowupRecord& record);
FollowupStick stickFollowup(platform::Database& db, const FollowupRecord& record);

// Deletes the session's open, unconfirmed follow-ups and sticks the records in order, in one
// write. Returns each record's stick id (0 where refused).
std::vector<int64_t> replaceOpenFollowups(TavrelStore& store, int64_t sessionID,
                                          const std::vector<FollowupRecord>& records);

// Dismisses the duplicate `id` ("duplicate") and adds its seen count to the survivor `into`,
// in one write. Nothing changes when id == into, when the duplicate is confirmed or missing,
// or when the survivor does not exist (the duplicate stays as it was, its count kept).
void foldFollowup(TavrelStore& store, int64_t id, int64_t into, int64_t now);

// Sets the owner; a missing row is no error.
void setFollowupOwner(TavrelStore& store, int64_t id, const std::string& owner,
                      int64_t updatedAt);
// Sets the status; with dismissed also writes `reason` (none clears it), any other status
// keeps the stored reason. Throws StoreError::notFound("followups", id).
void setFollowupStatus(TavrelStore& store, int64_t id, FollowupStatus status, int64_t updatedAt,
                       const std::optional<std::string>& reason = std::nullopt);

// Whether any of the keys (empty ones dropped) is on the refusal list, inside the caller's
// access.
bool isFollowupRefused(platform::Database& db, const std::vector<std::string>& keys);
// The keys (empty ones dropped) that are refused; no database access when none is left.
std::set<std::string> refusedFollowupKeys(TavrelStore& store,
                                          const std::vector<std::string>& keys);
// Every refusal, oldest first (equal times by key).
std::vector<FollowupRefusalRecord> exportFollowupRefusals(TavrelStore& store);

}  // namespace tavrel::store
