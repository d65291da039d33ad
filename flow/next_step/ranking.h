// Lane ranking: the open lanes of a flow session in one numbered order, each with the one
// reason that placed it there. Rank 1 is the lane the user should turn to next. The order
// comes from the lanes' states, kinds and creation order and from the work reading's hints
// alone: no store, no clock, no model. The status and pull tools, the context pack and its
// "Waiting on you" lines, the task list, the day picture and the trace page all rank with it.
//
//   FlowRankingContext context{.now = now, .fillingWait = FlowRanking::isFillingWait(launch, now)};
//   for (const FlowRankedLane& r : FlowRanking::rank(session.lanes, context)) ...
//
// Pure functions on values, safe on any thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "flow/session/lanes.h"
#include "flow/work_reading/understanding_values.h"
#include "platform/enum_texts.h"

namespace tavrel::flow {

// Why a lane ranks where it does; the stored word is what tools, pages and JSON carry.
enum class FlowRankReason {
  deadline,       // due or soon, or a work hint of tier deadline
  blocked,        // an agent asks for input or permission, or a hint of tier blocking
  waiting,        // a turn ended or a review was requested, or a hint of tier needsAction
  previousFront,  // the lane that was in front before
  fillTheWait,    // a conversation or review lane while an agent was just launched
  untouched,      // nothing asks for it; also a lane the hint defers or leaves to others
  unconfirmed,    // an agent lane no hook has confirmed yet
};
TAVREL_ENUM_TEXTS(FlowRankReason, "deadline", "blocked", "waiting", "previous_front",
                  "fill_the_wait", "untouched", "unconfirmed");

struct FlowRankingContext {
  // The moment of ranking; the ranking itself does not read it.
  int64_t now = 0;
  // The lane that held the front before the current question.
  std::optional<int64_t> previousFrontLaneID{};
  // The user has just launched an agent and waits for it (`FlowRanking::isFillingWait`).
  bool fillingWait = false;
  // The work reading's hint per lane id; only the tier is read.
  std::map<int64_t, WorkUnderstanding::RankHint> work{};
  bool operator==(const FlowRankingContext&) const = default;
};

struct FlowRankedLane {
  // 1-based position.
  int64_t rank = 0;
  FlowLane lane{};
  FlowRankReason reason = FlowRankReason::untouched;
  bool operator==(const FlowRankedLane&) const = default;
};

namespace FlowRanking {

// How long after an agent's launch the user counts as waiting for it.
inline constexpr int64_t fillingWaitMs = 60000;

// The open lanes of `lanes` (any order), best first, ranked 1, 2, 3 … without gaps. Ties go
// to the longest wait (both `waiting`), then the smaller ordinal, then the smaller id, so
// the order does not depend on the input's.
std::vector<FlowRankedLane> rank(const std::vector<FlowLane>& lanes,
                                 const FlowRankingContext& context);
// The first rule that holds: a deferring hint; due or soon; an agent asking for input or
// permission; the hint's tier; a turn ended or review requested; previous front; filling
// the wait; an unconfirmed agent; otherwise untouched.
FlowRankReason reason(const FlowLane& lane, const FlowRankingContext& context);
// Smaller sorts first: 0 deadline, 2 blocked, 3 waiting, 4 previous front, 5 and 6 review
// and conversation lanes filling the wait, 7 untouched (9 for a work lane while filling the
// wait), 10 unconfirmed; hints of tier unknown, waiting and deferred give 11, 12 and 13.
int tier(FlowRankReason reason, const FlowLane& lane, const FlowRankingContext& context);
// True when a launch is known and at most 60 s before `now` (a launch after `now` counts).
bool isFillingWait(std::optional<int64_t> lastLaunchAt, int64_t now);

}  // namespace FlowRanking

}  // namespace tavrel::flow
