// Writes reviews: a flow session's, once, when it is stopped (with at most one tip and a
// "flow_session_ended" event, all in one write), and a past day's. A later build of the same
// session or day returns the stored review; when two builds of one session race, one writes
// and the other returns what it wrote.
//
//   FlowReviewBuilder builder(store, "Europe/Berlin");
//   builder.build(sessionID, now);   // none for an unknown session
//   builder.buildDay(day, now);      // none until the day is over
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "flow/drift/review_values.h"
#include "flow/review/days.h"
#include "flow/session/events.h"
#include "store/records/flow_records.h"
#include "store/tavrel_store.h"

namespace tavrel::flow {

struct FlowReviewResult {
  std::optional<int64_t> sessionID{};
  // "YYYY-MM-DD" of a day review.
  std::optional<std::string> day{};
  FlowReviewNumbers numbers{};
  // The tip this build chose; none for a day and for a stored review.
  std::optional<Tip> tip{};
  std::optional<int64_t> tipID{};
  // Read from the store rather than built now.
  bool alreadyBuilt = false;
  bool operator==(const FlowReviewResult&) const = default;
};

// A stored review as a result; numbers that do not read are all zero.
FlowReviewResult reviewResult(const store::FlowReviewRecord& record);
// "[1,2,3]".
std::string sourceIDsText(const std::vector<int64_t>& ids);

class FlowReviewBuilder {
 public:
  // `zoneID`: the zone tip texts give clock times in (empty: the host's).
  FlowReviewBuilder(store::TavrelStore& store, std::string zoneID)
      : store_(&store), zoneID_(std::move(zoneID)) {}

  std::optional<FlowReviewResult> build(int64_t sessionID, int64_t now) const;
  std::optional<FlowReviewResult> buildDay(const FlowDay& day, int64_t now) const;

  static FlowEvent sessionEndedEvent(const FlowReviewNumbers& numbers, FlowEndReason reason,
                                     int64_t at);

 private:
  store::TavrelStore* store_;
  std::string zoneID_;
};

}  // namespace tavrel::flow
