// Flow sessions and lanes outside the reducer's step: starting, ending, naming, promoting
// and pausing sessions; inserting, rewriting, flagging and closing lanes; and the lists and
// counts the flow asks for. None of these writes records an observation.
//
// Session writes that must not overwrite carry their guard in the statement: ending keeps
// the first end, promoting touches only a session still open. A missing or already ended
// session is not reported by the session writes or by `closeOpenFlowLanes`.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/database.h"
#include "store/records/flow_records.h"
#include "store/tavrel_store.h"

namespace tavrel::store {

// ---- Sessions ------------------------------------------------------------------------------

int64_t insertFlowSession(TavrelStore& store, const FlowSessionRecord& session);
// The newest open session (started_at, then id, descending), or none.
std::optional<FlowSessionRecord> openFlowSession(TavrelStore& store);
std::optional<FlowSessionRecord> flowSession(TavrelStore& store, int64_t id);
// Sessions that started within [from, to], newest first.
std::vector<FlowSessionRecord> flowSessions(TavrelStore& store, int64_t from, int64_t to,
                                            int64_t limit);
// Ends an open session; an ended one keeps its first end.
void endFlowSession(TavrelStore& store, int64_t id, int64_t endedAt, const std::string& reason);
void setFlowSessionAlertsPaused(TavrelStore& store, int64_t id, bool paused);
// A null name clears it.
void updateFlowSessionName(TavrelStore& store, int64_t id, const std::optional<std::string>& name);
// Gives a still open session a planned end, a name and a source; an ended one is unchanged.
void promoteFlowSession(TavrelStore& store, int64_t id, int64_t plannedEndAt,
                        const std::optional<std::string>& name, const std::string& source);

// ---- Lanes ---------------------------------------------------------------------------------

// One write around the connection-level operations of flow_open_session.h.
int64_t insertFlowLane(TavrelStore& store, const FlowLaneRecord& lane);
void updateFlowLane(TavrelStore& store, const FlowLaneRecord& lane);

// A project id given three ways: absent (`std::nullopt`), null (`std::optional<int64_t>{}`)
// or an id.
using FlowProjectChange = std::optional<std::optional<int64_t>>;

// Sets only what is given. With nothing given it returns at once without touching the
// database; otherwise notFound("flow_lanes", id) when no row has the id.
void updateFlowLaneFlags(TavrelStore& store, int64_t id, std::optional<bool> byHand,
                         std::optional<bool> pinned, FlowProjectChange projectID,
                         const std::optional<std::string>& anchorJSON,
                         const std::optional<std::string>& title);

struct FlowLaneAnchorTitle {
  std::string anchorJSON;
  std::string title;
  bool operator==(const FlowLaneAnchorTitle&) const = default;
};

// A read-modify-write of a lane's anchor and title in one write: `merge` gets the stored
// pair and returns the pair to keep; the anchor and title are written only when they differ
// from the stored texts, the flags when given. Returns what `merge` returned.
// notFound("flow_lanes", id) (and no call of `merge`) when the lane does not exist.
FlowLaneAnchorTitle mergeFlowLaneFlags(
    TavrelStore& store, int64_t id, std::optional<bool> byHand, std::optional<bool> pinned,
    FlowProjectChange projectID,
    const std::function<FlowLaneAnchorTitle(const FlowLaneAnchorTitle& stored)>& merge);

// Closes the session's open lanes (focus goes "away"); closed lanes keep their close.
// Returns how many it closed.
int64_t closeOpenFlowLanes(TavrelStore& store, int64_t sessionID, int64_t closedAt,
                           const std::string& reason);

std::vector<FlowLaneRecord> flowLanes(TavrelStore& store, int64_t sessionID, bool openOnly);
std::optional<FlowLaneRecord> flowLane(TavrelStore& store, int64_t id);
// The open lane of that provider session in that session, or none.
std::optional<FlowLaneRecord> flowLane(TavrelStore& store, int64_t sessionID,
                                       const std::string& providerSessionID);
// Lanes of every session, open or closed, with that provider session id, newest first.
std::vector<FlowLaneRecord> flowLanesWithProvider(TavrelStore& store,
                                                  const std::string& providerSessionID,
                                                  int64_t limit);
// The newest agent lanes a hook confirmed, over all sessions.
std::vector<FlowLaneRecord> recentAgentLanes(TavrelStore& store, int64_t limit);
// Lanes of every session alive in the window: created before `to` and not closed before
// `from` (a lane closed exactly at `from` counts).
std::vector<FlowLaneRecord> flowLanesAlive(TavrelStore& store, int64_t from, int64_t to);
int64_t nextFlowLaneID(TavrelStore& store);
// One more than the session's largest ordinal (closed lanes included), or 0.
int64_t nextFlowLaneOrdinal(TavrelStore& store, int64_t sessionID);
int64_t openFlowLaneCount(TavrelStore& store, int64_t sessionID);

// ---- Inside a caller's write ---------------------------------------------------------------
//
// The same writes inside a write the caller holds, so that several of them commit together.

int64_t insertFlowSession(platform::Database& db, const FlowSessionRecord& session);
void endFlowSession(platform::Database& db, int64_t id, int64_t endedAt, const std::string& reason);
int64_t closeOpenFlowLanes(platform::Database& db, int64_t sessionID, int64_t closedAt,
                           const std::string& reason);

}  // namespace tavrel::store
