// The context pack's sources over the app database: the user's open follow-ups, the capture
// sessions of the last two hours, the host's calendar, the session's parked distractions and
// each lane's last evidence. Every read is a plain blocking call; a store error passes to the
// caller unchanged, except a parked item's snapshot lookup, whose failure only leaves the
// item without a title.
//
// The reads name windows only: a moment's text is never loaded. The evidence of all the
// pack's lanes is read in one read transaction, and so are the parked rows with their titles
// and the capture sessions with their newest moments.
//
// Follow-ups come through `FlowFollowupReader`, the memory's reader of follow-ups (newest
// first, counterparts resolved to names), which the host hands in.
//
//   LiveFlowPackSources sources(store, sessionManager, followupReader, calendarEvents);
//   FlowContextPack pack = FlowPackBuilder(sources).contextPack(session, ranked, now);
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "flow/next_step/context_pack.h"
#include "sessions/session_engine.h"
#include "store/tavrel_store.h"

namespace tavrel::flow {

// One page of follow-ups, newest first (created time, then id, descending), of `status`
// when given; throws the store's error.
class FlowFollowupReader {
 public:
  virtual ~FlowFollowupReader() = default;
  virtual std::vector<FollowupView> list(std::optional<store::FollowupStatus> status,
                                         int64_t limit) = 0;
};

class LiveFlowPackSources : public FlowPackSources {
 public:
  // The host's upcoming calendar events from a moment on, at most a count; callable from any
  // thread; it cannot fail.
  using Events = std::function<std::vector<FlowCalendarEvent>(int64_t from, int64_t limit)>;

  // Everything given must outlive the sources.
  LiveFlowPackSources(store::TavrelStore& store, sessions::SessionManager& sessions,
                      FlowFollowupReader& followups, Events events)
      : store_(store), sessions_(sessions), followups_(followups), events_(std::move(events)) {}

  // One page of 4 × `limit` open follow-ups, keeping those owned by exactly "me", at most
  // `limit` of them; older pages are never read.
  std::vector<FollowupView> openFollowups(int64_t limit) override;
  // The working memory of the last two hours at `now`, items begun at most `minutes` before
  // `now` (later ones too), the first `limit`.
  std::vector<FlowRecentItem> recentWindows(int64_t minutes, int64_t limit, int64_t now) override;
  std::vector<FlowCalendarEvent> upcomingEvents(int64_t from, int64_t limit) override;
  // The unresolved parked rows, oldest first, each with its snapshot's window title.
  std::vector<FlowParkedItem> parked(int64_t sessionID, int64_t limit) override;
  // "Last worked on: <title>" (or the app name alone) of the lane's remembered page; else the
  // lane's newest observation with an evidence line, read in one indexed lookup.
  std::optional<FlowLaneEvidence> lastEvidence(int64_t laneID) override;
  // `lastEvidence` of each lane, all read in one read transaction.
  std::vector<std::optional<FlowLaneEvidence>> lastEvidenceOfLanes(
      const std::vector<int64_t>& laneIDs) override;

 private:
  store::TavrelStore& store_;
  sessions::SessionManager& sessions_;
  FlowFollowupReader& followups_;
  Events events_;
};

}  // namespace tavrel::flow
