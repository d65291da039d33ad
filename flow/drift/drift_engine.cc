#include "flow/drift/drift_engine.h"

#include <algorithm>

#include "flow/session/limits.h"
#include "platform/text.h"

namespace tavrel::flow::DriftEngine {

namespace {

using store::AttentionOutcome;

FlowEvent choiceEvent(std::string_view choice, int64_t minutes, int64_t at) {
  return FlowEvent{FlowEventKind::driftChoice,
                   std::nullopt,
                   {{"choice", FlowEventValue::label(std::string(choice))},
                    {"minutes", FlowEventValue::integer(minutes)}},
                   at};
}

void append(std::vector<DriftDecision>& to, std::vector<DriftDecision> more) {
  for (DriftDecision& d : more) to.push_back(std::move(d));
}

bool hasOpenLane(const std::vector<FlowLane>& lanes, std::optional<int64_t> id = std::nullopt) {
  return std::any_of(lanes.begin(), lanes.end(), [&](const FlowLane& lane) {
    return lane.lifetime == FlowLifetime::open && (!id || lane.id == *id);
  });
}

// Lane work seen while done working: five minutes of it without a longer gap than a minute
// clears done working.
std::vector<DriftDecision> backAtWorkProgress(DriftState& state, int64_t now) {
  if (!state.backAtWorkSince || !state.backAtWorkLastSeen) {
    state.backAtWorkSince = now;
    state.backAtWorkLastSeen = now;
    return {};
  }
  if (now - *state.backAtWorkLastSeen <= sightingGapMs) {
    state.backAtWorkLastSeen = now;
    if (now - *state.backAtWorkSince >= FlowLimits::backAtWorkMs) {
      state.clearDoneWorking();
      return {DriftDecision::backAtWork()};
    }
    return {};
  }
  state.backAtWorkSince = now;
  state.backAtWorkLastSeen = now;
  return {};
}

bool acceptedMinutes(int64_t minutes) {
  return std::find(FlowLimits::doNowChoicesMinutes.begin(), FlowLimits::doNowChoicesMinutes.end(),
                   minutes) != FlowLimits::doNowChoicesMinutes.end();
}

}  // namespace

Observation observe(DriftState state, const std::optional<DriftForeground>& foreground,
                    const std::vector<FlowLane>& lanes, const std::vector<DriftRule>& rules,
                    const std::optional<DriftSensorVerdict>& sensor,
                    const std::optional<SemanticDiversion>& semanticDiversion, int64_t now) {
  Observation out;
  // 1. Done working lapses after 16 hours.
  if (state.doneWorkingSince && now - *state.doneWorkingSince >= FlowLimits::doneWorkingMaxMs) {
    state.clearDoneWorking();
  }
  const bool doneWorking = state.doneWorkingSince.has_value();
  // 2, 3. Nothing in front, or no lane to drift from.
  if (!foreground || !hasOpenLane(lanes)) {
    state.candidate.reset();
    out.state = std::move(state);
    return out;
  }
  // 4. A lane claims the window.
  if (const std::optional<int64_t> laneID = claim(*foreground, lanes)) {
    state.lastFrontLaneID = laneID;
    state.candidate.reset();
    if (doneWorking) {
      out.decisions = backAtWorkProgress(state, now);
    } else if (state.alert && state.alert->phase.isRunning()) {
      DriftAlert alert = std::move(*state.alert);
      state.alert.reset();
      out.decisions = settle(alert, DriftEnding::returnedToWork());
      out.decisions.push_back(DriftDecision::hidePill());
    }
    out.state = std::move(state);
    return out;
  }
  // 5. The sensor says the window is work.
  if (sensor && sensor->isWork()) {
    if (sensor->kind == DriftSensorVerdict::Kind::aboutLane) state.lastFrontLaneID = sensor->laneID;
    state.candidate.reset();
    out.sensorConsumed = true;
    if (doneWorking) {
      out.decisions = backAtWorkProgress(state, now);
    } else if (state.alert &&
               platform::equalIgnoringCase(foreground->appBundleID, state.alert->appBundleID)) {
      DriftAlert alert = std::move(*state.alert);
      state.alert.reset();
      const DriftEnding ending = alert.phase.kind == DriftAlertPhase::Kind::choosing
                                     ? DriftEnding::retracted()
                                     : DriftEnding::dropped(alert.phase);
      out.decisions = settle(alert, ending);
      out.decisions.push_back(DriftDecision::retract(alert.appBundleID));
    }
    out.state = std::move(state);
    return out;
  }
  // 6. The rules, or a window reading's diversion.
  std::optional<DriftMatch> found = match(*foreground, rules);
  if (!found && semanticDiversion && !semanticDiversion->surfaceKey.empty() &&
      hasOpenLane(lanes, semanticDiversion->intendedLaneID) && !excepted(*foreground, rules)) {
    found = DriftMatch{DriftKey::surface(semanticDiversion->surfaceKey), {}};
    state.lastFrontLaneID = semanticDiversion->intendedLaneID;
  }
  if (state.alert) {
    if (found && found->key == state.alert->key && foreground->snapshotID) {
      state.alert->snapshotID = foreground->snapshotID;
    }
  } else if (doneWorking) {
    state.candidate.reset();
    if (found) {
      state.backAtWorkSince.reset();
      state.backAtWorkLastSeen.reset();
    }
  } else if (state.isPaused(now) || !found || state.dismissed.contains(found->key) ||
             (state.suppressedUntil.contains(found->key) &&
              state.suppressedUntil.at(found->key) > now)) {
    state.candidate.reset();
  } else {
    std::string text = label(found->key, *foreground);
    if (state.candidate && state.candidate->key == found->key &&
        now - state.candidate->lastSeen <= sightingGapMs) {
      DriftCandidate& c = *state.candidate;
      c.rules = std::move(found->rules);
      c.appBundleID = foreground->appBundleID;
      c.label = std::move(text);
      c.lastSeen = now;
      if (foreground->snapshotID) c.snapshotID = foreground->snapshotID;
    } else {
      state.candidate = DriftCandidate{
          found->key, std::move(found->rules), foreground->appBundleID, std::move(text), now,
          now,        foreground->snapshotID};
    }
  }
  out.state = std::move(state);
  return out;
}

Step tick(DriftState state, bool sensorInFlight, const BudgetCheck& budget, int64_t now) {
  Step out;
  std::erase_if(state.shownAt, [&](int64_t t) { return now - t >= hourMs; });
  std::erase_if(state.suppressedUntil, [&](const auto& entry) { return entry.second <= now; });
  if (state.pausedUntil && now >= *state.pausedUntil) state.pausedUntil.reset();
  if (state.budgetHeldUntil && now >= *state.budgetHeldUntil) state.budgetHeldUntil.reset();

  if (!state.alert) {
    if (!state.candidate) {
      // Nothing to ripen.
    } else if (now - state.candidate->lastSeen > FlowLimits::driftGraceMs) {
      state.candidate.reset();
    } else if (now - state.candidate->since < FlowLimits::driftGraceMs ||
               (sensorInFlight && now - state.candidate->since <
                                      FlowLimits::driftGraceMs + FlowLimits::sensorWaitMs) ||
               state.isPaused(now) ||
               static_cast<int64_t>(state.shownAt.size()) >= FlowLimits::maxAlertsPerHour ||
               state.budgetHeldUntil) {
      // Not yet.
    } else if (const auto refusal = budget ? budget() : std::nullopt) {
      state.budgetHeldUntil = now + FlowLimits::driftBudgetRecheckMs;
      out.decisions.push_back(DriftDecision::held(*refusal));
    } else {
      const DriftCandidate& c = *state.candidate;
      DriftAlert alert{c.key,
                       c.rules,
                       c.appBundleID,
                       c.label,
                       c.since,
                       now,
                       c.snapshotID,
                       state.lastFrontLaneID,
                       DriftAlertPhase::choosing(),
                       std::nullopt};
      state.candidate.reset();
      state.shownAt.push_back(now);
      const std::optional<DriftRule> first = alert.rule();
      out.decisions.push_back(DriftDecision::showPill(alert));
      out.decisions.push_back(DriftDecision::record(shownEvent(first, now)));
      if (first && first->id) out.decisions.push_back(DriftDecision::hit(*first->id));
      state.alert = std::move(alert);
    }
    out.state = std::move(state);
    return out;
  }

  DriftAlert& alert = *state.alert;
  switch (alert.phase.kind) {
    case DriftAlertPhase::Kind::counting:
      if (now >= alert.phase.at) {
        alert.phase = DriftAlertPhase::back(now);
        out.decisions.push_back(DriftDecision::showPill(alert));
      }
      break;
    case DriftAlertPhase::Kind::back:
      if (now - alert.phase.at >= FlowLimits::driftPillTimeoutMs) {
        out.decisions = settle(alert, DriftEnding::stayExpired());
        out.decisions.push_back(DriftDecision::hidePill());
        state.alert.reset();
        state.candidate.reset();
      }
      break;
    case DriftAlertPhase::Kind::queued:
    case DriftAlertPhase::Kind::delegated:
      if (now - alert.phase.at >= FlowLimits::sessionDoneHoldMs) {
        out.decisions = settle(alert, DriftEnding::dropped(alert.phase));
        out.decisions.push_back(DriftDecision::hidePill());
        state.alert.reset();
        state.candidate.reset();
      }
      break;
    case DriftAlertPhase::Kind::choosing:
      if (now - alert.shownAt >= FlowLimits::driftPillTimeoutMs) {
        const DriftKey key = alert.key;
        const int64_t until = now + FlowLimits::driftIgnoreSuppressMs;
        state.ignoredInARow += 1;
        out.decisions = settle(alert, DriftEnding::expired());
        out.decisions.push_back(DriftDecision::record(choiceEvent("ignored", 0, now)));
        out.decisions.push_back(DriftDecision::suppress(key, until));
        out.decisions.push_back(DriftDecision::hidePill());
        state.alert.reset();
        state.candidate.reset();
        state.suppressedUntil[key] = until;
        if (!state.pausedUntil && state.ignoredInARow >= FlowLimits::ignoredBeforePause) {
          state.pausedUntil = now + FlowLimits::driftPauseMs;
          out.decisions.push_back(DriftDecision::pause());
        }
      }
      break;
  }
  out.state = std::move(state);
  return out;
}

Step choose(DriftState state, DriftChoice choice, int64_t now) {
  Step out;
  using Phase = DriftAlertPhase::Kind;
  using Choice = DriftChoice::Kind;
  if (!state.alert || state.alert->phase.kind == Phase::queued ||
      state.alert->phase.kind == Phase::delegated) {
    out.state = std::move(state);
    return out;
  }
  if (state.alert->phase.kind == Phase::counting && choice.kind != Choice::switchTo &&
      choice.kind != Choice::doneWorking) {
    out.state = std::move(state);
    return out;
  }
  state.ignoredInARow = 0;
  DriftAlert& alert = *state.alert;
  out.decisions = settle(alert, DriftEnding::chose(choice));
  switch (choice.kind) {
    case Choice::notDistraction: {
      out.decisions.push_back(DriftDecision::record(choiceEvent("not_distraction", 0, now)));
      for (const DriftRule& rule : alert.rules) {
        if (rule.source == DriftRuleSource::learned && rule.id) {
          out.decisions.push_back(DriftDecision::deleteRule(*rule.id));
        } else if (rule.source == DriftRuleSource::builtin ||
                   rule.source == DriftRuleSource::user) {
          out.decisions.push_back(DriftDecision::writeRule(
              DriftRule(std::nullopt, rule.kind, rule.pattern(), DriftRuleSource::exception, 0)));
        }
      }
      state.dismissed.insert(alert.key);
      state.alert.reset();
      state.candidate.reset();
      out.decisions.push_back(DriftDecision::hidePill());
      break;
    }
    case Choice::doneWorking:
      out.decisions.push_back(DriftDecision::record(choiceEvent("do_now", 0, now)));
      state.doneWorkingSince = now;
      state.backAtWorkSince.reset();
      state.backAtWorkLastSeen.reset();
      state.candidate.reset();
      state.alert.reset();
      out.decisions.push_back(DriftDecision::doneWorking(now));
      out.decisions.push_back(DriftDecision::hidePill());
      break;
    case Choice::doNow: {
      const int64_t minutes = acceptedMinutes(choice.value) ? choice.value : state.lastDoNowMinutes;
      state.lastDoNowMinutes = minutes;
      alert.phase = DriftAlertPhase::counting(now + minutes * 60000, minutes);
      out.decisions.push_back(DriftDecision::record(choiceEvent("do_now", minutes, now)));
      out.decisions.push_back(DriftDecision::showPill(alert));
      const DriftKey key = alert.key;
      const std::vector<DriftRule> rules = alert.rules;
      append(out.decisions, learn(state, key, rules));
      break;
    }
    case Choice::switchTo:
    case Choice::queue:
    case Choice::delegate: {
      out.decisions.push_back(DriftDecision::record(choiceEvent("queue", 0, now)));
      if (alert.snapshotID) {
        out.decisions.push_back(DriftDecision::park(alert.appBundleID, *alert.snapshotID));
      }
      if (choice.kind == Choice::delegate) {
        out.decisions.push_back(DriftDecision::delegate(alert.appBundleID, alert.snapshotID));
      }
      const DriftKey key = alert.key;
      const std::vector<DriftRule> rules = alert.rules;
      append(out.decisions, learn(state, key, rules));
      state.candidate.reset();
      if (choice.kind == Choice::switchTo) {
        out.decisions.push_back(DriftDecision::raise(choice.value));
        alert.phase = DriftAlertPhase::queued(now);
        out.decisions.push_back(DriftDecision::showPill(alert));
      } else if (alert.laneID) {
        out.decisions.push_back(DriftDecision::raise(*alert.laneID));
        alert.phase = choice.kind == Choice::queue ? DriftAlertPhase::queued(now)
                                                   : DriftAlertPhase::delegated(now);
        out.decisions.push_back(DriftDecision::showPill(alert));
      } else {
        state.alert.reset();
        out.decisions.push_back(DriftDecision::hidePill());
      }
      break;
    }
  }
  out.state = std::move(state);
  return out;
}

Step back(DriftState state, int64_t /*now*/) {
  Step out;
  if (state.alert && state.alert->phase.isRunning()) {
    DriftAlert alert = std::move(*state.alert);
    state.alert.reset();
    state.candidate.reset();
    out.decisions = settle(alert, DriftEnding::back());
    if (alert.laneID) out.decisions.push_back(DriftDecision::raise(*alert.laneID));
    out.decisions.push_back(DriftDecision::hidePill());
  }
  out.state = std::move(state);
  return out;
}

std::vector<DriftDecision> learn(DriftState& state, const DriftKey& key,
                                 const std::vector<DriftRule>& rules) {
  if (key.kind == DriftKey::Kind::surface) return {};
  int64_t& count = state.choices[key];
  const int64_t before = count;
  count = before + 1;
  if (before != 1) return {};
  for (const DriftRule& rule : rules) {
    if (rule.source == DriftRuleSource::learned) return {};
  }
  return {DriftDecision::writeRule(
      DriftRule(std::nullopt, key.ruleKind(), key.text, DriftRuleSource::learned, 0))};
}

std::optional<store::AttentionOutcome> attentionOutcome(const DriftEnding& ending) {
  switch (ending.kind) {
    case DriftEnding::Kind::chose:
      switch (ending.choice.kind) {
        case DriftChoice::Kind::doNow:
          return std::nullopt;
        case DriftChoice::Kind::switchTo:
        case DriftChoice::Kind::queue:
        case DriftChoice::Kind::delegate:
          return AttentionOutcome::acted;
        case DriftChoice::Kind::notDistraction:
        case DriftChoice::Kind::doneWorking:
          return AttentionOutcome::dismissed;
      }
      return std::nullopt;
    case DriftEnding::Kind::dropped:
      switch (ending.phase.kind) {
        case DriftAlertPhase::Kind::counting:
        case DriftAlertPhase::Kind::back:
          return AttentionOutcome::dismissed;
        case DriftAlertPhase::Kind::queued:
        case DriftAlertPhase::Kind::delegated:
          return AttentionOutcome::acted;
        case DriftAlertPhase::Kind::choosing:
          return AttentionOutcome::ignored;
      }
      return std::nullopt;
    case DriftEnding::Kind::back:
    case DriftEnding::Kind::returnedToWork:
      return AttentionOutcome::acted;
    case DriftEnding::Kind::expired:
    case DriftEnding::Kind::retracted:
      return AttentionOutcome::ignored;
    case DriftEnding::Kind::stayExpired:
      return AttentionOutcome::dismissed;
  }
  return std::nullopt;
}

std::vector<DriftDecision> settle(DriftAlert& alert, const DriftEnding& ending) {
  if (!alert.attentionID) return {};
  const std::optional<AttentionOutcome> outcome = attentionOutcome(ending);
  if (!outcome) return {};
  const int64_t id = *alert.attentionID;
  alert.attentionID.reset();
  return {DriftDecision::resolveAttention(id, *outcome)};
}

std::string label(const DriftKey& key, const DriftForeground& foreground) {
  switch (key.kind) {
    case DriftKey::Kind::app:
      return foreground.appName.empty() ? foreground.appBundleID : foreground.appName;
    case DriftKey::Kind::domain:
      return key.text;
    case DriftKey::Kind::surface:
      return foreground.appName.empty() ? std::string("Current page") : foreground.appName;
  }
  return {};
}

FlowEvent shownEvent(const std::optional<DriftRule>& rule, int64_t at) {
  const std::string_view source =
      rule ? enumText(rule->source) : enumText(DriftRuleSource::builtin);
  return FlowEvent{FlowEventKind::driftAlertShown,
                   std::nullopt,
                   {{"grace_s", FlowEventValue::integer(FlowLimits::driftGraceMs / 1000)},
                    {"rule_source", FlowEventValue::label(std::string(source))}},
                   at};
}

bool parkedVisible(int64_t waiting) { return waiting == 0; }

}  // namespace tavrel::flow::DriftEngine
