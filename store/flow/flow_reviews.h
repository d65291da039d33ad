// Session and day reviews ("flow_reviews") and tips ("tips").
//
// A session's review, its tip and its "flow_session_ended" event are written together
// exactly once, by whichever builder gets there first: the unique index on the session
// decides, and only the writer that inserted the review writes the tip and the event. A
// review without a session is refused before anything is written, and only a conflict on
// the session counts as "already written" (any other constraint failure is an error). A day
// review is an upsert that overwrites the day's row in place.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/records/flow_records.h"
#include "store/tavrel_store.h"

namespace tavrel::store {

// Everything a session review writes at once.
struct FlowReviewWrite {
  FlowReviewRecord review{};
  std::optional<TipRecord> tip{};
  FlowEventRecord event{};
};

struct FlowReviewOnceResult {
  bool written = false;
  std::optional<int64_t> tipID{};
  bool operator==(const FlowReviewOnceResult&) const = default;
};

// Writes the review (its id, day and tip id ignored), then the tip linked to it, then the
// event, in one write; {false, none} and nothing written when the session has a review.
// invalidArgument("insertFlowReviewOnce: the review has no session id") without a session.
FlowReviewOnceResult insertFlowReviewOnce(TavrelStore& store, const FlowReviewWrite& write);
// Inserts the review, or overwrites (all but the primary key) the row it collides with by
// id, day or session. Returns the record's own id, or 0 when it carries none.
int64_t upsertFlowReview(TavrelStore& store, const FlowReviewRecord& review);
std::optional<FlowReviewRecord> flowReviewForSession(TavrelStore& store, int64_t sessionID);
std::optional<FlowReviewRecord> flowReviewForDay(TavrelStore& store, const std::string& day);
// Newest built first.
std::vector<FlowReviewRecord> flowReviews(TavrelStore& store, int64_t limit);

int64_t insertTip(TavrelStore& store, const TipRecord& tip);
std::optional<TipRecord> tip(TavrelStore& store, int64_t id);
// Shown tips first (latest shown first), then never shown ones (newest first).
std::vector<TipRecord> tips(TavrelStore& store, const std::optional<std::string>& kind,
                            int64_t limit);
void markTipShown(TavrelStore& store, int64_t id, int64_t at);
// Overwrites all three: a later action without a suppression clears an earlier one.
void recordTipAction(TavrelStore& store, int64_t id, const std::string& action, int64_t at,
                     std::optional<int64_t> suppressedUntil);

// Day reviews first, then session reviews by session id.
std::vector<FlowReviewRecord> exportFlowReviews(TavrelStore& store);
std::vector<TipRecord> exportTips(TavrelStore& store);

}  // namespace tavrel::store
