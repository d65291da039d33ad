// What a review reads: one flow session or one local day of lanes, their field changes, the
// foreground-time ledger, the drift rules, the parked distractions and the feedback events;
// and three derivations over it:
//
// - turn pairs: per agent turn of a lane, when the turn finished, when the lane began to wait
//   for the user, when the user first had it in front while it waited, and when the wait was
//   cleared;
// - focus episodes: the stretches during which a lane was in front, and when each counted as
//   sustained (the lane's own moment when it falls inside, else two minutes in);
// - the class of a ledger run: a lane's time, drift under a rule's key, or other time.
//
// Observations replay in log order (time, then id, a missing id first). On a lane an agent's
// hooks report for, the run and pending changes that detectors guessed are not replayed: the
// hooks know better. Nothing here writes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "flow/drift/drift_values.h"
#include "flow/drift/review_values.h"
#include "flow/review/days.h"
#include "flow/session/events.h"
#include "flow/session/lanes.h"
#include "store/records/flow_records.h"
#include "store/records/time_records.h"
#include "store/tavrel_store.h"

namespace tavrel::flow {

struct FlowReviewObservation {
  std::optional<int64_t> id{};
  int64_t laneID = 0;
  int64_t turn = 0;
  FlowField field = FlowField::run;
  std::string from{};
  std::string to{};
  int64_t observedAt = 0;
  std::optional<int64_t> snapshotID{};
  // "detector:<name>", "hook:<event>", "task", "user" or "clock".
  std::string source{};

  // None for a row whose field word is unknown.
  static std::optional<FlowReviewObservation> fromRecord(
      const store::FlowLaneObservationRecord& record);
  static std::optional<FlowReviewObservation> fromRecord(store::FlowLaneObservationRecord&& record);
  // Whether the change counts on `lane`: always, unless the lane has a provider session and
  // this is a detector's run or pending change.
  bool appliedOn(const FlowLane& lane) const;
  bool operator==(const FlowReviewObservation&) const = default;
};

// Sorted by time, then id (a missing id as 0); stable.
std::vector<FlowReviewObservation> inLogOrder(std::vector<FlowReviewObservation> observations);

struct FlowReviewInput {
  std::optional<FlowSession> session{};
  std::vector<FlowLane> lanes{};
  int64_t windowStart = 0;
  std::vector<FlowReviewObservation> observations{};
  std::vector<store::TimeLedgerRecord> ledger{};
  std::vector<DriftRule> driftRules{};
  std::vector<FlowQueueItem> queue{};
  std::vector<FlowEvent> events{};
  int64_t now = 0;
  std::optional<int64_t> explicitEnd{};

  // The session's lanes from its start, no fixed end.
  static FlowReviewInput ofSession(FlowSession session,
                                   std::vector<FlowReviewObservation> observations,
                                   std::vector<store::TimeLedgerRecord> ledger,
                                   std::vector<DriftRule> driftRules,
                                   std::vector<FlowQueueItem> queue, std::vector<FlowEvent> events,
                                   int64_t now);
  // One session's input; none when there is no such session. Store errors pass through.
  static std::optional<FlowReviewInput> load(int64_t sessionID, store::TavrelStore& store,
                                             int64_t now);
  // One day's input: the lanes alive during it, no session and no queue, ending at its end.
  static FlowReviewInput loadDay(const FlowDay& day, store::TavrelStore& store, int64_t now);

  // The fixed end, else the session's end, else now.
  int64_t windowEnd() const;
  bool operator==(const FlowReviewInput&) const = default;
};

struct FlowTurnPair {
  int64_t laneID = 0;
  int64_t turn = 0;
  std::optional<int64_t> finishedAt{};
  std::optional<int64_t> pendingSince{};
  std::optional<int64_t> firstAttentionAt{};
  std::optional<int64_t> decisionAt{};
  std::optional<std::string> finishedSource{};
  // Of the changes that set the times above, in replay order.
  std::vector<int64_t> snapshotIDs{};
  bool operator==(const FlowTurnPair&) const = default;
};

struct FlowFocusEpisode {
  int64_t laneID = 0;
  int64_t start = 0;
  int64_t end = 0;
  // Focus moved away (rather than the window or the lane ending).
  bool left = false;
  std::optional<int64_t> sustainedAt{};
  std::vector<int64_t> snapshotIDs{};
  bool operator==(const FlowFocusEpisode&) const = default;
};

namespace FlowReview {

// Observations read per lane, events per review, parked items per session.
inline constexpr int64_t observationsPerLane = 2000;
inline constexpr int64_t eventsRead = 2000;
inline constexpr int64_t queueRead = 200;

// Lane by lane in the order given, each lane's turns in order of first use.
std::vector<FlowTurnPair> turnPairs(const std::vector<FlowReviewObservation>& observations,
                                    const std::vector<FlowLane>& lanes);
std::vector<FlowFocusEpisode> focusEpisodes(const std::vector<FlowReviewObservation>& observations,
                                            const std::vector<FlowLane>& lanes, int64_t windowEnd);
// The first lane whose anchor claims the run; for a messaging app, the first lane anchored
// to it; else drift under a covering rule's key; else other.
FlowLedgerClass classify(const store::TimeLedgerRecord& record, const std::vector<FlowLane>& lanes,
                         const std::vector<DriftRule>& rules);
// The same without copying the lane: `lane` points into `lanes`.
struct LedgerClaim {
  FlowLedgerClass::Kind kind = FlowLedgerClass::Kind::other;
  const FlowLane* lane = nullptr;
  std::optional<DriftKey> key{};
};
LedgerClaim claimOf(const store::TimeLedgerRecord& record, const std::vector<FlowLane>& lanes,
                    const std::vector<DriftRule>& rules);

}  // namespace FlowReview

}  // namespace tavrel::flow
