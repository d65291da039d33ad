#include "flow/session/session_store.h"

#include <limits>
#include <map>

#include "flow/flow_errors.h"
#include "flow/session/flag_merge.h"
#include "flow/session/limits.h"
#include "store/store_errors.h"

namespace tavrel::flow {

using platform::Database;

namespace {

// The planned end of a session with none.
constexpr int64_t kOpenEnded = std::numeric_limits<int64_t>::max();

FlowSession sessionOfRow(const store::FlowSessionRecord& row) {
  FlowSession s;
  s.id = row.id.value_or(0);
  s.startedAt = row.startedAt;
  s.plannedEndAt = row.plannedEndAt;
  s.endedAt = row.endedAt;
  if (row.endReason) s.endReason = enumFromText<FlowEndReason>(*row.endReason);
  s.name = row.name;
  s.source = enumFromText<FlowSessionSource>(row.source).value_or(FlowSessionSource::cli);
  s.alertsPaused = row.alertsPaused;
  return s;
}

// `b` equals `a` in every field but the applied event keys, which `b` has none of.
bool sameButKeys(FlowLane& a, const FlowLane& b) {
  FlowEventKeySet keys;
  std::swap(a.appliedEventKeys, keys);
  const bool same = a == b;
  std::swap(a.appliedEventKeys, keys);
  return same;
}

int64_t largestOrdinal(const std::vector<FlowLane>& lanes) {
  int64_t largest = -1;
  for (const FlowLane& l : lanes) largest = std::max(largest, l.ordinal);
  return largest;
}

}  // namespace

FlowSessionStore::FlowSessionStore(store::TavrelStore& store,
                                   ReleaseRunningTasks releaseRunningTasks)
    : store_(store), releaseRunningTasks_(std::move(releaseRunningTasks)) {}

// ---- Rows and values -------------------------------------------------------------------------

FlowLane FlowSessionStore::lane(const store::FlowLaneRecord& row, FlowEventKeySet appliedEventKeys,
                                std::optional<int64_t> focusSince) {
  FlowLane l;
  l.id = row.id.value_or(0);
  l.sessionID = row.sessionID;
  l.kind = enumFromText<FlowLaneKind>(row.kind).value_or(FlowLaneKind::work);
  l.title = row.title;
  l.anchor = LaneAnchor::decode(row.anchorJSON);
  l.projectID = row.projectID;
  l.proposedFromSnapshotID = row.proposedFromSnapshotID;
  l.byHand = row.byHand;
  l.pinned = row.pinned;
  l.lifetime = row.lifetime == "closed" ? FlowLifetime::closed : FlowLifetime::open;
  l.run = enumFromText<FlowRun>(row.run).value_or(FlowRun::unknown);
  l.pending = enumFromText<FlowPending>(row.pending).value_or(FlowPending::none);
  l.pendingSince = row.pendingSince;
  l.focus = row.focus == "front" ? FlowFocus::front : FlowFocus::away;
  l.providerSessionID = row.providerSessionID;
  l.turn = row.turn;
  l.finishedAt = row.finishedAt;
  l.firstAttentionAt = row.firstAttentionAt;
  l.decisionAt = row.decisionAt;
  l.sustainedAt = row.sustainedAt;
  l.blockedReason = row.blockedReason;
  if (row.closeReason) l.closeReason = enumFromText<FlowCloseReason>(*row.closeReason);
  l.ordinal = row.ordinal;
  l.createdAt = row.createdAt;
  l.closedAt = row.closedAt;
  l.appliedEventKeys = std::move(appliedEventKeys);
  l.focusSince = focusSince;
  return l;
}

store::FlowLaneRecord FlowSessionStore::record(const FlowLane& l) {
  store::FlowLaneRecord row;
  row.id = l.id;
  row.sessionID = l.sessionID;
  row.kind = std::string(enumText(l.kind));
  row.title = l.title;
  row.anchorJSON = l.anchor.encoded();
  row.projectID = l.projectID;
  row.proposedFromSnapshotID = l.proposedFromSnapshotID;
  row.byHand = l.byHand;
  row.pinned = l.pinned;
  row.lifetime = std::string(enumText(l.lifetime));
  row.run = std::string(enumText(l.run));
  row.pending = std::string(enumText(l.pending));
  row.pendingSince = l.pendingSince;
  row.focus = std::string(enumText(l.focus));
  row.providerSessionID = l.providerSessionID;
  row.turn = l.turn;
  row.finishedAt = l.finishedAt;
  row.firstAttentionAt = l.firstAttentionAt;
  row.decisionAt = l.decisionAt;
  row.sustainedAt = l.sustainedAt;
  row.blockedReason = l.blockedReason;
  if (l.closeReason) row.closeReason = std::string(enumText(*l.closeReason));
  row.ordinal = l.ordinal;
  row.createdAt = l.createdAt;
  row.closedAt = l.closedAt;
  return row;
}

std::optional<FlowSession> FlowSessionStore::session(const store::FlowSessionSnapshot& snapshot) {
  if (!snapshot.session.id) return std::nullopt;
  FlowSession s = sessionOfRow(snapshot.session);
  s.lanes.reserve(snapshot.lanes.size());
  for (const store::FlowLaneRecord& row : snapshot.lanes) {
    if (!row.id) continue;
    FlowEventKeySet keys;
    if (auto it = snapshot.appliedEventKeys.find(*row.id); it != snapshot.appliedEventKeys.end()) {
      keys = it->second;
    }
    std::optional<int64_t> focusSince;
    if (auto it = snapshot.focusEpisodeStarts.find(*row.id);
        it != snapshot.focusEpisodeStarts.end()) {
      focusSince = it->second;
    }
    s.lanes.push_back(lane(row, std::move(keys), focusSince));
  }
  s.nextLaneID = snapshot.nextLaneID;
  return s;
}

store::FlowLaneObservationRecord FlowSessionStore::observationRecord(const FlowObservation& o) {
  return {.laneID = o.laneID.value_or(0),
          .observedAt = o.observedAt,
          .turn = o.turn.value_or(0),
          .field = std::string(enumText(o.field)),
          .fromValue = o.from.value_or(""),
          .toValue = o.to,
          .source = o.source.stored(),
          .channel = std::string(enumText(o.channel)),
          .providerEventKey = o.providerEventKey,
          .snapshotID = o.snapshotID,
          .evidence = o.evidence};
}

store::FlowEventRecord FlowSessionStore::eventRecord(const FlowEvent& e, int64_t sessionID) {
  return {.sessionID = sessionID,
          .at = e.at,
          .kind = std::string(enumText(e.kind)),
          .laneID = e.laneID,
          .propsJSON = e.propsJSON()};
}

// ---- Reading ---------------------------------------------------------------------------------

std::optional<FlowSession> FlowSessionStore::loadOpen() {
  std::optional<store::FlowSessionSnapshot> snapshot = store::openFlowSessionSnapshot(store_);
  if (!snapshot) return std::nullopt;
  return session(*snapshot);
}

std::optional<FlowSession> FlowSessionStore::load(int64_t sessionID) {
  std::optional<store::FlowSessionSnapshot> snapshot =
      store::flowSessionSnapshot(store_, sessionID);
  if (!snapshot) return std::nullopt;
  return session(*snapshot);
}

// ---- Sessions --------------------------------------------------------------------------------

FlowSession FlowSessionStore::ensureOpen(int64_t now) {
  // One write: a caller racing this one waits for the lease and then finds this session.
  return store_.dbQueue().write([&](Database& db) -> FlowSession {
    if (std::optional<store::FlowSessionRecord> open = store::openFlowSession(db)) {
      if (std::optional<store::FlowSessionSnapshot> snapshot =
              store::flowSessionSnapshot(db, *open, std::nullopt)) {
        if (std::optional<FlowSession> s = session(*snapshot)) return std::move(*s);
      }
    }
    store::FlowSessionRecord row{.startedAt = now,
                                 .plannedEndAt = kOpenEnded,
                                 .source = std::string(enumText(FlowSessionSource::ambient))};
    row.id = store::insertFlowSession(db, row);
    FlowSession s = sessionOfRow(row);
    s.nextLaneID = store::nextFlowLaneID(db);
    return s;
  });
}

FlowSession FlowSessionStore::start(int64_t at, int64_t plannedEndAt,
                                    const std::optional<std::string>& name,
                                    FlowSessionSource source) {
  return store_.dbQueue().write([&](Database& db) {
    store::FlowSessionRecord row{.startedAt = at,
                                 .plannedEndAt = plannedEndAt,
                                 .name = name,
                                 .source = std::string(enumText(source))};
    row.id = store::insertFlowSession(db, row);
    FlowSession s = sessionOfRow(row);
    s.nextLaneID = store::nextFlowLaneID(db);
    return s;
  });
}

FlowSession FlowSessionStore::promote(const FlowSession& session, int64_t plannedEndAt,
                                      const std::optional<std::string>& name,
                                      FlowSessionSource source) {
  store::promoteFlowSession(store_, session.id, plannedEndAt, name, std::string(enumText(source)));
  if (std::optional<FlowSession> read = load(session.id)) return std::move(*read);
  FlowSession s = session;
  s.plannedEndAt = plannedEndAt;
  s.name = name;
  s.source = source;
  return s;
}

FlowSession FlowSessionStore::end(const FlowSession& session, int64_t at, FlowEndReason reason) {
  // The end and the closing of the lanes commit together: no ended session keeps open lanes.
  store_.dbQueue().write([&](Database& db) {
    store::endFlowSession(db, session.id, at, std::string(enumText(reason)));
    store::closeOpenFlowLanes(db, session.id, at,
                              std::string(enumText(FlowCloseReason::sessionEnd)));
  });
  // The work items follow in a write of their own; ending again repeats it.
  if (releaseRunningTasks_) releaseRunningTasks_(at);
  if (std::optional<FlowSession> read = load(session.id)) return std::move(*read);
  FlowSession s = session;
  s.endedAt = at;
  s.endReason = reason;
  return s;
}

// ---- Lanes -----------------------------------------------------------------------------------

std::optional<std::pair<FlowSession, FlowLane>> FlowSessionStore::addLane(
    const FlowSession& session, const FlowLaneProposal& proposal, int64_t at) {
  using Result = std::optional<std::pair<FlowSession, FlowLane>>;
  return store::transactOpenFlowSession(
      store_, std::nullopt,
      [&](const std::optional<store::FlowSessionSnapshot>& snapshot)
          -> std::pair<store::FlowWriteSet, Result> {
        std::optional<FlowSession> open =
            snapshot ? FlowSessionStore::session(*snapshot) : std::nullopt;
        if (!open || open->id != session.id) {
          throw FlowSessionStoreError::sessionNotOpen(session.id);
        }
        if (open->openLaneCount() >= FlowLimits::maxLanes) return {{}, std::nullopt};
        if (open->nextLaneID == std::numeric_limits<int64_t>::max()) {
          throw store::StoreError::invalidArgument("no flow lane id is left after " +
                                                   std::to_string(open->nextLaneID));
        }
        FlowLane l;
        l.id = open->nextLaneID;
        l.sessionID = open->id;
        l.kind = proposal.kind;
        l.title = proposal.title;
        l.anchor = proposal.anchor;
        l.projectID = proposal.projectID;
        l.proposedFromSnapshotID = proposal.proposedFromSnapshotID;
        l.providerSessionID = proposal.providerSessionID;
        l.ordinal = largestOrdinal(open->lanes) + 1;
        l.createdAt = at;
        store::FlowWriteSet writes;
        writes.laneInserts.push_back(record(l));
        open->lanes.push_back(l);
        open->nextLaneID += 1;
        return {std::move(writes), std::pair{std::move(*open), std::move(l)}};
      });
}

FlowLane FlowSessionStore::setFlags(const FlowLane& lane, std::optional<bool> byHand,
                                    std::optional<bool> pinned, store::FlowProjectChange projectID,
                                    const std::optional<LaneAnchor>& anchor,
                                    const std::optional<std::string>& title) {
  FlowLane result = lane;
  if (byHand) result.byHand = *byHand;
  if (pinned) result.pinned = *pinned;
  if (projectID) result.projectID = *projectID;
  if (!anchor && !title) {
    store::updateFlowLaneFlags(store_, lane.id, byHand, pinned, projectID, std::nullopt,
                               std::nullopt);
    return result;
  }
  const FlowLaneFlagMerge::Value base = FlowLaneFlagMerge::Value::of(lane);
  const FlowLaneFlagMerge::Value proposed{anchor.value_or(lane.anchor), title.value_or(lane.title)};
  const store::FlowLaneAnchorTitle kept = store::mergeFlowLaneFlags(
      store_, lane.id, byHand, pinned, projectID, [&](const store::FlowLaneAnchorTitle& stored) {
        const LaneAnchor storedAnchor = LaneAnchor::decode(stored.anchorJSON);
        const FlowLaneFlagMerge::Value merged = FlowLaneFlagMerge::write(
            base, proposed, title.has_value(), {storedAnchor, stored.title});
        // An unchanged anchor keeps its stored text byte for byte.
        return store::FlowLaneAnchorTitle{
            merged.anchor == storedAnchor ? stored.anchorJSON : merged.anchor.encoded(),
            merged.title};
      });
  result.anchor = LaneAnchor::decode(kept.anchorJSON);
  result.title = kept.title;
  return result;
}

// ---- Observations ----------------------------------------------------------------------------

FlowStep FlowSessionStore::apply(const FlowObservation& observation, const FlowSession& session) {
  return store::transactOpenFlowSession(
      store_, observation.providerEventKey,
      [&](const std::optional<store::FlowSessionSnapshot>& snapshot)
          -> std::pair<store::FlowWriteSet, FlowStep> {
        // 1-2. The session must be the open one.
        if (!snapshot || !snapshot->session.id || *snapshot->session.id != session.id) {
          return {{}, FlowStep{session, {FlowEffect::refuse(FlowRefusal::sessionClosed)}}};
        }
        std::optional<FlowSession> open = FlowSessionStore::session(*snapshot);
        // 3. A key stored anywhere is a repeated delivery.
        if (snapshot->eventKeyExists) {
          return {{},
                  FlowStep{std::move(*open), {FlowEffect::refuse(FlowRefusal::duplicateEvent)}}};
        }
        // The lanes as read, without their keys, to tell what the step changed.
        std::map<int64_t, FlowLane> before;
        std::map<int64_t, size_t> keyCounts;
        for (FlowLane& l : open->lanes) {
          FlowEventKeySet keys;
          std::swap(l.appliedEventKeys, keys);
          keyCounts[l.id] = keys.size();
          before.emplace(l.id, l);
          std::swap(l.appliedEventKeys, keys);
        }
        // 4. The reducer, and its write set.
        FlowStep step = FlowReducer::apply(std::move(*open), observation);
        store::FlowWriteSet writes;
        const bool refused =
            step.effects.size() == 1 && step.effects[0].kind == FlowEffect::Kind::refuse;
        if (!refused) {
          for (FlowLane& l : step.session.lanes) {
            auto it = before.find(l.id);
            if (it == before.end()) {
              writes.laneInserts.push_back(record(l));
            } else if (l.appliedEventKeys.size() != keyCounts[l.id] ||
                       !sameButKeys(l, it->second)) {
              writes.laneUpdates.push_back(record(l));
            }
          }
          for (const FlowEffect& e : step.effects) {
            if (e.kind != FlowEffect::Kind::record || !e.record) continue;
            if (const auto* o = std::get_if<FlowObservation>(&*e.record)) {
              writes.observations.push_back(observationRecord(*o));
            } else if (const auto* ev = std::get_if<FlowEvent>(&*e.record)) {
              writes.events.push_back(eventRecord(*ev, step.session.id));
            }
          }
        }
        return {std::move(writes), std::move(step)};
      });
}

}  // namespace tavrel::flow
