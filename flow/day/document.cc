#include "flow/day/document.h"

#include <algorithm>

#include "flow/review/numbers.h"
#include "platform/local_time.h"

namespace tavrel::flow::FlowDayPicture {

namespace {

std::string_view classWord(Episode::Class cls) {
  switch (cls) {
    case Episode::Class::lane:
      return "lane";
    case Episode::Class::drift:
      return "drift";
    case Episode::Class::other:
      return "other";
  }
  return "other";
}

std::string_view segmentWord(Segment::Kind kind) {
  switch (kind) {
    case Segment::Kind::running:
      return "running";
    case Segment::Kind::waiting:
      return "waiting";
    case Segment::Kind::front:
      return "front";
    case Segment::Kind::open:
      return "open";
  }
  return "open";
}

json::Value objectOf(std::initializer_list<std::pair<std::string, json::Value>> members) {
  json::Value object{json::Object{}};
  for (const auto& [key, value] : members) object.set(key, value);
  return object;
}

std::string span(int64_t from, int64_t to, const std::string& zoneID) {
  return clockLabel(from, zoneID) + "\u2013" + clockLabel(to, zoneID);
}

}  // namespace

json::Value document(const Input& input, const Picture& picture) {
  const std::string& zone = input.zoneID;
  const int64_t end = std::min(input.day.end, input.now);
  const auto [axisFrom, axisTo] = axisBounds(input, picture);

  json::Value groups{json::Array{}};
  groups.push(objectOf({{"id", "hands"}, {"content", "Руки"}, {"order", 0}, {"kind", "hands"}}));
  int64_t order = 1;
  for (const Track& t : picture.tracks) {
    groups.push(objectOf({{"id", "lane-" + std::to_string(t.laneID)},
                          {"content", std::string(enumText(t.kind)) + " · " + t.title},
                          {"order", order++},
                          {"kind", "lane"},
                          {"laneId", t.laneID},
                          {"open", t.isOpen}}));
  }
  groups.push(objectOf(
      {{"id", "calendar"}, {"content", "Календарь"}, {"order", order}, {"kind", "calendar"}}));

  json::Value items{json::Array{}};
  for (size_t i = 0; i < picture.episodes.size(); ++i) {
    const Episode& e = picture.episodes[i];
    const std::string content = e.choice ? e.label + " · " + *e.choice : e.label;
    json::Value item = objectOf(
        {{"id", "ep-" + std::to_string(i)},
         {"group", "hands"},
         {"start", e.from},
         {"end", e.to},
         {"type", "range"},
         {"className", std::string(classWord(e.cls))},
         {"content", content},
         {"title", content + " · " + span(e.from, e.to, zone) + " · " + clock(e.to - e.from)},
         {"kind", "episode"},
         {"label", e.label},
         {"durationMs", e.to - e.from}});
    if (e.cls == Episode::Class::lane) item.set("laneId", e.laneID);
    if (e.choice) item.set("choice", *e.choice);
    items.push(std::move(item));
  }
  for (const Track& t : picture.tracks) {
    const std::string group = "lane-" + std::to_string(t.laneID);
    for (size_t i = 0; i < t.segments.size(); ++i) {
      const Segment& s = t.segments[i];
      std::string content, title;
      switch (s.kind) {
        case Segment::Kind::running:
          content = "бежит · " + clock(s.to - s.from);
          title = content;
          break;
        case Segment::Kind::waiting:
          content = s.label + " · " + clock(s.to - s.from);
          title = content;
          break;
        case Segment::Kind::front:
          title = "окно впереди";
          break;
        case Segment::Kind::open:
          title = "открыт, ничего не наблюдалось";
          break;
      }
      items.push(objectOf({{"id", "seg-" + std::to_string(t.laneID) + "-" + std::to_string(i)},
                           {"group", group},
                           {"start", s.from},
                           {"end", s.to},
                           {"type", "range"},
                           {"className", std::string(segmentWord(s.kind))},
                           {"content", content},
                           {"title", title + " · " + span(s.from, s.to, zone)},
                           {"kind", "segment"},
                           {"segment", std::string(segmentWord(s.kind))},
                           {"laneId", t.laneID},
                           {"durationMs", s.to - s.from}}));
    }
    for (size_t i = 0; i < t.marks.size(); ++i) {
      const Mark& m = t.marks[i];
      items.push(objectOf({{"id", "mark-" + std::to_string(t.laneID) + "-" + std::to_string(i)},
                           {"group", group},
                           {"start", m.at},
                           {"type", "point"},
                           {"className", m.isDecision ? "decision" : "hook"},
                           {"content", m.label},
                           {"title", m.label + " · " + clockLabel(m.at, zone)},
                           {"kind", "mark"},
                           {"laneId", t.laneID},
                           {"decision", m.isDecision}}));
    }
  }
  std::vector<CalendarBlock> blocks = input.blocks;
  std::stable_sort(blocks.begin(), blocks.end(),
                   [](const CalendarBlock& a, const CalendarBlock& b) { return a.from < b.from; });
  for (size_t i = 0; i < blocks.size(); ++i) {
    const CalendarBlock& b = blocks[i];
    items.push(objectOf({{"id", "cal-" + std::to_string(i)},
                         {"group", "calendar"},
                         {"start", b.from},
                         {"end", b.to},
                         {"type", "range"},
                         {"className", end < b.to ? "calendar-future" : "calendar-past"},
                         {"content", b.title},
                         {"title", b.title + " · " + span(b.from, b.to, zone)},
                         {"kind", "calendar"}}));
  }

  json::Value hands{json::Object{}};
  if (!picture.episodes.empty() && picture.episodes.back().to >= end - 60000) {
    const Episode& last = picture.episodes.back();
    hands = objectOf({{"label", last.label},
                      {"class", std::string(classWord(last.cls))},
                      {"since", last.from},
                      {"ms", end - last.from}});
  }

  auto project = [&](const FlowLane& lane) -> std::optional<std::string> {
    if (!lane.projectID) return std::nullopt;
    const auto it = input.projectNames.find(*lane.projectID);
    if (it == input.projectNames.end()) return std::nullopt;
    return it->second;
  };
  json::Value queue{json::Array{}};
  int64_t waiting = 0;
  for (const FlowRankedLane& r : input.ranked) {
    const FlowLane& lane = r.lane;
    if (lane.isWaiting()) ++waiting;
    json::Value entry = objectOf({{"rank", r.rank},
                                  {"laneId", lane.id},
                                  {"title", lane.title},
                                  {"reason", std::string(enumText(r.reason))},
                                  {"kind", std::string(enumText(lane.kind))},
                                  {"run", std::string(enumText(lane.run))},
                                  {"pending", std::string(enumText(lane.pending))},
                                  {"pendingWord", waitingLabel(enumText(lane.pending))},
                                  {"focus", std::string(enumText(lane.focus))},
                                  {"turn", lane.turn},
                                  {"waiting", lane.isWaiting()}});
    if (lane.pendingSince) entry.set("pendingSince", *lane.pendingSince);
    if (auto name = project(lane)) entry.set("project", *name);
    queue.push(std::move(entry));
  }

  json::Value parked{json::Array{}};
  for (const FlowQueueItem& item : input.parked) {
    parked.push(objectOf({{"title", item.title.value_or(item.appName.value_or(item.appBundleID))},
                          {"parkedAt", item.parkedAt}}));
  }

  const FlowReviewNumbers& n = picture.numbers;
  json::Value numbers = objectOf({{"decisions", n.decisionLatencyPairs},
                                  {"laneMs", n.laneMs},
                                  {"driftMs", n.driftMs},
                                  {"otherMs", n.otherMs},
                                  {"openDecisions", n.openDecisions},
                                  {"alertsShown", n.alertsShown},
                                  {"lanesPlanned", n.lanesPlanned},
                                  {"lanesDone", n.lanesDone},
                                  {"lanesDropped", n.lanesDropped},
                                  {"lanesStillRunning", n.lanesStillRunning},
                                  {"unclaimedMs", picture.unclaimedMs},
                                  {"gapMs", picture.gapMs}});
  if (n.decisionLatencyMedianMs) numbers.set("decisionMedianMs", *n.decisionLatencyMedianMs);

  json::Value missing{json::Array{}};
  for (const std::string& line : picture.missing) missing.push(line);

  std::vector<FlowLane> lanes = FlowReview::sortedLanes(input.lanes);
  json::Value laneRows{json::Array{}};
  for (const FlowLane& lane : lanes) {
    const int64_t observations =
        std::count_if(input.observations.begin(), input.observations.end(),
                      [&](const FlowReviewObservation& o) { return o.laneID == lane.id; });
    json::Value row = objectOf({{"id", lane.id},
                                {"kind", std::string(enumText(lane.kind))},
                                {"title", lane.title},
                                {"run", std::string(enumText(lane.run))},
                                {"pending", std::string(enumText(lane.pending))},
                                {"focus", std::string(enumText(lane.focus))},
                                {"turn", lane.turn},
                                {"createdAt", lane.createdAt},
                                {"open", lane.lifetime == FlowLifetime::open},
                                {"observations", observations}});
    if (lane.closedAt) row.set("closedAt", *lane.closedAt);
    if (lane.closeReason) row.set("closeReason", std::string(enumText(*lane.closeReason)));
    if (auto name = project(lane)) row.set("project", *name);
    if (lane.providerSessionID) row.set("providerSessionId", *lane.providerSessionID);
    laneRows.push(std::move(row));
  }

  json::Value doc = objectOf({{"day", input.day.key},
                              {"now", input.now},
                              {"end", end},
                              {"dayStart", input.day.start},
                              {"dayEnd", input.day.end},
                              {"running", input.now < input.day.end},
                              {"axisFrom", axisFrom},
                              {"axisTo", axisTo},
                              {"tz", platform::timeZoneID(zone)},
                              {"build", input.build},
                              {"groups", std::move(groups)},
                              {"items", std::move(items)},
                              {"hands", std::move(hands)},
                              {"queue", std::move(queue)},
                              {"parked", std::move(parked)},
                              {"numbers", std::move(numbers)},
                              {"missing", std::move(missing)},
                              {"lanes", std::move(laneRows)},
                              {"waiting", waiting}});
  if (input.sessionID) doc.set("session", *input.sessionID);
  return doc;
}

std::string documentText(const json::Value& document) {
  std::string text;
  try {
    json::WriteOptions options = json::WriteOptions::compact();
    options.keyOrder = json::KeyOrder::sorted;
    options.escapeSlashes = true;
    text = json::write(document, options);
  } catch (const Error&) {
    return "{}";
  }
  // "<", ">" and "&" appear only inside strings in JSON: written as escapes they read back
  // the same and cannot end the data element or open a comment or a tag.
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '<')
      out += "\\u003c";
    else if (c == '>')
      out += "\\u003e";
    else if (c == '&')
      out += "\\u0026";
    else
      out += c;
  }
  return out;
}

}  // namespace tavrel::flow::FlowDayPicture
