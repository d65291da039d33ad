#include "flow/review/review_input.h"

#include <algorithm>
#include <map>
#include <unordered_map>

#include "flow/drift/drift_match.h"
#include "flow/drift/drift_rule_store.h"
#include "flow/session/ledger_lanes.h"
#include "flow/session/session_store.h"
#include "platform/text.h"
#include "store/capture/capture_state.h"
#include "store/flow/flow_events.h"
#include "store/flow/flow_observations.h"
#include "store/flow/flow_open_session.h"
#include "store/flow/flow_sessions.h"
#include "time/categories.h"

namespace tavrel::flow {

namespace {

constexpr int64_t kSustainedMs = 120000;

// The observations of each lane, in log order, as pointers into `observations`.
std::unordered_map<int64_t, std::vector<const FlowReviewObservation*>> byLane(
    const std::vector<FlowReviewObservation>& observations) {
  std::unordered_map<int64_t, std::vector<const FlowReviewObservation*>> out;
  for (const FlowReviewObservation& o : observations) out[o.laneID].push_back(&o);
  for (auto& [lane, list] : out) {
    std::stable_sort(list.begin(), list.end(),
                     [](const FlowReviewObservation* a, const FlowReviewObservation* b) {
                       if (a->observedAt != b->observedAt) return a->observedAt < b->observedAt;
                       return a->id.value_or(0) < b->id.value_or(0);
                     });
  }
  return out;
}

bool isPendingWord(std::string_view word) {
  const std::optional<FlowPending> pending = enumFromText<FlowPending>(word);
  return pending && *pending != FlowPending::none;
}

std::vector<FlowReviewObservation> observationsOf(store::TavrelStore& store,
                                                  const std::vector<FlowLane>& lanes) {
  std::vector<FlowReviewObservation> out;
  for (const FlowLane& lane : lanes) {
    for (store::FlowLaneObservationRecord& row : store::flowObservations(
             store, lane.id, std::nullopt, std::nullopt, FlowReview::observationsPerLane)) {
      if (auto observation = FlowReviewObservation::fromRecord(std::move(row))) {
        out.push_back(std::move(*observation));
      }
    }
  }
  return inLogOrder(std::move(out));
}

std::vector<FlowEvent> eventsOf(const std::vector<store::FlowEventRecord>& rows) {
  std::vector<FlowEvent> out;
  for (const store::FlowEventRecord& row : rows) {
    if (auto event = FlowEvent::fromRecord(row)) out.push_back(std::move(*event));
  }
  return out;
}

}  // namespace

// ---- Observations ----------------------------------------------------------------------------

std::optional<FlowReviewObservation> FlowReviewObservation::fromRecord(
    const store::FlowLaneObservationRecord& record) {
  const std::optional<FlowField> field = enumFromText<FlowField>(record.field);
  if (!field) return std::nullopt;
  return FlowReviewObservation{
      record.id,      record.laneID,     record.turn,       *field,       record.fromValue,
      record.toValue, record.observedAt, record.snapshotID, record.source};
}

std::optional<FlowReviewObservation> FlowReviewObservation::fromRecord(
    store::FlowLaneObservationRecord&& record) {
  const std::optional<FlowField> field = enumFromText<FlowField>(record.field);
  if (!field) return std::nullopt;
  return FlowReviewObservation{record.id,
                               record.laneID,
                               record.turn,
                               *field,
                               std::move(record.fromValue),
                               std::move(record.toValue),
                               record.observedAt,
                               record.snapshotID,
                               std::move(record.source)};
}

bool FlowReviewObservation::appliedOn(const FlowLane& lane) const {
  if (!lane.providerSessionID) return true;
  return !((field == FlowField::run || field == FlowField::pending) &&
           source.starts_with("detector:"));
}

std::vector<FlowReviewObservation> inLogOrder(std::vector<FlowReviewObservation> observations) {
  std::stable_sort(observations.begin(), observations.end(),
                   [](const FlowReviewObservation& a, const FlowReviewObservation& b) {
                     if (a.observedAt != b.observedAt) return a.observedAt < b.observedAt;
                     return a.id.value_or(0) < b.id.value_or(0);
                   });
  return observations;
}

// ---- Input -----------------------------------------------------------------------------------

FlowReviewInput FlowReviewInput::ofSession(FlowSession session,
                                           std::vector<FlowReviewObservation> observations,
                                           std::vector<store::TimeLedgerRecord> ledger,
                                           std::vector<DriftRule> driftRules,
                                           std::vector<FlowQueueItem> queue,
                                           std::vector<FlowEvent> events, int64_t now) {
  FlowReviewInput input;
  input.lanes = session.lanes;
  input.windowStart = session.startedAt;
  input.session = std::move(session);
  input.observations = std::move(observations);
  input.ledger = std::move(ledger);
  input.driftRules = std::move(driftRules);
  input.queue = std::move(queue);
  input.events = std::move(events);
  input.now = now;
  return input;
}

std::optional<FlowReviewInput> FlowReviewInput::load(int64_t sessionID, store::TavrelStore& store,
                                                     int64_t now) {
  const std::optional<store::FlowSessionSnapshot> snapshot =
      store::flowSessionSnapshot(store, sessionID);
  if (!snapshot) return std::nullopt;
  std::optional<FlowSession> session = FlowSessionStore::session(*snapshot);
  if (!session) return std::nullopt;
  std::vector<FlowReviewObservation> observations = observationsOf(store, session->lanes);
  std::vector<store::TimeLedgerRecord> ledger =
      store::ledgerEntries(store, session->startedAt, session->endedAt.value_or(now));
  std::vector<DriftRule> rules = DriftRuleStore(store).rules();
  std::vector<FlowQueueItem> queue = FlowQueue(store).all(session->id, FlowReview::queueRead);
  std::vector<FlowEvent> events =
      eventsOf(store::flowSessionEvents(store, session->id, std::nullopt, FlowReview::eventsRead));
  return ofSession(std::move(*session), std::move(observations), std::move(ledger),
                   std::move(rules), std::move(queue), std::move(events), now);
}

FlowReviewInput FlowReviewInput::loadDay(const FlowDay& day, store::TavrelStore& store,
                                         int64_t now) {
  FlowReviewInput input;
  for (const store::FlowLaneRecord& row : store::flowLanesAlive(store, day.start, day.end)) {
    if (!row.id) continue;
    input.lanes.push_back(FlowSessionStore::lane(row, {}, std::nullopt));
  }
  input.windowStart = day.start;
  input.observations = observationsOf(store, input.lanes);
  input.ledger = store::ledgerEntries(store, day.start, day.end);
  input.driftRules = DriftRuleStore(store).rules();
  input.events =
      eventsOf(store::flowEventsBetween(store, day.start, day.end, FlowReview::eventsRead));
  input.now = now;
  input.explicitEnd = day.end;
  return input;
}

int64_t FlowReviewInput::windowEnd() const {
  if (explicitEnd) return *explicitEnd;
  if (session && session->endedAt) return *session->endedAt;
  return now;
}

// ---- Turn pairs ------------------------------------------------------------------------------

std::vector<FlowTurnPair> FlowReview::turnPairs(
    const std::vector<FlowReviewObservation>& observations, const std::vector<FlowLane>& lanes) {
  std::vector<FlowTurnPair> out;
  const auto grouped = byLane(observations);
  for (const FlowLane& lane : lanes) {
    std::vector<const FlowReviewObservation*> mine;
    if (const auto it = grouped.find(lane.id); it != grouped.end()) {
      for (const FlowReviewObservation* o : it->second) {
        if (o->appliedOn(lane)) mine.push_back(o);
      }
    }
    bool inFocus = false;
    std::optional<int64_t> waitingTurn;
    std::map<int64_t, FlowTurnPair> pairs;
    std::vector<int64_t> order;
    auto pairOf = [&](int64_t turn) -> FlowTurnPair& {
      auto it = pairs.find(turn);
      if (it == pairs.end()) {
        order.push_back(turn);
        it = pairs.emplace(turn, FlowTurnPair{.laneID = lane.id, .turn = turn}).first;
      }
      return it->second;
    };
    auto note = [](FlowTurnPair& pair, const FlowReviewObservation& o) {
      if (o.snapshotID) pair.snapshotIDs.push_back(*o.snapshotID);
    };
    for (const FlowReviewObservation* observation : mine) {
      const FlowReviewObservation& o = *observation;
      switch (o.field) {
        case FlowField::focus:
          inFocus = o.to == "front";
          if (inFocus && waitingTurn) {
            auto it = pairs.find(*waitingTurn);
            if (it != pairs.end() && !it->second.firstAttentionAt) {
              it->second.firstAttentionAt = o.observedAt;
              note(it->second, o);
            }
          }
          break;
        case FlowField::run:
          if (o.to == "finished" || o.to == "failed") {
            FlowTurnPair& pair = pairOf(o.turn);
            if (!pair.finishedAt) {
              pair.finishedAt = o.observedAt;
              pair.finishedSource = o.source;
              note(pair, o);
            }
          }
          break;
        case FlowField::pending: {
          const bool wasWaiting = isPendingWord(o.from);
          if (!isPendingWord(o.to)) {
            if (wasWaiting) {
              FlowTurnPair& pair = pairOf(o.turn);
              if (!pair.decisionAt) {
                pair.decisionAt = o.observedAt;
                note(pair, o);
              }
              waitingTurn.reset();
            }
          } else if (!wasWaiting) {
            FlowTurnPair& pair = pairOf(o.turn);
            pair.pendingSince = o.observedAt;
            pair.firstAttentionAt = inFocus ? std::optional<int64_t>(o.observedAt) : std::nullopt;
            note(pair, o);
            waitingTurn = o.turn;
          }
          break;
        }
        case FlowField::lifetime:
          break;
      }
    }
    for (int64_t turn : order) out.push_back(std::move(pairs.at(turn)));
  }
  return out;
}

// ---- Focus episodes --------------------------------------------------------------------------

std::vector<FlowFocusEpisode> FlowReview::focusEpisodes(
    const std::vector<FlowReviewObservation>& observations, const std::vector<FlowLane>& lanes,
    int64_t windowEnd) {
  std::vector<FlowFocusEpisode> out;
  const auto grouped = byLane(observations);
  for (const FlowLane& lane : lanes) {
    std::vector<const FlowReviewObservation*> mine;
    if (const auto it = grouped.find(lane.id); it != grouped.end()) {
      for (const FlowReviewObservation* o : it->second) {
        if (o->field == FlowField::focus) mine.push_back(o);
      }
    }
    std::vector<FlowFocusEpisode> episodes;
    std::optional<FlowFocusEpisode> open;
    for (const FlowReviewObservation* observation : mine) {
      const FlowReviewObservation& o = *observation;
      if (o.to == "front") {
        if (!open) {
          open = FlowFocusEpisode{.laneID = lane.id, .start = o.observedAt};
          if (o.snapshotID) open->snapshotIDs.push_back(*o.snapshotID);
        }
      } else if (open) {
        if (o.snapshotID) open->snapshotIDs.push_back(*o.snapshotID);
        open->end = o.observedAt;
        open->left = true;
        episodes.push_back(std::move(*open));
        open.reset();
      }
    }
    if (open) {
      const int64_t end = lane.closedAt && *lane.closedAt < windowEnd ? *lane.closedAt : windowEnd;
      open->end = std::max(end, open->start);
      open->left = false;
      episodes.push_back(std::move(*open));
    }
    for (FlowFocusEpisode& e : episodes) {
      if (lane.sustainedAt && *lane.sustainedAt >= e.start && *lane.sustainedAt <= e.end) {
        e.sustainedAt = lane.sustainedAt;
      } else if (e.end - e.start >= kSustainedMs) {
        e.sustainedAt = e.start + kSustainedMs;
      }
      out.push_back(std::move(e));
    }
  }
  return out;
}

// ---- Ledger classes --------------------------------------------------------------------------

FlowLedgerClass FlowReview::classify(const store::TimeLedgerRecord& record,
                                     const std::vector<FlowLane>& lanes,
                                     const std::vector<DriftRule>& rules) {
  LedgerClaim claim = claimOf(record, lanes, rules);
  switch (claim.kind) {
    case FlowLedgerClass::Kind::lane:
      return FlowLedgerClass::ofLane(*claim.lane);
    case FlowLedgerClass::Kind::drift:
      return FlowLedgerClass::ofDrift(std::move(*claim.key));
    case FlowLedgerClass::Kind::other:
      break;
  }
  return FlowLedgerClass::other();
}

FlowReview::LedgerClaim FlowReview::claimOf(const store::TimeLedgerRecord& record,
                                            const std::vector<FlowLane>& lanes,
                                            const std::vector<DriftRule>& rules) {
  if (const std::optional<size_t> index = FlowLedger::laneIndex(record, lanes)) {
    return {FlowLedgerClass::Kind::lane, &lanes[*index], std::nullopt};
  }
  const std::optional<std::string_view> domain =
      record.domain ? std::optional<std::string_view>(*record.domain) : std::nullopt;
  if (time::TimeClassifier::category(record.appBundleID, domain) ==
      time::GeneralCategory::messaging) {
    for (const FlowLane& lane : lanes) {
      if (lane.anchor.app && platform::equalIgnoringCase(*lane.anchor.app, record.appBundleID)) {
        return {FlowLedgerClass::Kind::lane, &lane, std::nullopt};
      }
    }
  }
  DriftForeground foreground;
  foreground.appBundleID = record.appBundleID;
  foreground.appName = record.appName.value_or("");
  foreground.windowTitle = record.windowTitle;
  foreground.url = record.url;
  foreground.domain = record.domain;
  if (std::optional<DriftEngine::DriftMatch> found = DriftEngine::match(foreground, rules)) {
    return {FlowLedgerClass::Kind::drift, nullptr, std::move(found->key)};
  }
  return {};
}

}  // namespace tavrel::flow
