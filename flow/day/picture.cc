#include "flow/day/picture.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "flow/drift/drift_rule_store.h"
#include "flow/review/numbers.h"
#include "flow/session/session_store.h"
#include "platform/local_time.h"
#include "platform/text.h"
#include "platform/zone_days.h"
#include "store/entities/entities.h"
#include "store/flow/flow_drift.h"
#include "store/flow/flow_observations.h"
#include "store/flow/flow_open_session.h"

namespace tavrel::flow::FlowDayPicture {

namespace {

constexpr int64_t kHourMs = 3600000;

// One stretch of a lane's state being walked: open since `start`.
struct Stretch {
  std::optional<int64_t> start{};
};

}  // namespace

// ---- Loading ---------------------------------------------------------------------------------

Input load(const FlowDay& day, store::TavrelStore& store, int64_t now, std::string zoneID,
           std::vector<CalendarBlock> blocks, std::string buildLabel) {
  FlowReviewInput review = FlowReviewInput::loadDay(day, store, now);
  Input input;
  input.day = day;
  input.now = now;
  input.zoneID = std::move(zoneID);

  std::optional<FlowSession> session;
  try {
    if (auto snapshot = store::openFlowSessionSnapshot(store)) {
      session = FlowSessionStore::session(*snapshot);
    }
  } catch (const Error&) {
    session.reset();
  }
  if (session) {
    FlowRankingContext context;
    context.now = now;
    for (const FlowLane& lane : session->openLanes()) {
      if (lane.focus == FlowFocus::front) {
        context.previousFrontLaneID = lane.id;
        break;
      }
    }
    input.ranked = FlowRanking::rank(session->lanes, context);
    input.parked = FlowQueue(store).parked(session->id, 50);
    input.sessionID = session->id;
  }

  for (const FlowLane& lane : review.lanes) {
    if (!lane.projectID || input.projectNames.contains(*lane.projectID)) continue;
    try {
      if (auto entity = store::entity(store, *lane.projectID)) {
        input.projectNames[*lane.projectID] = entity->canonicalName;
      }
    } catch (const Error&) {
      // No name for it.
    }
  }

  input.lanes = review.lanes;
  std::vector<FlowReviewObservation> observations = std::move(review.observations);
  if (session) {
    std::set<int64_t> known;
    for (const FlowLane& lane : review.lanes) known.insert(lane.id);
    for (const FlowLane& lane : session->lanes) {
      if (known.contains(lane.id)) continue;
      input.lanes.push_back(lane);
      try {
        for (const auto& row : store::flowObservations(store, lane.id, std::nullopt, std::nullopt,
                                                       FlowReview::observationsPerLane)) {
          if (auto o = FlowReviewObservation::fromRecord(row))
            observations.push_back(std::move(*o));
        }
      } catch (const Error&) {
        // The lane is drawn without observations.
      }
    }
  }
  input.observations = inLogOrder(std::move(observations));
  input.ledger = std::move(review.ledger);
  input.rules = std::move(review.driftRules);
  input.events = std::move(review.events);
  input.blocks = std::move(blocks);
  input.build = std::move(buildLabel);
  return input;
}

// ---- Episodes --------------------------------------------------------------------------------

std::vector<Episode> episodes(const Input& input) {
  const int64_t visibleEnd = std::min(input.day.end, input.now);
  const std::vector<FlowLane> lanes = FlowReview::sortedLanes(input.lanes);
  std::vector<store::TimeLedgerRecord> rows = input.ledger;
  std::stable_sort(rows.begin(), rows.end(),
                   [](const auto& a, const auto& b) { return a.startedAt < b.startedAt; });
  std::vector<Episode> out;
  for (const store::TimeLedgerRecord& row : rows) {
    const int64_t from = std::max(row.startedAt, input.day.start);
    const int64_t to = std::min(row.endedAt, visibleEnd);
    if (from >= to) continue;
    Episode e;
    e.from = from;
    e.to = to;
    const FlowReview::LedgerClaim cls = FlowReview::claimOf(row, lanes, input.rules);
    switch (cls.kind) {
      case FlowLedgerClass::Kind::lane:
        e.cls = Episode::Class::lane;
        e.laneID = cls.lane->id;
        e.label = cls.lane->title;
        break;
      case FlowLedgerClass::Kind::drift:
        e.cls = Episode::Class::drift;
        e.driftText = cls.key->text;
        e.label = cls.key->text;
        break;
      case FlowLedgerClass::Kind::other:
        e.label = otherLabel(row);
        break;
    }
    if (!out.empty() && out.back().sameClass(e) && out.back().label == e.label &&
        from - out.back().to <= mergeGapMs) {
      out.back().to = to;
    } else {
      out.push_back(std::move(e));
    }
  }
  for (Episode& e : out) {
    if (e.cls != Episode::Class::drift) continue;
    for (const FlowEvent& event : input.events) {
      if (event.kind != FlowEventKind::driftChoice) continue;
      if (event.at < e.from - choiceBeforeMs || event.at > e.to + choiceAfterMs) continue;
      const auto it = event.props.find("choice");
      if (it != event.props.end() && it->second.kind == FlowEventValue::Kind::label) {
        e.choice = it->second.text;
      }
      break;
    }
  }
  return out;
}

// ---- Tracks ----------------------------------------------------------------------------------

std::string waitingLabel(std::string_view word) {
  if (word == "turn_ended") return "ждёт тебя";
  if (word == "needs_input") return "спрашивает";
  if (word == "needs_permission") return "нужно разрешение";
  if (word == "review_requested") return "wants a review";
  if (word == "due") return "due";
  if (word == "soon") return "soon";
  return "";
}

Track track(const FlowLane& lane, const std::vector<FlowReviewObservation>& observations,
            const Input& input) {
  const int64_t cap = std::min(input.day.end, input.now);
  std::vector<FlowReviewObservation> mine;
  for (const FlowReviewObservation& o : observations) {
    if (o.laneID == lane.id) mine.push_back(o);
  }
  mine = inLogOrder(std::move(mine));
  Track t;
  t.laneID = lane.id;
  t.title = lane.title;
  t.kind = lane.kind;
  t.isOpen = lane.lifetime == FlowLifetime::open;
  Stretch running, waiting, front;
  std::string waitingText;
  auto close = [&](Stretch& s, int64_t at, int64_t limit, Segment::Kind kind,
                   const std::string& label) {
    bool added = false;
    if (s.start && *s.start < at) {
      t.segments.push_back({std::max(*s.start, input.day.start), std::min(limit, at), kind, label});
      added = true;
    }
    s.start.reset();
    return added;
  };
  for (const FlowReviewObservation& o : mine) {
    const int64_t at = o.observedAt;
    switch (o.field) {
      case FlowField::run: {
        if (o.to == "running") {
          if (!running.start) running.start = at;
        } else {
          close(running, at, cap, Segment::Kind::running, "running");
        }
        if (o.source.starts_with("hook:")) {
          const std::string_view event = std::string_view(o.source).substr(5);
          if (event == "Stop" || o.to == "finished") {
            t.marks.push_back({at, "вернулся", false});
          } else if (event == "UserPromptSubmit") {
            t.marks.push_back({at, "prompt", false});
          }
        } else if (o.to == "finished") {
          t.marks.push_back({at, "finished · " + o.source, false});
        } else if (o.to == "failed") {
          t.marks.push_back({at, "failed", false});
        }
        break;
      }
      case FlowField::pending:
        if (o.to == "none") {
          close(waiting, at, cap, Segment::Kind::waiting, waitingText);
          if (o.source == "user") {
            t.marks.push_back({at, "decided", true});
          } else if (o.source.starts_with("hook:UserPromptSubmit")) {
            t.marks.push_back({at, "prompt", true});
          }
        } else {
          if (!waiting.start) waiting.start = at;
          waitingText = waitingLabel(o.to);
        }
        break;
      case FlowField::focus:
        if (o.to == "front") {
          if (!front.start) front.start = at;
        } else {
          close(front, at, cap, Segment::Kind::front, "front");
        }
        break;
      case FlowField::lifetime:
        if (o.to == "closed") t.marks.push_back({at, "closed", false});
        break;
    }
  }
  int64_t end = cap;
  if (lane.lifetime == FlowLifetime::closed) end = std::min(cap, lane.closedAt.value_or(cap));
  close(running, end, end, Segment::Kind::running, "running");
  close(waiting, end, end, Segment::Kind::waiting, waitingText);
  const bool frontAdded = close(front, end, end, Segment::Kind::front, "front");
  if (!frontAdded && t.segments.empty()) {
    t.segments.push_back(
        {std::max(lane.createdAt, input.day.start), end, Segment::Kind::open, "open"});
  }
  std::stable_sort(t.segments.begin(), t.segments.end(),
                   [](const Segment& a, const Segment& b) { return a.from < b.from; });
  return t;
}

// ---- The picture -----------------------------------------------------------------------------

Picture build(const Input& input) {
  Picture p;
  p.episodes = episodes(input);
  std::vector<FlowLane> lanes = input.lanes;
  std::stable_sort(lanes.begin(), lanes.end(), [](const FlowLane& a, const FlowLane& b) {
    const bool aOpen = a.lifetime == FlowLifetime::open, bOpen = b.lifetime == FlowLifetime::open;
    if (aOpen != bOpen) return aOpen;
    return a.ordinal < b.ordinal;
  });
  for (const FlowLane& lane : lanes) p.tracks.push_back(track(lane, input.observations, input));

  FlowReviewInput review;
  review.lanes = input.lanes;
  review.windowStart = input.day.start;
  review.observations = input.observations;
  review.ledger = input.ledger;
  review.driftRules = input.rules;
  review.events = input.events;
  review.now = input.now;
  review.explicitEnd = input.day.end;
  p.numbers = FlowReview::compute(review).numbers;

  int64_t covered = 0;
  for (const Episode& e : p.episodes) {
    covered += e.to - e.from;
    if (e.cls == Episode::Class::other) p.unclaimedMs += e.to - e.from;
  }
  int64_t span = 0;
  if (!p.episodes.empty()) {
    const int64_t spanEnd = input.now < input.day.end ? input.now : p.episodes.back().to;
    span = spanEnd - p.episodes.front().from;
  }
  const int64_t rawGap = span - covered;
  p.gapMs = std::max<int64_t>(rawGap, 0);

  std::set<int64_t> hooked;
  for (const FlowReviewObservation& o : input.observations) {
    if (o.source.starts_with("hook:")) hooked.insert(o.laneID);
  }
  bool waitingOnOthers = false;
  for (const FlowLane& lane : input.lanes) {
    if (lane.kind == FlowLaneKind::agent && !hooked.contains(lane.id)) ++p.unconfirmedAgentLanes;
    if (lane.kind == FlowLaneKind::conversation || lane.kind == FlowLaneKind::review) {
      waitingOnOthers = true;
    }
  }

  if (p.unclaimedMs >= 1) {
    p.missing.push_back(clock(p.unclaimedMs) +
                        " in front of windows no lane claims — those are the work lanes dwell has "
                        "not born yet (X-69 step 2); today they are drawn grey by app and title.");
  }
  if (!waitingOnOthers) {
    p.missing.push_back(
        "No waiting-on-others lanes: nothing creates a review or conversation lane yet (X-69 "
        "G2/G3), so the people you wait for are not on the picture.");
  }
  if (p.unconfirmedAgentLanes > 0) {
    p.missing.push_back(std::to_string(p.unconfirmedAgentLanes) +
                        " agent lane(s) no hook has spoken for — proposals, not facts.");
  }
  if (rawGap > 300000) {
    p.missing.push_back(clock(p.gapMs) +
                        " with no ledger row since the first one today: the Mac was asleep or "
                        "locked, capture was paused, or Tavrel was not running — hooks fired then "
                        "were dropped, not queued.");
  }
  if (input.blocks.empty()) {
    p.missing.push_back("No calendar blocks: the calendar is not authorised, or the day has none.");
  }
  return p;
}

std::pair<int64_t, int64_t> axisBounds(const Input& input, const Picture& picture) {
  const int64_t end = std::min(input.now, input.day.end);
  std::optional<int64_t> earliest;
  auto lower = [&](int64_t v) { earliest = earliest ? std::min(*earliest, v) : v; };
  if (!picture.episodes.empty()) lower(picture.episodes.front().from);
  std::optional<int64_t> highest;
  for (const Track& t : picture.tracks) {
    for (const Segment& s : t.segments) {
      if (s.kind != Segment::Kind::open) lower(s.from);
      highest = highest ? std::max(*highest, s.to) : s.to;
    }
    for (const Mark& m : t.marks) lower(m.at);
  }
  for (const CalendarBlock& b : input.blocks) {
    if (b.to <= end) lower(b.from);
  }
  const int64_t c = earliest.value_or(end - kHourMs);
  const bool over = input.now >= input.day.end;
  const int64_t d = over && !picture.episodes.empty() ? picture.episodes.back().to : end;
  const int64_t h = std::max(highest.value_or(d), d);
  int64_t i = std::min(end, h);
  if (!over) {
    for (const CalendarBlock& b : input.blocks) {
      if (b.from >= end && b.from <= end + 2 * kHourMs) i = std::max(i, b.to);
    }
  }
  int64_t from = floorTo(std::min(i - 2700000, c), 900000, input.zoneID);
  from = std::max(from, input.day.start);
  int64_t to = std::max(i + 300000, from + 2700000);
  to = std::min(to, input.day.end);
  return {from, to};
}

int64_t floorTo(int64_t ms, int64_t stepMs, const std::string& zoneID) {
  platform::ZoneDays days(zoneID);
  const int64_t midnight = days.dayStart(ms).value_or(ms);
  return midnight + stepMs * ((ms - midnight) / stepMs);
}

std::string clockLabel(int64_t ms, const std::string& zoneID) {
  return platform::formatLocalTime(ms, "HH:mm", zoneID);
}

std::string clock(int64_t ms) {
  if (ms < 60000) return std::to_string(std::max<int64_t>(ms, 0) / 1000) + " с";
  if (ms < kHourMs) return std::to_string(ms / 60000) + " м";
  char minutes[8];
  std::snprintf(minutes, sizeof minutes, "%02d", static_cast<int>((ms % kHourMs) / 60000));
  return std::to_string(ms / kHourMs) + " ч " + minutes + " м";
}

std::string otherLabel(const store::TimeLedgerRecord& row) {
  std::string label;
  if (row.appName) {
    label = *row.appName;
  } else {
    std::string_view id = row.appBundleID;
    std::string_view last;
    size_t begin = 0;
    while (begin <= id.size()) {
      const size_t dot = id.find('.', begin);
      const std::string_view part =
          id.substr(begin, dot == std::string_view::npos ? dot : dot - begin);
      if (!part.empty()) last = part;
      if (dot == std::string_view::npos) break;
      begin = dot + 1;
    }
    label = last.empty() ? row.appBundleID : std::string(last);
  }
  if (row.windowTitle) {
    const std::string title = platform::trimmed(*row.windowTitle, platform::TrimSet::whitespaces);
    if (!title.empty()) label += " · " + std::string(platform::graphemePrefix(title, 40));
  }
  return label;
}

}  // namespace tavrel::flow::FlowDayPicture
