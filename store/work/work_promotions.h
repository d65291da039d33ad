// Follow-up promotions: a follow-up that is the person's own commitment becomes a work item,
// unless the work list already holds the task it is. Before inserting, a promotion looks for
// that task in this order:
//
// 1. its key: an item with the same key takes the refresh (the upsert of work_items.h), or,
//    when that item was merged away, the item it was merged into absorbs the promise;
// 2. an alias: an item holding the key as an extra key ("work_item_keys") absorbs it;
// 3. work identity (store/records/work_identity.h): an open promise item with the same words
//    from the same party ("same_words"), else the item of the same counterpart within three
//    days whose title scores best ("same_task"), absorbs it and keeps the key as an alias.
//
// Absorbing gives the task the promise's missing due time and the page where it was promised;
// a closed task absorbs nothing and is never reopened, and a promise without a follow-up id
// writes nothing. Only when nothing matches is a new queued item inserted.
//
// The steps taking `platform::Database&` run inside a write the caller holds (the merges and
// the swept-task write use them); the operations taking `TavrelStore&` are one transaction.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/database.h"
#include "store/merges/promise_rows.h"
#include "store/records/work_identity.h"
#include "store/records/work_records.h"
#include "store/stored_enums.h"
#include "store/tavrel_store.h"
#include "store/work/work_items.h"

namespace tavrel::store {

// A work item found for a promise: its id and state (queued for an unknown state text), and
// for identity matches the rule that matched.
struct WorkMatch {
  int64_t id = 0;
  WorkState state = WorkState::queued;
  std::string rule{};
  bool operator==(const WorkMatch&) const = default;
};

// ---- Public operations ---------------------------------------------------------------------

// Promotes each record in order, in one write: a confirmed follow-up of the record's key
// lends its text and due time first; the resulting item then points at the follow-up when it
// named none of its key. One WorkUpsert per record; any error rolls the batch back.
std::vector<WorkUpsert> promoteFollowups(TavrelStore& store,
                                         const std::vector<WorkItemRecord>& records);
// The item promoted from the follow-up (source "followup", its id, key of its text key).
std::optional<int64_t> workItemIDForFollowup(TavrelStore& store, int64_t followupID);
// Deletes the untouched promotions (queued, never started, ranked, snoozed, retitled or
// touched) of the given keys, 400 keys a statement, and then, in every call, those whose own
// follow-up was dismissed by the judge or by a rule other than retracted, superseded,
// fulfilled and answered. Returns the items deleted.
int64_t retractUntouchedPromotions(TavrelStore& store, const std::vector<std::string>& keys);

// ---- Steps inside the caller's write -------------------------------------------------------

WorkUpsert promoteWithIdentity(platform::Database& db, const WorkItemRecord& record);
// The same task under work identity: same words first, then same task; none for keys
// identity does not read.
std::optional<WorkMatch> identify(platform::Database& db, const WorkItemRecord& record);
std::optional<WorkMatch> sameWordsTask(platform::Database& db, const WorkItemRecord& record);
// The app of the moment of the record's own follow-up.
std::optional<std::string> promiseApp(platform::Database& db, const WorkItemRecord& record);
// The end of an archived item's merge pointers (at most four hops, stopping at a loop back to
// the start); none when the item was not merged or its target is gone.
std::optional<WorkMatch> mergedTarget(platform::Database& db, int64_t id);
// Keeps the record's key pointing at item `to` as an extra key (source "followup"), unless
// some item or extra key already has it.
void attachPromiseAlias(platform::Database& db, const WorkItemRecord& record, int64_t to,
                        int64_t snapshotID, const std::string& rule);
// The item holding `key` as an extra key.
std::optional<WorkMatch> aliasedTask(platform::Database& db, const std::string& key);

// ---- Merged items (the merge itself: store/merges/work_merge.h) ----------------------------

// The items merged into `into` (archived, pointing at it), by id.
std::vector<WorkItemRecord> workItemsMerged(TavrelStore& store, int64_t into);
// Where a merged item went: the end of its merge pointers (at most four hops); none for an
// item that was not merged or whose survivor is gone.
std::optional<int64_t> workItemMergedInto(TavrelStore& store, int64_t id);

}  // namespace tavrel::store
