#include "flow/review/tips.h"

#include <algorithm>
#include <map>
#include <set>

#include "flow/drift/drift_rule_store.h"
#include "flow/review/numbers.h"
#include "flow/session/limits.h"
#include "flow/session/observations.h"
#include "platform/local_time.h"
#include "store/capture/capture_state.h"
#include "store/flow/flow_memory_reads.h"
#include "store/flow/flow_observations.h"
#include "store/snapshots/snapshots.h"
#include "time/categories.h"

namespace tavrel::flow {

namespace {

// The hook events Claude Code sends.
constexpr std::string_view kClaudeCodeEvents[] = {
    "SessionStart", "UserPromptSubmit", "Notification", "Stop", "StopFailure", "SessionEnd"};

std::string timesText(size_t count) {
  if (count == 1) return "once";
  if (count == 2) return "twice";
  return std::to_string(count) + " times";
}

}  // namespace

// ---- Input -----------------------------------------------------------------------------------

TipInput TipInput::load(const FlowSession& session, store::TavrelStore& store,
                        const std::vector<FlowEvent>& events, int64_t now,
                        const std::optional<std::vector<FlowTurnPair>>& pairs) {
  TipInput input;
  input.session = session;
  const std::vector<FlowLane> lanes = FlowReview::sortedLanes(session.lanes);
  if (pairs) {
    input.pairs = *pairs;
  } else {
    std::vector<FlowReviewObservation> observations;
    for (const FlowLane& lane : session.lanes) {
      for (const auto& row : store::flowObservations(store, lane.id, std::nullopt, std::nullopt,
                                                     FlowReview::observationsPerLane)) {
        if (auto o = FlowReviewObservation::fromRecord(row)) observations.push_back(std::move(*o));
      }
    }
    input.pairs = FlowReview::turnPairs(observations, lanes);
  }
  const int64_t from = session.startedAt;
  const int64_t to = session.endedAt.value_or(now);

  for (const store::SessionRecord& capture : store::sessionsOverlapping(store, from, to)) {
    if (!capture.id) continue;
    const time::GeneralCategory category =
        time::TimeClassifier::category(capture.appBundleID, std::nullopt);
    if (category != time::GeneralCategory::messaging && category != time::GeneralCategory::email) {
      continue;
    }
    const std::vector<store::SnapshotFocusedLength> samples =
        store::snapshotFocusedLengths(store, *capture.id);
    if (samples.empty()) continue;
    TipTypingSession typing;
    typing.sessionID = *capture.id;
    typing.appBundleID = capture.appBundleID;
    typing.appName = samples.front().appName;
    typing.startedAt = std::max(capture.startedAt, from);
    typing.endedAt = std::min(capture.endedAt.value_or(to), to);
    for (const auto& s : samples) typing.samples.push_back({s.id, s.capturedAt, s.length});
    input.typing.push_back(std::move(typing));
  }

  input.driftEpisodes = driftEpisodesOf(store::ledgerEntries(store, from, to), lanes,
                                        DriftRuleStore(store).rules(), from, to);
  for (const FlowEvent& event : events) {
    if (event.kind != FlowEventKind::driftChoice) continue;
    const auto it = event.props.find("choice");
    if (it == event.props.end() || it->second.kind != FlowEventValue::Kind::label) continue;
    if (it->second.text == "do_now" || it->second.text == "queue") {
      input.driftChoices.push_back({event.at, it->second.text});
    }
  }
  return input;
}

std::vector<TipDriftEpisode> TipInput::driftEpisodesOf(std::vector<store::TimeLedgerRecord> rows,
                                                       const std::vector<FlowLane>& lanes,
                                                       const std::vector<DriftRule>& rules,
                                                       int64_t from, int64_t to) {
  std::stable_sort(rows.begin(), rows.end(),
                   [](const store::TimeLedgerRecord& a, const store::TimeLedgerRecord& b) {
                     if (a.startedAt != b.startedAt) return a.startedAt < b.startedAt;
                     return a.id.value_or(0) < b.id.value_or(0);
                   });
  std::vector<TipDriftEpisode> episodes;
  for (const store::TimeLedgerRecord& row : rows) {
    const int64_t start = std::max(row.startedAt, from);
    const int64_t end = std::min(row.endedAt, to);
    if (end <= start) continue;
    const FlowReview::LedgerClaim cls = FlowReview::claimOf(row, lanes, rules);
    if (cls.kind != FlowLedgerClass::Kind::drift) continue;
    const DriftKey& key = *cls.key;
    if (!episodes.empty() && episodes.back().key == key &&
        start - episodes.back().end <= TipRules::driftMergeGapMs) {
      TipDriftEpisode& last = episodes.back();
      last.end = std::max(last.end, end);
      if (row.snapshotID) last.snapshotIDs.push_back(*row.snapshotID);
      continue;
    }
    TipDriftEpisode episode;
    episode.key = key;
    if (key.kind == DriftKey::Kind::domain) {
      episode.label = key.text;
    } else {
      episode.label = row.appName && !row.appName->empty() ? *row.appName : row.appBundleID;
    }
    episode.start = start;
    episode.end = end;
    if (row.snapshotID) episode.snapshotIDs.push_back(*row.snapshotID);
    episodes.push_back(std::move(episode));
  }
  return episodes;
}

// ---- Rules -----------------------------------------------------------------------------------

namespace TipRules {

bool isTyping(std::vector<TipFocusedSample> samples) {
  std::stable_sort(samples.begin(), samples.end(),
                   [](const TipFocusedSample& a, const TipFocusedSample& b) {
                     if (a.capturedAt != b.capturedAt) return a.capturedAt < b.capturedAt;
                     return a.snapshotID < b.snapshotID;
                   });
  size_t bestStart = 0, bestLength = 0;
  for (size_t i = 0; i < samples.size();) {
    size_t j = i + 1;
    while (j < samples.size() && samples[j].length > samples[j - 1].length) ++j;
    if (j - i > bestLength) {
      bestStart = i;
      bestLength = j - i;
    }
    i = j;
  }
  if (static_cast<int64_t>(bestLength) < typingMinSnapshots) return false;
  const int64_t last = samples[bestStart + bestLength - 1].length;
  if (last < typingMinLength) return false;
  int64_t largestStep = 0;
  for (size_t k = bestStart + 1; k < bestStart + bestLength; ++k) {
    largestStep = std::max(largestStep, samples[k].length - samples[k - 1].length);
  }
  return static_cast<double>(largestStep) <= typingMaxStepShare * static_cast<double>(last);
}

std::optional<Tip> wroteRepliesByHand(const TipInput& input) {
  // Groups in order of first appearance.
  std::vector<std::string> order;
  std::map<std::string, std::vector<const TipTypingSession*>> groups;
  for (const TipTypingSession& s : input.typing) {
    if (!isTyping(s.samples)) continue;
    auto [it, fresh] = groups.try_emplace(s.appBundleID);
    if (fresh) order.push_back(s.appBundleID);
    it->second.push_back(&s);
  }
  if (groups.empty()) return std::nullopt;
  auto total = [](const std::vector<const TipTypingSession*>& g) {
    int64_t sum = 0;
    for (const TipTypingSession* s : g) sum += s->durationMs();
    return sum;
  };
  const std::vector<const TipTypingSession*>* best = nullptr;
  for (const std::string& app : order) {
    const auto& g = groups.at(app);
    if (!best || g.size() > best->size() || (g.size() == best->size() && total(g) > total(*best))) {
      best = &g;
    }
  }
  const int64_t totalMs = total(*best);
  if (static_cast<int64_t>(best->size()) < typingMinSessions || totalMs < typingMinTotalMs) {
    return std::nullopt;
  }
  const int64_t minutes = totalMs / 60000;
  const TipTypingSession& first = *best->front();
  const std::string app = first.appName.empty() ? first.appBundleID : first.appName;
  Tip tip;
  tip.kind = TipKind::wroteRepliesByHand;
  for (const TipTypingSession* s : *best) {
    for (const TipFocusedSample& sample : s->samples) tip.evidence.push_back(sample.snapshotID);
  }
  std::sort(tip.evidence.begin(), tip.evidence.end());
  tip.headline = "You wrote " + std::to_string(best->size()) + " replies in " + app +
                 " today, about " + std::to_string(minutes) + " minutes. " +
                 "A tap of right Option drafts one in your voice.";
  tip.numbers = {{"replies", static_cast<int64_t>(best->size())}, {"minutes", minutes}};
  tip.costMinutes = minutes;
  return tip;
}

std::optional<Tip> agentIdle(const TipInput& input) {
  std::set<int64_t> agentLanes;
  for (const FlowLane& lane : input.session.lanes) {
    if (lane.kind == FlowLaneKind::agent) agentLanes.insert(lane.id);
  }
  std::vector<int64_t> waits;
  std::set<int64_t> evidence;
  std::map<std::string, int64_t> providers;
  for (const FlowTurnPair& p : input.pairs) {
    if (!agentLanes.contains(p.laneID) || !p.pendingSince || !p.decisionAt ||
        *p.pendingSince >= *p.decisionAt) {
      continue;
    }
    const int64_t look = p.firstAttentionAt.value_or(*p.decisionAt);
    if (look - *p.pendingSince < idleMinWaitMs) continue;
    waits.push_back(*p.decisionAt - *p.pendingSince);
    evidence.insert(p.snapshotIDs.begin(), p.snapshotIDs.end());
    ++providers[providerName(p.finishedSource)];
  }
  if (waits.empty() || evidence.empty()) return std::nullopt;
  const int64_t medianMinutes = *FlowReview::median(waits) / 60000;
  int64_t sum = 0;
  for (int64_t w : waits) sum += w;
  const int64_t totalMinutes = sum / 60000;
  // The most counted; on equal counts the name that sorts last (the map is ascending).
  std::string provider;
  int64_t most = -1;
  for (const auto& [name, count] : providers) {
    if (count >= most) {
      provider = name;
      most = count;
    }
  }
  Tip tip;
  tip.kind = TipKind::agentIdle;
  tip.headline = provider + " waited " + std::to_string(medianMinutes) + " minutes for you " +
                 timesText(waits.size()) + ". " +
                 "Double-tap Option and Return tells you the moment it does.";
  tip.numbers = {{"waits", static_cast<int64_t>(waits.size())},
                 {"minutes", medianMinutes},
                 {"total_minutes", totalMinutes}};
  tip.evidence.assign(evidence.begin(), evidence.end());
  tip.costMinutes = totalMinutes;
  return tip;
}

std::optional<Tip> longDrift(const TipInput& input, std::string_view zoneID) {
  std::vector<const TipDriftEpisode*> qualifying;
  for (const TipDriftEpisode& e : input.driftEpisodes) {
    if (e.end - e.start < driftMinEpisodeMs || e.snapshotIDs.empty()) continue;
    const bool answered =
        std::any_of(input.driftChoices.begin(), input.driftChoices.end(), [&](const auto& c) {
          return (c.choice == "do_now" || c.choice == "queue") && c.at >= e.start && c.at <= e.end;
        });
    if (!answered) qualifying.push_back(&e);
  }
  if (qualifying.empty()) return std::nullopt;
  const TipDriftEpisode* best = qualifying.front();
  for (const TipDriftEpisode* e : qualifying) {
    if (e->durationMs() > best->durationMs() ||
        (e->durationMs() == best->durationMs() && e->start < best->start)) {
      best = e;
    }
  }
  const int64_t minutes = best->durationMs() / 60000;
  Tip tip;
  tip.kind = TipKind::longDrift;
  tip.headline = best->label + " took " + std::to_string(minutes) + " minutes at " +
                 clock(best->start, zoneID) + ". " + "Queue puts it back on your terms.";
  tip.numbers = {{"minutes", minutes}, {"episodes", static_cast<int64_t>(qualifying.size())}};
  const std::set<int64_t> ids(best->snapshotIDs.begin(), best->snapshotIDs.end());
  tip.evidence.assign(ids.begin(), ids.end());
  tip.costMinutes = minutes;
  return tip;
}

std::string providerName(const std::optional<std::string>& source) {
  if (!source) return "An agent";
  const std::optional<FlowSource> parsed = FlowSource::parse(*source);
  if (!parsed || !parsed->isHook()) return "An agent";
  const std::string event = parsed->hookEvent().value_or("");
  for (std::string_view name : kClaudeCodeEvents) {
    if (event == name) return "Claude Code";
  }
  if (event == "stop" || event == "afterAgentResponse") return "Cursor";
  return "An agent";
}

std::string clock(int64_t ms, std::string_view zoneID) {
  return platform::formatLocalTime(ms, "HH:mm", zoneID);
}

std::vector<Tip> candidates(const TipInput& input, std::string_view zoneID) {
  std::vector<Tip> out;
  for (std::optional<Tip> tip :
       {wroteRepliesByHand(input), agentIdle(input), longDrift(input, zoneID)}) {
    if (tip) out.push_back(std::move(*tip));
  }
  return out;
}

bool allowed(TipKind kind, const std::vector<TipHistory>& history, int64_t now) {
  for (const TipHistory& h : history) {
    if (h.kind != kind) continue;
    if (h.suppressedUntil && *h.suppressedUntil > now) return false;
    if (h.shownAt && now - *h.shownAt < FlowLimits::tipKindCooldownMs) return false;
  }
  return true;
}

std::optional<Tip> pick(const std::vector<Tip>& tips, const std::vector<TipHistory>& history,
                        int64_t now) {
  const Tip* best = nullptr;
  for (const Tip& tip : tips) {
    if (!allowed(tip.kind, history, now)) continue;
    if (!best || tip.costMinutes > best->costMinutes ||
        (tip.costMinutes == best->costMinutes &&
         static_cast<int>(tip.kind) < static_cast<int>(best->kind))) {
      best = &tip;
    }
  }
  if (!best) return std::nullopt;
  return *best;
}

std::optional<int64_t> suppressedUntil(TipAction action, int64_t at) {
  if (action == TipAction::notUseful) return at + FlowLimits::tipNotUsefulCooldownMs;
  return std::nullopt;
}

}  // namespace TipRules

}  // namespace tavrel::flow
