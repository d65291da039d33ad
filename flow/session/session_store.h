// The flow session model's door to the app database.
//
// `FlowSessionStore` reads the open flow session, or any session by id, as a `FlowSession`
// with its lanes; starts, promotes and ends sessions; adds lanes and sets a lane's user
// flags; and applies an observation by running the reducer on the freshly read open session
// inside one write of the store, writing back exactly what changed. The SQL, the tables and
// the transactions are the flow store's (store/flow/); this file fixes what each operation
// reads and writes, in which write, and how rows map to the model's values.
//
//   FlowSessionStore sessions(store, releaseRunningTasks);
//   FlowSession open = sessions.ensureOpen(now);
//   FlowStep step = sessions.apply(observation, open);   // step.effects: record, showPill...
//
// Each operation is one write of its own unless it says otherwise; the writes hold the
// cross-process write lease, so several processes may use one database:
//   - `apply` reads the open session (its lanes, their applied provider event keys and focus
//     episodes, the next lane id, whether the observation's key is stored anywhere), runs the
//     reducer and writes lane inserts, lane updates, observation rows and event rows, all in
//     one write. A key already stored on any observation is refused as `duplicateEvent`
//     before the reducer runs; a session that is not the open one is refused as
//     `sessionClosed`.
//   - `ensureOpen` reads the open session and, when there is none, inserts the ambient one
//     in the same write: racing callers get the same session.
//   - `end` ends the session and closes its open lanes in one write, then releases the work
//     items in progress in a write of its own; `end` on an ended session closes lanes left
//     open and releases again.
// Refusals are values (the reducer's effects); only database failures throw (and
// `FlowSessionStoreError` from `addLane`). The store keeps no cache: every operation reads
// the database again. Thread-safe as the store is; it holds no state of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "flow/session/lanes.h"
#include "flow/session/observations.h"
#include "flow/session/reducer.h"
#include "store/flow/flow_open_session.h"
#include "store/flow/flow_sessions.h"
#include "store/tavrel_store.h"

namespace tavrel::flow {

class FlowSessionStore {
 public:
  // Puts the work items being worked on back in the queue at the given time and returns how
  // many it changed (the work list's lane binding). Throws the store's errors.
  using ReleaseRunningTasks = std::function<int64_t(int64_t at)>;

  // `releaseRunningTasks` may be empty where no work list is bound: `end` then releases
  // nothing. `store` must outlive this value.
  explicit FlowSessionStore(store::TavrelStore& store,
                            ReleaseRunningTasks releaseRunningTasks = {});

  // ---- Reading ----

  // The open session (newest `started_at`, then highest id, among rows without an end).
  std::optional<FlowSession> loadOpen();
  // A session by id, open or ended.
  std::optional<FlowSession> load(int64_t sessionID);

  // ---- Sessions ----

  // The open session; when none is open, a new ambient one (source ambient, planned end the
  // largest 64-bit integer, started at `now`), read and inserted in one write.
  FlowSession ensureOpen(int64_t now);
  // Inserts a session with the given start, planned end, name and source (no end, alerts on)
  // and returns it with no lanes. It does not look for an open session: callers decide that.
  FlowSession start(int64_t at, int64_t plannedEndAt, const std::optional<std::string>& name,
                    FlowSessionSource source);
  // Sets the planned end, name (none clears it) and source of `session` while it is open,
  // and returns it read again (or, when it is gone, `session` with the three replaced).
  FlowSession promote(const FlowSession& session, int64_t plannedEndAt,
                      const std::optional<std::string>& name, FlowSessionSource source);
  // Ends `session` (an ended one keeps its first end) and closes its open lanes with
  // "session_end", in one write; then releases the running work items; returns the session
  // read again (or `session` with the end set when it is gone).
  FlowSession end(const FlowSession& session, int64_t at, FlowEndReason reason);

  // ---- Lanes ----

  // Inserts a lane made from `proposal` into the open session, which must be `session`
  // (else FlowSessionStoreError::sessionNotOpen with `session.id`). None, and nothing
  // written, when the session already has `FlowLimits::maxLanes` open lanes. A proposal whose
  // provider session an open lane of the session already holds fails on the store's unique
  // index, writing nothing.
  std::optional<std::pair<FlowSession, FlowLane>> addLane(const FlowSession& session,
                                                          const FlowLaneProposal& proposal,
                                                          int64_t at);
  // Sets the given flags (absent: kept; a present empty project clears it). With an anchor
  // or a title, merges them three ways (FlowLaneFlagMerge::write) against the lane as stored,
  // in the one write that reads it: `lane` is what the caller started from. Returns `lane`
  // with the flags and the merged anchor and title. Throws the store's notFound when the
  // lane is gone (merging), or when no row has its id (flags only).
  FlowLane setFlags(const FlowLane& lane, std::optional<bool> byHand, std::optional<bool> pinned,
                    store::FlowProjectChange projectID, const std::optional<LaneAnchor>& anchor,
                    const std::optional<std::string>& title);

  // ---- Observations ----

  // Applies `observation` to the open session, which `session` names (its lanes are not
  // used), in one write (see above). Returns the reducer's session and effects.
  FlowStep apply(const FlowObservation& observation, const FlowSession& session);

  // ---- Rows and values ----

  // The session of a snapshot; none when its session row has no id. Unknown stored words
  // take their fallbacks: source cli, no end reason.
  static std::optional<FlowSession> session(const store::FlowSessionSnapshot& snapshot);
  // The lane of a row: kind work, run unknown and pending none for unknown words; lifetime
  // closed and focus front only for exactly "closed" and "front"; no close reason for an
  // unknown word; the anchor decoded (the empty anchor for unreadable JSON).
  static FlowLane lane(const store::FlowLaneRecord& row, FlowEventKeySet appliedEventKeys,
                       std::optional<int64_t> focusSince);
  // The row of a lane: every enumeration as its word, the anchor encoded.
  static store::FlowLaneRecord record(const FlowLane& lane);
  // The row of an applied observation and of a feedback event of `sessionID`.
  static store::FlowLaneObservationRecord observationRecord(const FlowObservation& observation);
  static store::FlowEventRecord eventRecord(const FlowEvent& event, int64_t sessionID);

 private:
  store::TavrelStore& store_;
  ReleaseRunningTasks releaseRunningTasks_;
};

}  // namespace tavrel::flow
