// Flow sessions and their lanes.
//
// A flow session is a span of attention in which the user and AI coding agents work side by
// side. It holds lanes, one per unit of attention: an agent run, a piece of work, a
// conversation, a review, a calendar event. A lane carries four state fields (run, pending,
// focus, lifetime) that only observations change (the reducer, reducer.h), a kind, an anchor
// (anchors.h), a title and a turn counter.
//
// Every enumeration here has exactly one stored word per case: its text in the app database,
// in JSON and in observation values. Reading a word is exact (`enumFromText`): another case,
// surrounding blanks or the empty text give no value, and each reader picks its fallback.
//
// These are plain values: copying one copies everything; they do no I/O and hold no shared
// state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "flow/session/anchors.h"
#include "platform/enum_texts.h"
#include "store/flow/flow_open_session.h"

namespace tavrel::flow {

enum class FlowLaneKind { agent, work, conversation, review, event };
TAVREL_ENUM_TEXTS(FlowLaneKind, "agent", "work", "conversation", "review", "event");

// Is the lane's work going on; `unknown` until something says.
enum class FlowRun { idle, running, finished, failed, unknown };
TAVREL_ENUM_TEXTS(FlowRun, "idle", "running", "finished", "failed", "unknown");

// What the lane waits on from the user; every case but `none` is waiting.
enum class FlowPending { none, turnEnded, needsInput, needsPermission, reviewRequested, due, soon };
TAVREL_ENUM_TEXTS(FlowPending, "none", "turn_ended", "needs_input", "needs_permission",
                  "review_requested", "due", "soon");
inline bool isWaiting(FlowPending pending) { return pending != FlowPending::none; }

enum class FlowFocus { front, away };
TAVREL_ENUM_TEXTS(FlowFocus, "front", "away");

// A closed lane stays in its session but takes no further observation.
enum class FlowLifetime { open, closed };
TAVREL_ENUM_TEXTS(FlowLifetime, "open", "closed");

// One of the four state fields; an observation changes exactly one.
enum class FlowField { run, pending, focus, lifetime };
TAVREL_ENUM_TEXTS(FlowField, "run", "pending", "focus", "lifetime");

// Why a lane was closed: by the user (done, dropped), by its session's end, to make room for
// a lane an agent hook needed, never confirmed by an agent, the agent's process exited, or
// nothing observed it for too long.
enum class FlowCloseReason {
  userDone,
  userDropped,
  sessionEnd,
  evictedByHook,
  neverConfirmed,
  agentEnded,
  idleExpired
};
TAVREL_ENUM_TEXTS(FlowCloseReason, "user_done", "user_dropped", "session_end", "evicted_by_hook",
                  "never_confirmed", "agent_ended", "idle_expired");

enum class FlowEndReason { time, stop, idle, lock, flag };
TAVREL_ENUM_TEXTS(FlowEndReason, "time", "stop", "idle", "lock", "flag");

// Where a session was started; `ambient` is the open-ended session the system opens itself.
enum class FlowSessionSource { island, composer, cli, ambient };
TAVREL_ENUM_TEXTS(FlowSessionSource, "island", "composer", "cli", "ambient");

// The provider event keys a lane has applied (a set of texts).
using FlowEventKeySet = store::FlowEventKeys;

struct FlowLane {
  int64_t id = 0;
  int64_t sessionID = 0;
  FlowLaneKind kind = FlowLaneKind::work;
  std::string title{};
  LaneAnchor anchor{};
  std::optional<int64_t> projectID{};
  std::optional<int64_t> proposedFromSnapshotID{};
  // The user does this lane's work by hand: never offered as a task, its time is practice.
  bool byHand = false;
  bool pinned = false;
  FlowLifetime lifetime = FlowLifetime::open;
  FlowRun run = FlowRun::unknown;
  FlowPending pending = FlowPending::none;
  // When the current pending state other than none began.
  std::optional<int64_t> pendingSince{};
  FlowFocus focus = FlowFocus::away;
  // The agent's own session id; present once an agent hook has reported for the lane.
  std::optional<std::string> providerSessionID{};
  // Starts at 0; an observation that carries a turn must match it.
  int64_t turn = 0;
  // The current turn's timestamps, cleared when the turn advances: when its run finished or
  // failed, when the user first had the lane in front while it waited, when the wait was
  // resolved, when the user's focus on the lane had lasted long enough to count.
  std::optional<int64_t> finishedAt{};
  std::optional<int64_t> firstAttentionAt{};
  std::optional<int64_t> decisionAt{};
  std::optional<int64_t> sustainedAt{};
  std::optional<std::string> blockedReason{};
  // Absent while open.
  std::optional<FlowCloseReason> closeReason{};
  // The lane's place among its session's lanes in order of creation.
  int64_t ordinal = 0;
  int64_t createdAt = 0;
  std::optional<int64_t> closedAt{};
  // Not columns: the session store rebuilds both from the lane's observations on each read.
  // The provider event keys already applied to the lane (repeated hook events are dropped).
  FlowEventKeySet appliedEventKeys{};
  // Start of the current stretch of front focus; absent while away.
  std::optional<int64_t> focusSince{};

  bool operator==(const FlowLane&) const = default;

  // Open and waiting on the user.
  bool isWaiting() const { return lifetime == FlowLifetime::open && pending != FlowPending::none; }
  // An agent lane proposed from a window that no agent hook has spoken for: open, kind
  // agent, no provider session id, pending none, not by hand, run idle or unknown.
  bool isUnconfirmedAgent() const;
  // The stored word of one state field.
  std::string_view value(FlowField field) const;
};

struct FlowSession {
  int64_t id = 0;
  int64_t startedAt = 0;
  // The largest 64-bit integer for an open-ended session.
  int64_t plannedEndAt = 0;
  // Absent while the session is open.
  std::optional<int64_t> endedAt{};
  std::optional<FlowEndReason> endReason{};
  std::optional<std::string> name{};
  FlowSessionSource source = FlowSessionSource::cli;
  bool alertsPaused = false;
  // Every lane, open and closed, in the session's order (as loaded: by ordinal; lanes
  // created later are appended).
  std::vector<FlowLane> lanes{};
  // The id the next lane created in this session takes.
  int64_t nextLaneID = 1;

  bool operator==(const FlowSession&) const = default;

  // The id after the largest lane id (1 without lanes). Lane ids come from database row ids;
  // when the largest is already the largest 64-bit integer there is none, and this throws
  // StoreError::invalidArgument rather than wrap around.
  static int64_t nextLaneIDAfter(const std::vector<FlowLane>& lanes);
  // `session` with `nextLaneID` computed from its lanes.
  static FlowSession withComputedNextLaneID(FlowSession session);

  bool isOpen() const { return !endedAt.has_value(); }
  // Copies of the open lanes, in the session's order.
  std::vector<FlowLane> openLanes() const;
  int64_t openLaneCount() const;
  // Open lanes whose pending is not none.
  int64_t waitingCount() const;
  // The first lane with that id, open or closed.
  std::optional<FlowLane> lane(int64_t id) const;
  const FlowLane* findLane(int64_t id) const;
  // The first open lane whose provider session id is exactly `providerSessionID`.
  std::optional<FlowLane> laneOfProvider(std::string_view providerSessionID) const;
  const FlowLane* findLaneOfProvider(std::string_view providerSessionID) const;
  // Overwrites the first lane with `lane`'s id in place; nothing when there is none.
  void replace(const FlowLane& lane);
  void replace(FlowLane&& lane);
};

}  // namespace tavrel::flow
