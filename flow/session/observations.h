// Observations: the only thing that changes a lane.
//
// An observation proposes one new value for one of a lane's four state fields (`to`, the
// stored word of the field's enumeration), says who proposed it (`FlowSource`) and how it
// arrived (`FlowChannel`), and carries what the reducer needs to decide: the lane (by id,
// by the agent's provider session id, or a proposal to claim or open one), the turn, the
// hook event's key, and the user's decision when a wait ends. The reducer hands back the
// observations to record, and the session store writes them as the lane's history.
//
//   FlowObservation o = FlowObservation::pending(
//       FlowPending::turnEnded, std::nullopt, "sess-1", FlowSource::hook("Stop"),
//       FlowChannel::hook, "sess-1:stop:7", std::nullopt, std::nullopt, at, 3, std::nullopt,
//       std::nullopt);
//   o.isReadable();   // true: "turn_ended" is a FlowPending word
//
// `LaneObservationInput` is one read of a window or terminal offered to the sensors and
// detectors: the tail is trimmed to its newest 8,192 bytes, and two short hashes fingerprint
// it (the stable form, in which counters and spinners are fixed markers, and the bytes).
//
// Plain values; every function is pure and thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "flow/session/anchors.h"
#include "flow/session/lanes.h"
#include "platform/enum_texts.h"

namespace tavrel::flow {

// How an observation reached the flow. Only `hook` observations may claim a proposed lane
// or evict one from a full session.
enum class FlowChannel { frontmost, backgroundRead, hook, store, tick, user };
TAVREL_ENUM_TEXTS(FlowChannel, "frontmost", "background_read", "hook", "store", "tick", "user");

// Who proposed an observation. Stored as one text: "detector:" + name, "hook:" + event,
// "task", "user" or "clock".
class FlowSource {
 public:
  enum class Kind { detector, hook, task, user, clock };

  // A lane detector or model sensor, by name ("TurnEnding").
  static FlowSource detector(std::string name) { return {Kind::detector, std::move(name)}; }
  // An agent's hook event, by name ("Stop").
  static FlowSource hook(std::string event) { return {Kind::hook, std::move(event)}; }
  // The state of a linked task, the user, the passage of time.
  static FlowSource task() { return {Kind::task, {}}; }
  static FlowSource user() { return {Kind::user, {}}; }
  static FlowSource clock() { return {Kind::clock, {}}; }

  // The source of a stored text: "detector:" and "hook:" are exact prefixes followed by
  // the name taken verbatim (empty, or holding colons, alike); "task", "user" and "clock"
  // exactly; none for any other text.
  static std::optional<FlowSource> parse(std::string_view text);

  Kind kind() const { return kind_; }
  std::string stored() const;
  // The name of a detector source; none for every other.
  std::optional<std::string> detectorName() const;
  // The event of a hook source; none for every other.
  std::optional<std::string> hookEvent() const;
  bool isHook() const { return kind_ == Kind::hook; }
  bool isDetector() const { return kind_ == Kind::detector; }

  bool operator==(const FlowSource&) const = default;

 private:
  FlowSource(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  Kind kind_;
  std::string text_;
};

// What the user decided when a waiting lane stops waiting.
struct FlowDecision {
  enum class Kind { redo, accept, marked, newPrompt };
  Kind kind = Kind::accept;
  // `redo` only: the follow-up the user asks for.
  std::string followUp{};

  static FlowDecision redo(std::string followUp) { return {Kind::redo, std::move(followUp)}; }
  static FlowDecision accept() { return {Kind::accept, {}}; }
  static FlowDecision marked() { return {Kind::marked, {}}; }
  static FlowDecision newPrompt() { return {Kind::newPrompt, {}}; }
  bool operator==(const FlowDecision&) const = default;
};

// A lane to claim or open when no lane matches an observation.
struct FlowLaneProposal {
  FlowLaneKind kind = FlowLaneKind::agent;
  // Used unchanged.
  std::string title{};
  // `app` and `cwd` are what a hook proposal claims a lane by.
  LaneAnchor anchor{};
  std::optional<std::string> providerSessionID{};
  std::optional<int64_t> projectID{};
  std::optional<int64_t> proposedFromSnapshotID{};
  bool operator==(const FlowLaneProposal&) const = default;
};

struct FlowObservation {
  // The lane; absent when it is found by provider session id or made from the proposal.
  std::optional<int64_t> laneID{};
  // The agent's own session id, as a hook reports it.
  std::optional<std::string> providerSessionID{};
  FlowField field = FlowField::run;
  // The field's previous word; the reducer fills it from the lane when it records.
  std::optional<std::string> from{};
  // The proposed value: a stored word of the field's enumeration.
  std::string to{};
  FlowSource source = FlowSource::user();
  FlowChannel channel = FlowChannel::user;
  // The hook event's key; a lane applies each key at most once.
  std::optional<std::string> providerEventKey{};
  std::optional<int64_t> snapshotID{};
  // A short human-readable reason or quoted line.
  std::optional<std::string> evidence{};
  int64_t observedAt = 0;
  // When present, must equal the lane's turn, or the observation is stale.
  std::optional<int64_t> turn{};
  // Applying it advances the lane's turn.
  bool bumpsTurn = false;
  std::optional<FlowDecision> decision{};
  std::optional<FlowLaneProposal> laneProposal{};
  // For a lifetime observation that closes a lane: why.
  std::optional<FlowCloseReason> closeReason{};

  bool operator==(const FlowObservation&) const = default;

  // The constructors by field: each sets `field`, `to` (the value's word) and `observedAt`.
  static FlowObservation run(FlowRun value, std::optional<int64_t> laneID,
                             std::optional<std::string> providerSessionID, FlowSource source,
                             FlowChannel channel, std::optional<std::string> providerEventKey,
                             std::optional<int64_t> snapshotID, std::optional<std::string> evidence,
                             int64_t at, std::optional<int64_t> turn, bool bumpsTurn,
                             std::optional<FlowLaneProposal> laneProposal);
  static FlowObservation pending(FlowPending value, std::optional<int64_t> laneID,
                                 std::optional<std::string> providerSessionID, FlowSource source,
                                 FlowChannel channel, std::optional<std::string> providerEventKey,
                                 std::optional<int64_t> snapshotID,
                                 std::optional<std::string> evidence, int64_t at,
                                 std::optional<int64_t> turn, std::optional<FlowDecision> decision,
                                 std::optional<FlowLaneProposal> laneProposal);
  static FlowObservation focus(FlowFocus value, int64_t laneID, FlowSource source,
                               FlowChannel channel, std::optional<int64_t> snapshotID,
                               std::optional<std::string> evidence, int64_t at);
  static FlowObservation lifetime(FlowLifetime value, int64_t laneID,
                                  std::optional<FlowCloseReason> closeReason, FlowSource source,
                                  FlowChannel channel, int64_t at);

  // `to` is exactly a word of the enumeration that belongs to `field`.
  bool isReadable() const;
  // The typed new value when `field` is that field and `to` reads; none otherwise.
  std::optional<FlowRun> toRun() const;
  std::optional<FlowPending> toPending() const;
  std::optional<FlowFocus> toFocus() const;
  std::optional<FlowLifetime> toLifetime() const;
};

// The stable form of a tail: its volatile lines (counters, spinners, agent chrome) replaced
// by fixed markers, so that its hash changes only with real content. The terminal tail rules
// of the sensors provide it.
using TailStableForm = std::string (*)(std::string_view tail);

// One read of a window or terminal, offered to sensors and detectors.
class LaneObservationInput {
 public:
  // Trims `tail` with `trimmedTail`, then fixes `tailHash` (the short hash of
  // `stableForm(trimmed tail)`) and `rawHash` (the short hash of the trimmed tail).
  LaneObservationInput(std::string appBundleID, std::string appName,
                       std::optional<std::string> windowTitle, std::optional<std::string> url,
                       std::optional<std::string> documentPath, std::optional<std::string> cwd,
                       std::string_view tail, std::optional<int64_t> snapshotID,
                       FlowChannel channel, int64_t observedAt, TailStableForm stableForm);

  // The longest ending of `text` that starts on a user-perceived character boundary and
  // fits in `FlowLimits::tailBytes` (8,192) UTF-8 bytes: whole characters are dropped from
  // the front, so a terminal's newest lines survive and no character is split.
  static std::string trimmedTail(std::string_view text);

  std::string appBundleID;
  std::string appName;
  std::optional<std::string> windowTitle;
  std::optional<std::string> url;
  std::optional<std::string> documentPath;
  std::optional<std::string> cwd;
  std::optional<int64_t> snapshotID;
  FlowChannel channel;
  int64_t observedAt;

  // Fixed when the value is built, so the hashes always describe the stored tail.
  const std::string& tail() const { return tail_; }
  const std::string& tailHash() const { return tailHash_; }
  const std::string& rawHash() const { return rawHash_; }

  bool operator==(const LaneObservationInput&) const = default;

 private:
  std::string tail_;
  std::string tailHash_;
  std::string rawHash_;
};

}  // namespace tavrel::flow
