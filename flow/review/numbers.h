// The recap numbers of a session or a day, computed from its review input: what became of
// the lanes, where the front time went (lane, drift, other; by hand and in projects), how
// quickly the user attended to and decided on agents' finished turns and moved on to the
// next lane, and how drift alerts and the parked queue were used. Also the ids of the
// snapshots the turn pairs and focus episodes rest on.
//
// Medians of an even count are the two middle values' sum halved, truncated toward zero
// (3 and 4 give 3). Pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "flow/drift/review_values.h"
#include "flow/review/review_input.h"

namespace tavrel::flow::FlowReview {

struct Computed {
  FlowReviewNumbers numbers{};
  // Distinct, ascending.
  std::vector<int64_t> sourceIDs{};
};

Computed compute(const FlowReviewInput& input);
std::optional<int64_t> median(std::vector<int64_t> values);
// From each decision point (a decided turn, or the last departure from a lane without one)
// to the next sustained focus on another lane.
std::vector<int64_t> timeToNextStepGaps(const std::vector<FlowTurnPair>& pairs,
                                        const std::vector<FlowFocusEpisode>& episodes);
// The lanes by ordinal, then id.
std::vector<FlowLane> sortedLanes(std::vector<FlowLane> lanes);

}  // namespace tavrel::flow::FlowReview
