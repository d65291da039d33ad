// Deleting chosen moments by id, and replacing the text of one moment.
//
// Both make everything derived from the old text forget it, in the same write transaction as
// the change itself: session digests and chronicle summaries go stale, entity pages lose
// their citations of the moment, identity facts resting on emptied sessions are weakened,
// flow rows citing it go stale, facts left without evidence go stale, the time ledger loses
// matching titles and URLs, and the rebuild and vacuum jobs are queued (the cleanup steps of
// store/cascades/forgetting.h and store/memory/chronicle.h, in the order given below). A failure
// anywhere rolls the whole change back: nothing is half-forgotten.
//
// An edit is a deletion of the old row plus the insertion of a new row with a new id and the
// next revision, so everything derived is rebuilt from the edited text; only follow-ups the
// person confirmed move to the new row.
//
// The old text leaves the disk as a forgotten moment's does: secure deletes in the full-text
// indexes, then a truncating checkpoint after the commit, whose outcome comes back with the
// result (store/secure_forgetting.h).
//
//   int64_t n = deleteSnapshots(store, std::vector<int64_t>{12, 13}).deleted;
//   auto now = editSnapshot(store, 14, "corrected text", "Inbox", std::nullopt, editedAt).moment;
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/cascades/forgetting.h"
#include "store/records/snapshot_records.h"
#include "store/secure_forgetting.h"
#include "store/tavrel_store.h"

namespace tavrel::store {

// Deletes the moments with these ids and cleans up after them; returns how many moments went
// (ids without a row and flow evidence copies removed on the way are not counted). The ids
// are bound 400 per statement, so a list of any length is accepted, all in one transaction.
// An empty list returns 0 without touching the database. Facts without evidence are marked
// stale whenever the list is not empty; the cleanup jobs are queued only when a moment went.
ForgottenMoments deleteSnapshots(TavrelStore& store, const std::vector<int64_t>& ids);

// What an edit did: the moment as it now stands, and whether the compaction after it
// finished (no compaction runs when nothing was written).
struct EditedMoment : CompactionOutcome {
  std::optional<SnapshotRecord> moment;
};

// Replaces the moment's text (stored as given) and window title (an empty title is none).
// `maskedKinds` (column form) names masking kinds to add to the moment's own. Returns the
// moment as it now stands, with a new id and the next revision; the stored moment unchanged
// when text and title are the same (nothing written); none when no moment has the id.
// The focused value and the selection are kept only while the new text still contains them.
// Throws StoreError::invalidArgument("editSnapshot: empty text — delete the moment
// instead") for a text of blanks and line breaks, before touching the database.
EditedMoment editSnapshot(TavrelStore& store, int64_t id, const std::string& text,
                          const std::optional<std::string>& windowTitle,
                          const std::optional<std::string>& maskedKinds, int64_t editedAt);

}  // namespace tavrel::store
