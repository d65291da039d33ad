// The model-free sweep that keeps stored follow-ups current. At the start of every plan it
// re-reads the newest open (and possibly done) follow-ups, dismisses those the admission
// rules now refuse (as "rule:<refusal>"), those the person typed over in a document editor
// ("rule:typed_over") and those a later screen settled within a day ("rule:<reason>#<id>",
// filing the completion evidence on the follow-up's own open work item); then it removes
// promoted work items nobody touched whose follow-up has gone, and refreshes the titles of
// untouched items promoted from chat rows.
//
//   auto outcome = FollowupSweep::run(store, nowMs, 2000);
//   outcome.dismissed;   // {"list_row": 3, "fulfilled": 1, "typed_over": 2}
//
// One store read per kind of input (rows, their snapshots, their sessions, the tasks, one
// window of later screens); each write is the store's own transaction, whose conditions
// (still open, not confirmed, no dismiss reason yet; an untouched item, an unchanged title)
// make a verdict drawn from stale rows a no-op. A second run over the same data changes
// nothing. Store errors propagate.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "memory/followups/followup_admission.h"
#include "store/memory/followup_sweep.h"
#include "store/records/snapshot_records.h"

namespace tavrel::store {
class TavrelStore;
}

namespace tavrel::memory::FollowupSweep {

struct Outcome {
  int64_t read = 0;
  // Follow-ups dismissed, by reason (a resolution's reason without its "#<snapshot id>").
  std::map<std::string, int64_t> dismissed;
  int64_t kept = 0;
  int64_t retracted = 0;
  int64_t retitled = 0;

  int64_t dismissedTotal() const;
  bool operator==(const Outcome&) const = default;
};

// Later screens within this long after a follow-up's own screen may settle it (24 hours).
inline constexpr int64_t kResolutionWindowMs = 86'400'000;
// The most later screens read per run.
inline constexpr int64_t kLaterScreenLimit = 5000;
// The most promoted items retitled per run.
inline constexpr int64_t kRetitleLimit = 2000;

Outcome run(store::TavrelStore& store, int64_t now, int64_t limit);

// The rule verdict on one stored row: none for a row already dismissed once, a confirmed
// row, a row whose snapshot is gone or came from a call; else the admission's refusal.
std::optional<FollowupAdmission::Refusal> refusal(
    const store::FollowupSweepRow& row, const std::optional<store::SnapshotRecord>& snapshot,
    store::SessionKind sessionKind);
// The ids of document-editor rows the person typed over: a shorter version of a longer row
// of the same app, or an older version a few edits away from another.
std::set<int64_t> typedOverRows(const std::vector<store::FollowupSweepRow>& rows,
                                const std::map<int64_t, store::SnapshotRecord>& snapshots);
// Levenshtein distance over characters, stopping with a value above `limit` as soon as a
// whole row of the table exceeds it.
size_t editDistance(const std::vector<std::string>& a, const std::vector<std::string>& b,
                    size_t limit);
// Renames untouched items promoted from chat-row follow-ups to the follow-up's title.
int64_t retitle(store::TavrelStore& store);

}  // namespace tavrel::memory::FollowupSweep
