#include "flow/review/numbers.h"

#include <algorithm>
#include <limits>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

namespace tavrel::flow::FlowReview {

std::vector<FlowLane> sortedLanes(std::vector<FlowLane> lanes) {
  std::stable_sort(lanes.begin(), lanes.end(), [](const FlowLane& a, const FlowLane& b) {
    if (a.ordinal != b.ordinal) return a.ordinal < b.ordinal;
    return a.id < b.id;
  });
  return lanes;
}

std::optional<int64_t> median(std::vector<int64_t> values) {
  if (values.empty()) return std::nullopt;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  if (n % 2 == 1) return values[n / 2];
  // Halved before adding where the sum would leave 64 bits; C++ division truncates.
  const int64_t a = values[n / 2 - 1], b = values[n / 2];
  const __int128 sum = static_cast<__int128>(a) + b;
  return static_cast<int64_t>(sum / 2);
}

std::vector<int64_t> timeToNextStepGaps(const std::vector<FlowTurnPair>& pairs,
                                        const std::vector<FlowFocusEpisode>& episodes) {
  std::vector<std::pair<int64_t, int64_t>> points;
  std::unordered_set<int64_t> decided;
  for (const FlowTurnPair& p : pairs) {
    if (!p.decisionAt) continue;
    points.emplace_back(p.laneID, *p.decisionAt);
    decided.insert(p.laneID);
  }
  std::map<int64_t, int64_t> departures;
  for (const FlowFocusEpisode& e : episodes) {
    if (!e.left || decided.contains(e.laneID)) continue;
    auto [it, fresh] = departures.emplace(e.laneID, e.end);
    if (!fresh) it->second = std::max(it->second, e.end);
  }
  for (const auto& [lane, end] : departures) points.emplace_back(lane, end);
  // Sustained arrivals by time: the first after a point that is on another lane.
  std::vector<std::pair<int64_t, int64_t>> arrivals;
  for (const FlowFocusEpisode& e : episodes) {
    if (e.sustainedAt) arrivals.emplace_back(*e.sustainedAt, e.laneID);
  }
  std::sort(arrivals.begin(), arrivals.end());
  std::vector<int64_t> gaps;
  for (const auto& [lane, t] : points) {
    auto it = std::upper_bound(arrivals.begin(), arrivals.end(),
                               std::make_pair(t, std::numeric_limits<int64_t>::max()));
    while (it != arrivals.end() && it->second == lane) ++it;
    if (it != arrivals.end()) gaps.push_back(it->first - t);
  }
  return gaps;
}

Computed compute(const FlowReviewInput& input) {
  Computed out;
  FlowReviewNumbers& n = out.numbers;
  const std::vector<FlowLane> lanes = sortedLanes(input.lanes);

  n.lanesPlanned = static_cast<int64_t>(lanes.size());
  for (const FlowLane& lane : lanes) {
    const std::optional<FlowCloseReason> reason = lane.closeReason;
    if (lane.lifetime == FlowLifetime::closed && reason == FlowCloseReason::userDone) {
      ++n.lanesDone;
    }
    if (lane.lifetime == FlowLifetime::closed &&
        (reason == FlowCloseReason::userDropped || reason == FlowCloseReason::evictedByHook ||
         reason == FlowCloseReason::neverConfirmed)) {
      ++n.lanesDropped;
    }
    const bool stillRunning =
        lane.lifetime == FlowLifetime::open ||
        (lane.lifetime == FlowLifetime::closed && reason == FlowCloseReason::sessionEnd);
    if (stillRunning) {
      ++n.lanesStillRunning;
      if (lane.pending != FlowPending::none) ++n.openDecisions;
    }
  }

  const int64_t windowEnd = input.windowEnd();
  for (const store::TimeLedgerRecord& row : input.ledger) {
    const int64_t from = std::max(row.startedAt, input.windowStart);
    const int64_t to = std::min(row.endedAt, windowEnd);
    if (to <= from) continue;
    const int64_t clipped = to - from;
    const LedgerClaim cls = claimOf(row, lanes, input.driftRules);
    switch (cls.kind) {
      case FlowLedgerClass::Kind::lane:
        n.laneMs += clipped;
        if (cls.lane->byHand) n.byHandMs += clipped;
        if (cls.lane->projectID) n.projectMs += clipped;
        break;
      case FlowLedgerClass::Kind::drift:
        n.driftMs += clipped;
        break;
      case FlowLedgerClass::Kind::other:
        n.otherMs += clipped;
        break;
    }
  }

  const std::vector<FlowTurnPair> pairs = turnPairs(input.observations, lanes);
  const std::vector<FlowFocusEpisode> episodes =
      focusEpisodes(input.observations, lanes, windowEnd);
  std::set<int64_t> sources;
  for (const FlowTurnPair& p : pairs) sources.insert(p.snapshotIDs.begin(), p.snapshotIDs.end());
  for (const FlowFocusEpisode& e : episodes) {
    sources.insert(e.snapshotIDs.begin(), e.snapshotIDs.end());
  }
  out.sourceIDs.assign(sources.begin(), sources.end());

  std::unordered_set<int64_t> agentLanes;
  for (const FlowLane& lane : lanes) {
    if (lane.kind == FlowLaneKind::agent) agentLanes.insert(lane.id);
  }
  std::vector<int64_t> decisions, attentions;
  for (const FlowTurnPair& p : pairs) {
    if (!agentLanes.contains(p.laneID) || !p.finishedAt) continue;
    if (p.decisionAt && *p.decisionAt >= *p.finishedAt) {
      decisions.push_back(*p.decisionAt - *p.finishedAt);
    }
    if (p.firstAttentionAt && *p.firstAttentionAt >= *p.finishedAt) {
      attentions.push_back(*p.firstAttentionAt - *p.finishedAt);
    }
  }
  n.decisionLatencyPairs = static_cast<int64_t>(decisions.size());
  n.decisionLatencyMedianMs = median(std::move(decisions));
  n.attentionLatencyPairs = static_cast<int64_t>(attentions.size());
  n.attentionLatencyMedianMs = median(std::move(attentions));

  std::vector<int64_t> gaps = timeToNextStepGaps(pairs, episodes);
  n.timeToNextStepPairs = static_cast<int64_t>(gaps.size());
  n.timeToNextStepMedianMs = median(std::move(gaps));

  std::unordered_set<int64_t> focused;
  for (const FlowFocusEpisode& e : episodes) focused.insert(e.laneID);
  for (const FlowLane& lane : lanes) {
    if (!focused.contains(lane.id)) ++n.lanesWithoutFocus;
  }

  for (const FlowQueueItem& item : input.queue) {
    if (!item.resolution) {
      ++n.queueParked;
      continue;
    }
    switch (*item.resolution) {
      case FlowQueueResolution::opened:
        ++n.queueOpened;
        break;
      case FlowQueueResolution::dropped:
        ++n.queueDropped;
        break;
      case FlowQueueResolution::expired:
        ++n.queueExpired;
        break;
      case FlowQueueResolution::delegated:
        ++n.queueDelegated;
        break;
    }
  }

  for (const FlowEvent& event : input.events) {
    if (event.kind == FlowEventKind::driftAlertShown) {
      ++n.alertsShown;
      continue;
    }
    if (event.kind != FlowEventKind::driftChoice) continue;
    const auto choice = event.props.find("choice");
    if (choice == event.props.end() || choice->second.kind != FlowEventValue::Kind::label) continue;
    const std::string& word = choice->second.text;
    if (word == "do_now")
      ++n.choicesDoNow;
    else if (word == "queue")
      ++n.choicesQueue;
    else if (word == "not_distraction")
      ++n.choicesNotDistraction;
    else if (word == "ignored")
      ++n.choicesIgnored;
  }

  if (input.session) {
    n.alertsPaused = input.session->alertsPaused;
    n.endReason = input.session->endReason;
  }
  return out;
}

}  // namespace tavrel::flow::FlowReview
