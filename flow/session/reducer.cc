#include "flow/session/reducer.h"

#include <limits>

#include "flow/session/limits.h"
#include "platform/text.h"
#include "store/store_errors.h"

namespace tavrel::flow {

// ---- FlowEffect ------------------------------------------------------------------------------

FlowEffect FlowEffect::raise(int64_t laneID) {
  FlowEffect e;
  e.kind = Kind::raise;
  e.laneID = laneID;
  return e;
}

FlowEffect FlowEffect::showPill(FlowPillState pill) {
  FlowEffect e;
  e.kind = Kind::showPill;
  e.pill = pill;
  return e;
}

FlowEffect FlowEffect::recordObservation(FlowObservation observation) {
  FlowEffect e;
  e.kind = Kind::record;
  e.record = FlowRecord(std::move(observation));
  return e;
}

FlowEffect FlowEffect::recordEvent(FlowEvent event) {
  FlowEffect e;
  e.kind = Kind::record;
  e.record = FlowRecord(std::move(event));
  return e;
}

FlowEffect FlowEffect::buildIntentCheck(int64_t laneID, int64_t turn) {
  FlowEffect e;
  e.kind = Kind::buildIntentCheck;
  e.laneID = laneID;
  e.turn = turn;
  return e;
}

FlowEffect FlowEffect::offerFollowUp(std::string text) {
  FlowEffect e;
  e.kind = Kind::offerFollowUp;
  e.text = std::move(text);
  return e;
}

FlowEffect FlowEffect::refuse(FlowRefusal refusal) {
  FlowEffect e;
  e.kind = Kind::refuse;
  e.refusal = refusal;
  return e;
}

// ---- TurnEnding ------------------------------------------------------------------------------

bool TurnEnding::narrowsTheHook(const FlowObservation& observation, const FlowLane& lane) {
  if (observation.source.detectorName() != "TurnEnding") return false;
  if (observation.field != FlowField::pending) return false;
  if (lane.pending != FlowPending::turnEnded) return false;
  if (observation.turn != lane.turn) return false;
  const std::optional<FlowPending> to = observation.toPending();
  return to == FlowPending::needsInput || to == FlowPending::needsPermission;
}

// ---- The reducer -----------------------------------------------------------------------------

namespace {

// A lane to close to make room, with the record of its closing.
struct Eviction {
  FlowLane lane;
  FlowObservation record;
};

// What committing a located lane does to the session.
struct Opening {
  enum class Kind { claim, open };
  Kind kind;
  // The claimed copy, or the new lane.
  FlowLane lane;
  std::optional<Eviction> evicting;
};

// The lane an observation is about, with what must happen to make it exist, or a refusal.
struct Located {
  std::optional<FlowLane> lane;
  std::optional<Opening> opening;
  std::optional<FlowRefusal> refusal;

  static Located refused(FlowRefusal r) { return {std::nullopt, std::nullopt, r}; }
};

bool present(const std::optional<std::string>& s) { return s && !s->empty(); }

// The one unconfirmed agent lane a hook may claim: open, kind agent, no provider session,
// proposed from a window (a window number), the same app exactly and a non-empty folder
// that normalises to the proposal's, ignoring case. None unless exactly one qualifies.
const FlowLane* proposalToClaim(const std::optional<std::string>& app,
                                const std::optional<std::string>& cwd, const FlowSession& session) {
  if (!present(app) || !present(cwd)) return nullptr;
  // Each folder is resolved on the file system once in this pass.
  NormalizedPathMemo paths;
  const std::string wanted = paths.normalizedCWD(*cwd);
  const FlowLane* found = nullptr;
  for (const FlowLane& lane : session.lanes) {
    if (lane.lifetime != FlowLifetime::open || lane.kind != FlowLaneKind::agent) continue;
    if (lane.providerSessionID || !lane.anchor.windowNumber) continue;
    if (lane.anchor.app != app || !present(lane.anchor.cwd)) continue;
    if (!platform::equalIgnoringCase(paths.normalizedCWD(*lane.anchor.cwd), wanted)) {
      continue;
    }
    if (found) return nullptr;
    found = &lane;
  }
  return found;
}

// The lane a hook may evict from a full session: an open agent lane proposed from a window
// that nothing has confirmed (no provider session, no task, run unknown, pending none, not
// pinned, not by hand); the oldest, and of equally old ones the higher id.
const FlowLane* evictableProposal(const FlowSession& session) {
  const FlowLane* chosen = nullptr;
  for (const FlowLane& lane : session.lanes) {
    if (lane.lifetime != FlowLifetime::open || lane.kind != FlowLaneKind::agent) continue;
    if (lane.providerSessionID || lane.anchor.taskID || !lane.anchor.windowNumber) continue;
    if (lane.run != FlowRun::unknown || lane.pending != FlowPending::none) continue;
    if (lane.pinned || lane.byHand) continue;
    if (!chosen || lane.createdAt < chosen->createdAt ||
        (lane.createdAt == chosen->createdAt && lane.id > chosen->id)) {
      chosen = &lane;
    }
  }
  return chosen;
}

Eviction evict(const FlowLane& victim, const FlowObservation& incoming) {
  Eviction e{victim, {}};
  e.lane.lifetime = FlowLifetime::closed;
  e.lane.closedAt = incoming.observedAt;
  e.lane.closeReason = FlowCloseReason::evictedByHook;
  e.lane.focus = FlowFocus::away;
  e.lane.focusSince.reset();
  e.record.laneID = victim.id;
  e.record.field = FlowField::lifetime;
  e.record.from = std::string(enumText(victim.lifetime));
  e.record.to = std::string(enumText(FlowLifetime::closed));
  e.record.source = incoming.source;
  e.record.channel = FlowChannel::hook;
  e.record.evidence = std::string(FlowReducer::kEvictionEvidence);
  e.record.observedAt = incoming.observedAt;
  e.record.turn = victim.turn;
  e.record.bumpsTurn = false;
  e.record.closeReason = FlowCloseReason::evictedByHook;
  return e;
}

int64_t largestOrdinal(const FlowSession& session) {
  int64_t largest = -1;
  for (const FlowLane& lane : session.lanes) largest = std::max(largest, lane.ordinal);
  return largest;
}

FlowLane newLane(const FlowSession& session, const FlowLaneProposal& proposal,
                 const FlowObservation& observation) {
  FlowLane lane;
  lane.id = session.nextLaneID;
  lane.sessionID = session.id;
  lane.kind = proposal.kind;
  lane.title = proposal.title;
  lane.anchor = proposal.anchor;
  lane.projectID = proposal.projectID;
  lane.proposedFromSnapshotID = proposal.proposedFromSnapshotID;
  lane.providerSessionID =
      proposal.providerSessionID ? proposal.providerSessionID : observation.providerSessionID;
  lane.ordinal = largestOrdinal(session) + 1;
  lane.createdAt = observation.observedAt;
  return lane;
}

Located locate(const FlowObservation& o, const FlowSession& session) {
  // 1. By id, open or closed.
  if (o.laneID) {
    const FlowLane* lane = session.findLane(*o.laneID);
    if (!lane) return Located::refused(FlowRefusal::noLane);
    return {*lane, std::nullopt, std::nullopt};
  }
  // 2. A proposal alone is not enough.
  if (!o.providerSessionID) return Located::refused(FlowRefusal::noLane);
  // 3. The open lane of the provider session.
  if (const FlowLane* lane = session.findLaneOfProvider(*o.providerSessionID)) {
    return {*lane, std::nullopt, std::nullopt};
  }
  // 4. Nothing to claim or open.
  if (!o.laneProposal) return Located::refused(FlowRefusal::noLane);
  const FlowLaneProposal& proposal = *o.laneProposal;
  // 5. A hook claims the lane proposed for its window.
  if (o.channel == FlowChannel::hook) {
    if (const FlowLane* claimed =
            proposalToClaim(proposal.anchor.app, proposal.anchor.cwd, session)) {
      FlowLane copy = *claimed;
      copy.providerSessionID =
          proposal.providerSessionID ? proposal.providerSessionID : o.providerSessionID;
      return {copy, Opening{Opening::Kind::claim, copy, std::nullopt}, std::nullopt};
    }
  }
  // 6. A new lane, room permitting.
  std::optional<Eviction> eviction;
  if (session.openLaneCount() >= FlowLimits::maxLanes) {
    if (o.channel != FlowChannel::hook) return Located::refused(FlowRefusal::tooManyLanes);
    const FlowLane* victim = evictableProposal(session);
    if (!victim) return Located::refused(FlowRefusal::tooManyLanes);
    eviction = evict(*victim, o);
  }
  // 7.
  FlowLane lane = newLane(session, proposal, o);
  return {lane, Opening{Opening::Kind::open, lane, std::move(eviction)}, std::nullopt};
}

// Makes the located lane exist in the session. Returns the eviction record, if any.
std::optional<FlowObservation> commit(std::optional<Opening>&& opening, FlowSession& session) {
  if (!opening) return std::nullopt;
  if (opening->kind == Opening::Kind::claim) {
    session.replace(std::move(opening->lane));
    return std::nullopt;
  }
  if (session.nextLaneID == std::numeric_limits<int64_t>::max()) {
    throw store::StoreError::invalidArgument("no flow lane id is left after " +
                                             std::to_string(session.nextLaneID));
  }
  std::optional<FlowObservation> record;
  if (opening->evicting) {
    session.replace(std::move(opening->evicting->lane));
    record = std::move(opening->evicting->record);
  }
  session.lanes.push_back(std::move(opening->lane));
  session.nextLaneID += 1;
  return record;
}

// The per-field rule of a change. `lane` is the working copy; returns the field's effects.
std::vector<FlowEffect> applyField(FlowLane& lane, const FlowObservation& o) {
  std::vector<FlowEffect> effects;
  const int64_t at = o.observedAt;
  switch (o.field) {
    case FlowField::run: {
      const FlowRun run = *o.toRun();
      lane.run = run;
      if (run == FlowRun::finished || run == FlowRun::failed) lane.finishedAt = at;
      break;
    }
    case FlowField::pending: {
      const FlowPending pending = *o.toPending();
      lane.pending = pending;
      if (pending != FlowPending::none) {
        lane.pendingSince = at;
        lane.firstAttentionAt =
            lane.focus == FlowFocus::front ? std::optional<int64_t>(at) : std::nullopt;
        if (lane.kind == FlowLaneKind::agent && pending == FlowPending::turnEnded) {
          effects.push_back(FlowEffect::buildIntentCheck(lane.id, lane.turn));
        }
      } else {
        lane.pendingSince.reset();
        lane.decisionAt = at;
        if (o.decision && o.decision->kind == FlowDecision::Kind::accept) {
          effects.push_back(FlowEffect::raise(lane.id));
        } else if (o.decision && o.decision->kind == FlowDecision::Kind::redo) {
          effects.push_back(FlowEffect::raise(lane.id));
          effects.push_back(FlowEffect::offerFollowUp(o.decision->followUp));
        }
      }
      break;
    }
    case FlowField::focus: {
      const FlowFocus focus = *o.toFocus();
      lane.focus = focus;
      if (focus == FlowFocus::front) {
        lane.focusSince = at;
        if (lane.pending != FlowPending::none && !lane.firstAttentionAt) {
          lane.firstAttentionAt = at;
        }
      } else {
        lane.focusSince.reset();
      }
      break;
    }
    case FlowField::lifetime: {
      const FlowLifetime lifetime = *o.toLifetime();
      lane.lifetime = lifetime;
      if (lifetime == FlowLifetime::closed) {
        lane.closedAt = at;
        lane.closeReason = o.closeReason.value_or(FlowCloseReason::userDone);
        lane.focus = FlowFocus::away;
        lane.focusSince.reset();
      }
      break;
    }
  }
  return effects;
}

}  // namespace

FlowStep FlowReducer::apply(FlowSession session, const FlowObservation& o) {
  auto refuse = [&](FlowRefusal r) {
    return FlowStep{std::move(session), {FlowEffect::refuse(r)}};
  };
  // 1. Gates.
  if (session.endedAt) return refuse(FlowRefusal::sessionClosed);
  if (!o.isReadable()) return refuse(FlowRefusal::unreadableValue);
  Located located = locate(o, session);
  if (located.refusal) return refuse(*located.refusal);
  const FlowLane& lane = *located.lane;
  if (lane.lifetime != FlowLifetime::open) return refuse(FlowRefusal::laneClosed);
  if (o.turn && *o.turn != lane.turn) return refuse(FlowRefusal::staleTurn);
  if (o.providerEventKey && lane.appliedEventKeys.contains(*o.providerEventKey)) {
    return refuse(FlowRefusal::duplicateEvent);
  }

  // 2. Commit the opening, then work on a copy of the lane as it was located.
  std::vector<FlowEffect> effects;
  if (std::optional<FlowObservation> evicted = commit(std::move(located.opening), session)) {
    effects.push_back(FlowEffect::recordObservation(std::move(*evicted)));
  }
  FlowLane changed = lane;
  if (o.providerEventKey) changed.appliedEventKeys.insert(*o.providerEventKey);
  FlowObservation record = o;
  record.laneID = lane.id;
  record.from = std::string(lane.value(o.field));
  record.turn = lane.turn;

  const bool sameValue = lane.value(o.field) == o.to;
  if (sameValue && !o.bumpsTurn) {
    // a) Nothing to change; a front focus held long enough becomes sustained.
    if (o.field == FlowField::focus && lane.focus == FlowFocus::front && lane.focusSince &&
        o.observedAt - *lane.focusSince >= FlowLimits::sustainedFocusMs &&
        (!lane.sustainedAt || *lane.sustainedAt < *lane.focusSince)) {
      changed.sustainedAt = o.observedAt;
    }
  } else if (o.source.isDetector() && lane.providerSessionID &&
             (o.field == FlowField::run || o.field == FlowField::pending) &&
             !TurnEnding::narrowsTheHook(o, lane)) {
    // b) A lane driven by an agent's hooks: a detector's word is recorded only.
    effects.push_back(FlowEffect::recordObservation(std::move(record)));
  } else {
    // c) The change, then the turn bump.
    std::vector<FlowEffect> fieldEffects = applyField(changed, o);
    if (o.bumpsTurn) {
      changed.turn += 1;
      changed.finishedAt.reset();
      changed.firstAttentionAt.reset();
      changed.decisionAt.reset();
      changed.sustainedAt.reset();
    }
    effects.push_back(FlowEffect::recordObservation(std::move(record)));
    for (FlowEffect& e : fieldEffects) effects.push_back(std::move(e));
    if (o.field == FlowField::pending || o.field == FlowField::lifetime) {
      session.replace(std::move(changed));
      effects.push_back(FlowEffect::showPill(FlowPillState::waiting(session.waitingCount())));
      return {std::move(session), std::move(effects)};
    }
  }
  session.replace(std::move(changed));
  return {std::move(session), std::move(effects)};
}

}  // namespace tavrel::flow
