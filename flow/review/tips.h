// The tip a session's recap may carry: one costly habit measured in the session, with its
// numbers, the snapshots that show it, the minutes it cost and a link into the manual.
//
// Three rules, each giving at most one tip:
// - replies typed by hand: at least three typed replies in one messaging or mail app
//   (focused text rising in at least four steps to 200 characters or more, no step over half
//   the final length), ten minutes in all;
// - agents left waiting: agent turns the user first looked at five minutes or more after
//   they began to wait;
// - long drift: a stretch of at least fifteen minutes on a drift key (rows of one key merge
//   across gaps of up to a minute) with no do-now or queue answer inside it.
// `pick` keeps the kinds not shown in the last seven days nor suppressed ("not useful"
// suppresses a kind for thirty days) and takes the costliest, earlier rules first on ties.
//
// `TipInput::load` reads the store; the rules are pure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "flow/drift/drift_values.h"
#include "flow/drift/review_values.h"
#include "flow/review/review_input.h"
#include "flow/session/events.h"
#include "flow/session/lanes.h"
#include "store/records/time_records.h"
#include "store/tavrel_store.h"

namespace tavrel::flow {

struct TipFocusedSample {
  int64_t snapshotID = 0;
  int64_t capturedAt = 0;
  // Characters in the focused field.
  int64_t length = 0;
  bool operator==(const TipFocusedSample&) const = default;
};

struct TipTypingSession {
  int64_t sessionID = 0;
  std::string appBundleID{};
  std::string appName{};
  // Clipped to the flow session.
  int64_t startedAt = 0;
  int64_t endedAt = 0;
  std::vector<TipFocusedSample> samples{};
  int64_t durationMs() const { return endedAt > startedAt ? endedAt - startedAt : 0; }
  bool operator==(const TipTypingSession&) const = default;
};

struct TipDriftEpisode {
  DriftKey key{};
  std::string label{};
  int64_t start = 0;
  int64_t end = 0;
  std::vector<int64_t> snapshotIDs{};
  int64_t durationMs() const { return end > start ? end - start : 0; }
  bool operator==(const TipDriftEpisode&) const = default;
};

struct TipDriftChoice {
  int64_t at = 0;
  // "do_now" or "queue".
  std::string choice{};
  bool operator==(const TipDriftChoice&) const = default;
};

struct TipInput {
  FlowSession session{};
  std::vector<FlowTurnPair> pairs{};
  std::vector<TipTypingSession> typing{};
  std::vector<TipDriftEpisode> driftEpisodes{};
  std::vector<TipDriftChoice> driftChoices{};
  bool operator==(const TipInput&) const = default;

  // The evidence of one session up to its end (or `now`). Without `pairs` the turn pairs
  // are read from the lanes' observations. Store errors pass through.
  static TipInput load(const FlowSession& session, store::TavrelStore& store,
                       const std::vector<FlowEvent>& events, int64_t now,
                       const std::optional<std::vector<FlowTurnPair>>& pairs);
  // The ledger's drift rows inside [from, to], merged by key across gaps of up to a minute.
  static std::vector<TipDriftEpisode> driftEpisodesOf(std::vector<store::TimeLedgerRecord> rows,
                                                      const std::vector<FlowLane>& lanes,
                                                      const std::vector<DriftRule>& rules,
                                                      int64_t from, int64_t to);
};

namespace TipRules {

inline constexpr int64_t typingMinSnapshots = 4;
inline constexpr int64_t typingMinLength = 200;
inline constexpr double typingMaxStepShare = 0.5;
inline constexpr int64_t typingMinSessions = 3;
inline constexpr int64_t typingMinTotalMs = 600000;
inline constexpr int64_t idleMinWaitMs = 300000;
inline constexpr int64_t driftMinEpisodeMs = 900000;
inline constexpr int64_t driftMergeGapMs = 60000;

bool isTyping(std::vector<TipFocusedSample> samples);
std::optional<Tip> wroteRepliesByHand(const TipInput& input);
std::optional<Tip> agentIdle(const TipInput& input);
// `zoneID`: the zone the start time is written in (empty: the host's).
std::optional<Tip> longDrift(const TipInput& input, std::string_view zoneID);
// "Claude Code", "Cursor" or "An agent", from the source of a turn's finish.
std::string providerName(const std::optional<std::string>& source);
// "HH:mm" in the zone.
std::string clock(int64_t ms, std::string_view zoneID);
std::vector<Tip> candidates(const TipInput& input, std::string_view zoneID);
bool allowed(TipKind kind, const std::vector<TipHistory>& history, int64_t now);
std::optional<Tip> pick(const std::vector<Tip>& tips, const std::vector<TipHistory>& history,
                        int64_t now);
std::optional<int64_t> suppressedUntil(TipAction action, int64_t at);

}  // namespace TipRules

}  // namespace tavrel::flow
