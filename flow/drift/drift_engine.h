// The drift engine: when the user has left the session's lanes for a distracting app or
// site, when to show the drift pill that asks what to do about it, and what follows from the
// answer or from the pill being ignored.
//
// A pure state machine. Each operation takes the `DriftState` its owner keeps and the inputs
// of one moment (`now`, milliseconds since 1970) and returns the next state and the ordered
// `DriftDecision`s the owner carries out in list order (record an event, park an item, write
// a rule, show or hide the pill, raise a lane). The owner calls `observe` whenever it reads
// the front window, `tick` on a timer, `choose` with the user's answer and `back` when the
// user says they are back at work; it must feed each call the state the previous one
// returned.
//
// A window covered by drift rules becomes a candidate; seen for a minute (a little longer
// while the chat-about-lane sensor is still deciding) it becomes an alert, unless alerts are
// paused, six were raised in the last hour or the attention budget says no. An alert the
// user ignores suppresses its key for ten minutes, and three ignored in a row pause alerts
// for an hour. A key chosen twice is learned as a rule; "not a distraction" writes an
// exception beside a built-in or user rule and forgets a learned one. "Done working" stops
// candidates until 16 hours pass or five minutes of continuous lane work are seen.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "flow/drift/drift_match.h"
#include "flow/drift/drift_values.h"
#include "flow/session/events.h"
#include "flow/session/lanes.h"
#include "store/stored_enums.h"
#include "store/work/attention_budget.h"

namespace tavrel::flow {

namespace DriftEngine {

// The span of `DriftState::shownAt`.
inline constexpr int64_t hourMs = 3600000;
// A longer pause between two sightings restarts a candidate or a back-at-work run.
inline constexpr int64_t sightingGapMs = 60000;

// A window reading's nomination: what is on screen, and the lane the user meant to be on.
struct SemanticDiversion {
  std::string surfaceKey{};
  int64_t intendedLaneID = 0;
};

struct Step {
  DriftState state{};
  std::vector<DriftDecision> decisions{};
};

struct Observation {
  DriftState state{};
  std::vector<DriftDecision> decisions{};
  // The sensor's verdict decided this observation.
  bool sensorConsumed = false;
};

using BudgetCheck = std::function<std::optional<store::AttentionBudget::Refusal>()>;

// The front window was read. `lanes` are the open session's lanes, `rules` every drift rule,
// `sensor` the latest verdict about this window.
Observation observe(DriftState state, const std::optional<DriftForeground>& foreground,
                    const std::vector<FlowLane>& lanes, const std::vector<DriftRule>& rules,
                    const std::optional<DriftSensorVerdict>& sensor,
                    const std::optional<SemanticDiversion>& semanticDiversion, int64_t now);
// Ripens a candidate into an alert and times phases out. `budget` is asked at most once,
// only when an alert would be raised; none means the pill may be shown.
Step tick(DriftState state, bool sensorInFlight, const BudgetCheck& budget, int64_t now);
// The user's answer to the pill.
Step choose(DriftState state, DriftChoice choice, int64_t now);
// The user is back at work from a counting or back pill.
Step back(DriftState state, int64_t now);
// Counts a choice on `key`; the second one writes a learned rule unless the key is a
// surface or one of `rules` is already learned.
std::vector<DriftDecision> learn(DriftState& state, const DriftKey& key,
                                 const std::vector<DriftRule>& rules);
// How the attention record of an alert that ended so is closed; none keeps it open.
std::optional<store::AttentionOutcome> attentionOutcome(const DriftEnding& ending);
// Closes the alert's attention record for `ending` (clearing `attentionID`), when it has one
// and the ending closes it.
std::vector<DriftDecision> settle(DriftAlert& alert, const DriftEnding& ending);
// The pill's text for a key seen in `foreground`.
std::string label(const DriftKey& key, const DriftForeground& foreground);
// The event recorded when a pill is raised on `rule` (a built-in one when none).
FlowEvent shownEvent(const std::optional<DriftRule>& rule, int64_t at);
// Whether the parked list is shown: only with nothing waiting.
bool parkedVisible(int64_t waiting);

}  // namespace DriftEngine

}  // namespace tavrel::flow
