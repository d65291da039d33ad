// The flow reducer: where an observation changes the lanes of a session.
//
// `FlowReducer::apply(session, observation)` takes the open session and one proposed field
// change and returns the next session with the effects the caller must carry out: record the
// observation, raise a lane, update the waiting pill, build an intent check, offer a
// follow-up. An observation that cannot be applied is not an error: the session comes back
// unchanged with exactly one effect, `refuse`.
//
// A step:
//   1. Gates, the first that fails refuses: the session has ended (`sessionClosed`); `to` is
//      not a word of the field's enumeration (`unreadableValue`); the lane cannot be found
//      or made (`noLane`, `tooManyLanes`); it is closed (`laneClosed`); the observation's
//      turn is not the lane's (`staleTurn`); the lane has applied its provider event key
//      already (`duplicateEvent`). A refused step opens, claims and evicts nothing.
//   2. Locating the lane: by id; else the open lane of the observation's provider session;
//      else, from the observation's lane proposal, a hook claims the one unconfirmed agent
//      lane proposed for the same app and folder, or a new lane opens. A full session (20
//      open lanes) refuses a new lane, except that a hook evicts its oldest unconfirmed
//      proposed agent lane to make room.
//   3. The change: nothing when the value is already the lane's (two minutes of unbroken
//      front focus still mark the lane sustained); only the record when a detector speaks
//      about the run or pending state of a lane an agent's hooks drive (a TurnEnding
//      observation may still narrow "turn_ended" to a question on the same turn); otherwise
//      the field's rule, then the turn bump.
//
// The reducer is a pure function of its arguments: no I/O, no clock (times come from the
// observation), no locks. The session store runs it inside one write of the app database.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "flow/session/events.h"
#include "flow/session/lanes.h"
#include "flow/session/observations.h"
#include "platform/enum_texts.h"

namespace tavrel::flow {

// Why the reducer refused an observation.
enum class FlowRefusal {
  sessionClosed,
  laneClosed,
  noLane,
  tooManyLanes,
  duplicateEvent,
  staleTurn,
  unreadableValue
};
TAVREL_ENUM_TEXTS(FlowRefusal, "session_closed", "lane_closed", "no_lane", "too_many_lanes",
                  "duplicate_event", "stale_turn", "unreadable_value");

// What the waiting pill shows: the number of lanes waiting for the user, or that the session
// is done (held for `FlowLimits::sessionDoneHoldMs`).
struct FlowPillState {
  enum class Kind { waiting, sessionDone };
  Kind kind = Kind::waiting;
  int64_t count = 0;

  static FlowPillState waiting(int64_t count) { return {Kind::waiting, count}; }
  static FlowPillState sessionDone() { return {Kind::sessionDone, 0}; }
  bool operator==(const FlowPillState&) const = default;
};

// Something to persist: an applied observation, or a feedback event.
using FlowRecord = std::variant<FlowObservation, FlowEvent>;

struct FlowEffect {
  enum class Kind { raise, showPill, record, buildIntentCheck, offerFollowUp, refuse };
  Kind kind = Kind::refuse;
  // raise, buildIntentCheck.
  int64_t laneID = 0;
  // buildIntentCheck.
  int64_t turn = 0;
  // showPill.
  FlowPillState pill{};
  // record.
  std::optional<FlowRecord> record{};
  // offerFollowUp.
  std::string text{};
  // refuse.
  FlowRefusal refusal = FlowRefusal::noLane;

  static FlowEffect raise(int64_t laneID);
  static FlowEffect showPill(FlowPillState pill);
  static FlowEffect recordObservation(FlowObservation observation);
  static FlowEffect recordEvent(FlowEvent event);
  static FlowEffect buildIntentCheck(int64_t laneID, int64_t turn);
  static FlowEffect offerFollowUp(std::string text);
  static FlowEffect refuse(FlowRefusal refusal);

  bool operator==(const FlowEffect&) const = default;
};

// The outcome of one step.
struct FlowStep {
  FlowSession session;
  std::vector<FlowEffect> effects;
};

namespace TurnEnding {

// Whether a TurnEnding observation only sharpens what the lane's hooks said: the source is
// the detector "TurnEnding", the field is pending, the lane's pending is "turn_ended", the
// observation carries the lane's turn, and `to` is "needs_input" or "needs_permission".
bool narrowsTheHook(const FlowObservation& observation, const FlowLane& lane);

}  // namespace TurnEnding

namespace FlowReducer {

// The evidence of the record that closes a lane evicted for a hook.
inline constexpr std::string_view kEvictionEvidence = "evicted: a hook needed the lane";

// One step (above). Never refuses by throwing: refusals are the `refuse` effect. The one
// exception is a database whose lane ids are used up: opening a lane when the session's
// next id is the largest 64-bit integer throws StoreError::invalidArgument.
FlowStep apply(FlowSession session, const FlowObservation& observation);

}  // namespace FlowReducer

}  // namespace tavrel::flow
