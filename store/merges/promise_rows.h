// The rows of the work list that the read-twice merge shares with the promotions: the open
// promise items, each with where and from whom it was read, and the context row that gives an
// item the page where a promise was made.
//
// Attaching context is idempotent per pair (item, snapshot): attaching a moment again moves
// its `added_at`, never lowers its confidence, and rewrites its reason (`why`, `rule`) only
// when the row is unpinned and the new finder is strictly more confident; the first attach
// fixes the row's `kind` (store/work/work_context.h lists and trims these rows).
//
// Every function here runs inside a write the caller holds and throws the database's errors.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/database.h"
#include "store/records/work_identity.h"
#include "store/records/work_records.h"
#include "store/stored_enums.h"

namespace tavrel::store {

// One open promise item (open, key "followup:…") with where and from whom it was read.
struct PromiseRow {
  int64_t id = 0;
  std::string title;
  // Queued when the stored text is not a state.
  WorkState state = WorkState::queued;
  int64_t touchedAt = 0;
  int64_t createdAt = 0;
  WorkIdentity::Reading reading;
  bool operator==(const PromiseRow&) const = default;
};

// The state a stored text names; queued for a text that is not a state.
WorkState workStateOrQueued(const std::string& text);

// Open promise items by id, without the item of key `excluding`.
std::vector<PromiseRow> openPromiseRows(platform::Database& db,
                                        const std::optional<std::string>& excluding);

// Attaches (or refreshes) the record's pair; its `id` is ignored. Returns the row's id.
int64_t attachWorkContext(platform::Database& db, const WorkContextRecord& record);

// Attaches the page where the task was promised: kind "page", why "You promised this here.",
// rule "promise", confidence 1, unpinned, added at `at`.
void carryPromiseSource(platform::Database& db, int64_t workItemID, int64_t snapshotID, int64_t at);

}  // namespace tavrel::store
