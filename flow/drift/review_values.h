// The values of a session's (or a day's) review, its tip and the parked distractions.
//
// When a flow session ends, and once for a whole day, the review records a fixed set of
// counts and durations (`FlowReviewNumbers`, the `numbers_json` of a `flow_reviews` row) and
// at most one `Tip` about a habit worth changing (a `tips` row). During a session the
// distractions the user chose to deal with later are parked (`FlowQueueItem`, a
// `flow_queue` row) until they are opened, dropped, delegated or expire.
//
// `numbers_json` is compact JSON with sorted snake-case keys; the three medians and the end
// reason are left out when absent, every other key is always written:
//
//   FlowReviewNumbers n;   n.laneMs = 60000;
//   n.encoded();   // {"alerts_paused":false,...,"lane_ms":60000,...}  (25 keys)
//   FlowReviewNumbers::decode(n.encoded()) == n;   // true
//
// `decode` also reads the same numbers under their camel-case field names ("laneMs",
// "timeToNextStepMedianMs"), a form some stored reviews hold. Everything here is a plain
// value; every function is pure.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "flow/session/lanes.h"
#include "platform/enum_texts.h"

namespace tavrel::flow {

struct FlowReviewNumbers {
  // Lanes the review covers; closed as "user_done"; closed as "user_dropped"; still open or
  // closed only because the session ended.
  int64_t lanesPlanned = 0;
  int64_t lanesDone = 0;
  int64_t lanesDropped = 0;
  int64_t lanesStillRunning = 0;
  // Front time inside the review window: on a lane, matching a drift rule, the rest; and
  // the parts of the lane time spent by hand and in lanes of a project.
  int64_t laneMs = 0;
  int64_t driftMs = 0;
  int64_t otherMs = 0;
  int64_t byHandMs = 0;
  int64_t projectMs = 0;
  // From a finished turn to the user's next focus on another lane.
  std::optional<int64_t> timeToNextStepMedianMs{};
  int64_t timeToNextStepPairs = 0;
  int64_t lanesWithoutFocus = 0;
  // Over turns of agent lanes: from the turn's end to the user's decision, and to the
  // user's first attention.
  std::optional<int64_t> decisionLatencyMedianMs{};
  int64_t decisionLatencyPairs = 0;
  std::optional<int64_t> attentionLatencyMedianMs{};
  int64_t attentionLatencyPairs = 0;
  // Still-running lanes whose pending state is not none.
  int64_t openDecisions = 0;
  // Parked items: unresolved, opened, dropped, expired, delegated.
  int64_t queueParked = 0;
  int64_t queueOpened = 0;
  int64_t queueDropped = 0;
  int64_t queueExpired = 0;
  int64_t queueDelegated = 0;
  // drift_alert_shown events, and drift_choice events by their "choice" label.
  int64_t alertsShown = 0;
  int64_t choicesDoNow = 0;
  int64_t choicesQueue = 0;
  int64_t choicesNotDistraction = 0;
  int64_t choicesIgnored = 0;
  // The session's alerts were paused; false for a day review.
  bool alertsPaused = false;
  // Absent for a day review or an open session.
  std::optional<FlowEndReason> endReason{};

  bool operator==(const FlowReviewNumbers&) const = default;

  // projectMs / laneMs, when laneMs is above 0.
  std::optional<double> projectShare() const;
  // The session ended on its own: idle or lock.
  bool closedAutomatically() const;

  // The `numbers_json` text; "{}" if it cannot be written.
  std::string encoded() const;
  // The numbers of a stored text, or none: not a JSON object, a missing required key, a
  // value of the wrong type or an unknown end reason. "queue_delegated", the medians and
  // "end_reason" may be missing or null. Keys it does not know are ignored.
  static std::optional<FlowReviewNumbers> decode(std::string_view text);
};

// Where a tip leads: a section of the built-in manual, or a page of the app. Stored as
// "tavrel://manual/<section>" or "tavrel://page/<name>".
struct TipLink {
  enum class Kind { manual, page };
  Kind kind = Kind::manual;
  std::string name{};

  static constexpr std::string_view scheme = "tavrel";
  static TipLink manual(std::string section) { return {Kind::manual, std::move(section)}; }
  static TipLink page(std::string name) { return {Kind::page, std::move(name)}; }

  // The name appended unchanged, without escaping.
  std::string stored() const;
  // "tavrel://" + "manual" or "page" + "/" + a non-empty name without "/"; none otherwise.
  static std::optional<TipLink> parse(std::string_view text);
  bool operator==(const TipLink&) const = default;
  auto operator<=>(const TipLink&) const = default;
};

// The habits a tip can be about.
enum class TipKind { wroteRepliesByHand, agentIdle, longDrift };
TAVREL_ENUM_TEXTS(TipKind, "wrote_replies_by_hand", "agent_idle", "long_drift");
// manual "inline-writing", "flow" and "drift", in kind order.
TipLink deepLink(TipKind kind);

// What the user did with a shown tip.
enum class TipAction { showMe, notUseful };
TAVREL_ENUM_TEXTS(TipAction, "show_me", "not_useful");

struct Tip {
  TipKind kind = TipKind::agentIdle;
  // The sentence shown, its numbers already in it.
  std::string headline{};
  // The numbers behind the headline, by name.
  std::map<std::string, int64_t> numbers{};
  // The snapshot ids the numbers were counted from.
  std::vector<int64_t> evidence{};
  // The minutes the habit cost.
  int64_t costMinutes = 0;

  TipLink deepLink() const { return flow::deepLink(kind); }
  // {"name":value,...}: names in ascending order, quoted as feedback-event labels are
  // (FlowEvent::quoted), values in decimal; "{}" for no numbers.
  std::string numbersJSON() const;
  // [id,...] in list order; "[]" for none.
  std::string evidenceJSON() const;
  bool operator==(const Tip&) const = default;
};

// What has happened to tips of one kind.
struct TipHistory {
  TipKind kind = TipKind::agentIdle;
  std::optional<int64_t> shownAt{};
  // No tip of this kind before then.
  std::optional<int64_t> suppressedUntil{};
  bool operator==(const TipHistory&) const = default;
};

enum class FlowQueueResolution { opened, dropped, expired, delegated };
TAVREL_ENUM_TEXTS(FlowQueueResolution, "opened", "dropped", "expired", "delegated");

// One parked distraction. Title and URL are never copied into the queue row: they come from
// the snapshot whenever items are listed.
struct FlowQueueItem {
  int64_t id = 0;
  int64_t sessionID = 0;
  int64_t parkedAt = 0;
  std::string appBundleID{};
  int64_t snapshotID = 0;
  // Both absent while parked.
  std::optional<int64_t> resolvedAt{};
  std::optional<FlowQueueResolution> resolution{};
  // The snapshot's app name, window title and URL; absent when the snapshot is gone.
  std::optional<std::string> appName{};
  std::optional<std::string> title{};
  std::optional<std::string> url{};
  bool operator==(const FlowQueueItem&) const = default;
};

}  // namespace tavrel::flow
