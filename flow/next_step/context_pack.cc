// Building a pack walks the sections in order: the waiting lanes and each lane's rank reason
// first (from the ranking alone), then one evidence read per open lane in ordinal order, the
// follow-ups, the recent windows, the calendar and the parked items, each source asked once
// and only after the previous one answered. A source's failure ends the build; nothing
// partial is returned.
#include "flow/next_step/context_pack.h"

#include <algorithm>
#include <map>
#include <set>

#include "flow/next_step/line_text.h"
#include "flow/session/limits.h"
#include "platform/saturating.h"
#include "platform/text.h"

namespace tavrel::flow {

namespace {

constexpr std::string_view kDash = " \u2014 ";
constexpr std::string_view kCutNote = "\n\n(the rest of the pack did not fit)";

std::string snapTag(int64_t snapshotID) { return " [snap:" + std::to_string(snapshotID) + "]"; }

std::string quotedTitle(std::string_view title) {
  return "\"" + FlowPackBuilder::oneLine(title, FlowPackBuilder::titleChars) + "\"";
}

std::string elapsed(int64_t now, int64_t since) {
  return FlowPackBuilder::minutes(platform::saturatingSub(now, since));
}

// Whether the text holds only blanks and printable ASCII: no line break or tab to split at,
// no white space to trim but the blank, and one character per byte.
bool printableASCII(std::string_view text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

}  // namespace

const FlowPackSection* FlowContextPack::section(std::string_view title) const {
  for (const FlowPackSection& s : sections) {
    if (s.title == title) return &s;
  }
  return nullptr;
}

std::string FlowContextPack::rendered() const {
  std::string text;
  for (size_t i = 0; i < sections.size(); ++i) {
    if (i > 0) text += "\n\n";
    text += "## ";
    text += sections[i].title;
    text += "\n";
    if (sections[i].lines.empty()) {
      text += FlowPackSection::emptyMarker;
      continue;
    }
    for (size_t j = 0; j < sections[i].lines.size(); ++j) {
      if (j > 0) text += "\n";
      text += "- ";
      text += sections[i].lines[j];
    }
  }
  return capped(text);
}

std::string FlowContextPack::capped(std::string_view text) {
  auto budget = static_cast<size_t>(FlowLimits::packChars);
  std::string_view head = platform::graphemePrefix(text, budget);
  if (head.size() == text.size()) return std::string(text);
  size_t lastFeed = head.rfind('\n');
  if (lastFeed == std::string_view::npos) return std::string(head);
  std::string out(head.substr(0, lastFeed));
  out += kCutNote;
  return out;
}

std::string FlowPackBuilder::minutes(int64_t ms) {
  if (ms < 0) return "0 min";
  if (ms < 3600000) return std::to_string(ms / 60000) + " min";
  int64_t rest = (ms / 60000) % 60;
  std::string out = std::to_string(ms / 3600000) + " h ";
  if (rest < 10) out += "0";
  out += std::to_string(rest);
  out += " min";
  return out;
}

std::string FlowPackBuilder::oneLine(std::string_view text, size_t limit) {
  if (printableASCII(text)) {
    // Most titles and evidence lines: the same steps as below, done on bytes.
    size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    std::string_view line = text.substr(first, text.find_last_not_of(' ') - first + 1);
    if (line.size() <= limit) return std::string(line);
    std::string cut(line.substr(0, limit));
    cut += "\u2026";
    return cut;
  }
  std::string joined = platform::join(lineBreakPieces(text, true), " ");
  return cutToCharacters(platform::trimmed(joined, platform::TrimSet::whitespaces), limit);
}

std::string FlowPackBuilder::laneLine(const FlowLane& lane,
                                      const std::optional<FlowLaneEvidence>& evidence, int64_t now,
                                      std::optional<bool> waitingOnUser,
                                      std::optional<FlowRankReason> reason) {
  std::vector<std::string> parts;
  parts.push_back("[lane:" + std::to_string(lane.id) + "] " + std::string(enumText(lane.kind)) +
                  " " + quotedTitle(lane.title));
  parts.push_back("run " + std::string(enumText(lane.run)));
  if (lane.pending != FlowPending::none) {
    std::string part = waitingOnUser.value_or(true) ? "waiting" : "pending";
    part += ": ";
    part += enumText(lane.pending);
    if (lane.pendingSince) part += " for " + elapsed(now, *lane.pendingSince);
    parts.push_back(std::move(part));
  } else if (waitingOnUser.value_or(false) && reason) {
    parts.push_back("waiting: " + std::string(enumText(*reason)));
  }
  parts.emplace_back(enumText(lane.focus));
  if (lane.pinned) parts.emplace_back("pinned");
  if (lane.byHand) parts.emplace_back("by hand");
  if (evidence) {
    std::string part = oneLine(evidence->line, titleChars);
    if (evidence->snapshotID) part += snapTag(*evidence->snapshotID);
    parts.push_back(std::move(part));
  }
  return platform::join(parts, kDash);
}

std::string FlowPackBuilder::rankedLine(const FlowRankedLane& ranked, int64_t now) {
  std::string line = std::to_string(ranked.rank) + ". [lane:" + std::to_string(ranked.lane.id) +
                     "] " + quotedTitle(ranked.lane.title);
  line += kDash;
  line += enumText(ranked.reason);
  line += " (";
  line += enumText(ranked.lane.pending);
  if (ranked.lane.pendingSince) line += ", " + elapsed(now, *ranked.lane.pendingSince);
  line += ")";
  return line;
}

std::string FlowPackBuilder::followupLine(const FollowupView& followup) {
  std::vector<std::string> parts;
  parts.push_back(std::string(enumText(followup.kind)) + " " + oneLine(followup.text, titleChars));
  if (followup.dueHint && !followup.dueHint->empty()) {
    parts.push_back("due " + oneLine(*followup.dueHint, titleChars));
  }
  if (followup.counterpart && !followup.counterpart->empty()) {
    parts.push_back("with " + oneLine(*followup.counterpart, titleChars));
  }
  return platform::join(parts, kDash) + snapTag(followup.snapshotID);
}

std::vector<std::string> FlowPackBuilder::clockLines(const FlowSession& session, int64_t now,
                                                     std::optional<int64_t> waitingCount) {
  std::vector<std::string> lines;
  lines.push_back("session running for " + elapsed(now, session.startedAt));
  lines.push_back("planned end in " + minutes(std::max<int64_t>(
                                          platform::saturatingSub(session.plannedEndAt, now), 0)));
  std::optional<int64_t> lastDecision;
  for (const FlowLane& lane : session.lanes) {
    if (lane.decisionAt && (!lastDecision || *lane.decisionAt > *lastDecision)) {
      lastDecision = lane.decisionAt;
    }
  }
  if (lastDecision) lines.push_back("last decision " + elapsed(now, *lastDecision) + " ago");
  lines.push_back(std::to_string(waitingCount.value_or(session.waitingCount())) + " waiting");
  return lines;
}

std::vector<std::optional<FlowLaneEvidence>> FlowPackSources::lastEvidenceOfLanes(
    const std::vector<int64_t>& laneIDs) {
  std::vector<std::optional<FlowLaneEvidence>> evidence;
  for (int64_t laneID : laneIDs) evidence.push_back(lastEvidence(laneID));
  return evidence;
}

FlowContextPack FlowPackBuilder::contextPack(const FlowSession& session,
                                             const std::vector<FlowRankedLane>& ranked,
                                             int64_t at) const {
  // 1 and 2: the lanes waiting on the user, in ranked order, and each lane's rank reason.
  std::vector<const FlowRankedLane*> waiting;
  std::set<int64_t> waitingIDs;
  std::map<int64_t, FlowRankReason> reasons;
  for (const FlowRankedLane& entry : ranked) {
    reasons.emplace(entry.lane.id, entry.reason);
    bool asks = entry.reason == FlowRankReason::deadline ||
                entry.reason == FlowRankReason::blocked || entry.reason == FlowRankReason::waiting;
    if (entry.lane.isWaiting() || asks) {
      waiting.push_back(&entry);
      waitingIDs.insert(entry.lane.id);
    }
  }

  FlowContextPack pack;
  pack.generatedAt = at;
  pack.sessionID = session.id;
  auto add = [&](std::string_view title) -> std::vector<std::string>& {
    pack.sections.push_back({std::string(title), {}});
    return pack.sections.back().lines;
  };

  // 3: the open lanes by ordinal, one evidence read each.
  std::vector<FlowLane> open = session.openLanes();
  std::stable_sort(open.begin(), open.end(),
                   [](const FlowLane& a, const FlowLane& b) { return a.ordinal < b.ordinal; });
  std::vector<int64_t> openIDs;
  for (const FlowLane& lane : open) openIDs.push_back(lane.id);
  std::vector<std::optional<FlowLaneEvidence>> evidence = sources_.lastEvidenceOfLanes(openIDs);
  std::vector<std::string>& lanes = add(FlowPackSectionTitle::lanes);
  for (size_t i = 0; i < open.size(); ++i) {
    const FlowLane& lane = open[i];
    auto reason = reasons.find(lane.id);
    lanes.push_back(laneLine(
        lane, i < evidence.size() ? evidence[i] : std::nullopt, at, waitingIDs.count(lane.id) > 0,
        reason == reasons.end() ? std::nullopt : std::optional<FlowRankReason>(reason->second)));
  }

  // 4: waiting on you, in ranked order.
  std::vector<std::string>& pending = add(FlowPackSectionTitle::pending);
  for (const FlowRankedLane* entry : waiting) pending.push_back(rankedLine(*entry, at));

  // 5: the user's open follow-ups.
  std::vector<std::string>& openWork = add(FlowPackSectionTitle::openWork);
  for (const FollowupView& followup : sources_.openFollowups(10)) {
    openWork.push_back(followupLine(followup));
  }

  // 6: the windows of the last 90 minutes.
  std::vector<std::string>& rightNow = add(FlowPackSectionTitle::rightNow);
  for (const FlowRecentItem& item : sources_.recentWindows(90, 8, at)) {
    std::string line = elapsed(at, item.startedAt) + " ago: " + item.appName;
    if (item.title) line += std::string(kDash) + oneLine(*item.title, titleChars);
    rightNow.push_back(line + snapTag(item.snapshotID));
  }

  // 7: the next calendar events.
  std::vector<std::string>& calendar = add(FlowPackSectionTitle::calendar);
  for (const FlowCalendarEvent& event : sources_.upcomingEvents(at, 2)) {
    int64_t d = platform::saturatingSub(event.startsAt, at);
    std::string when = d >= 0 ? "in " + minutes(d) : elapsed(at, event.startsAt) + " ago";
    calendar.push_back(oneLine(event.title, titleChars) + " \u2014 starts " + when);
  }

  // 8: the parked distractions.
  std::vector<std::string>& parked = add(FlowPackSectionTitle::parked);
  for (const FlowParkedItem& item : sources_.parked(session.id, 5)) {
    std::string line = item.appBundleID;
    if (item.title) line += std::string(kDash) + oneLine(*item.title, titleChars);
    parked.push_back(line + snapTag(item.snapshotID));
  }

  // 9: the clock.
  add(FlowPackSectionTitle::clock) = clockLines(session, at, static_cast<int64_t>(waiting.size()));

  for (const FlowRankedLane& entry : ranked) pack.laneIDs.push_back(entry.lane.id);
  if (!ranked.empty()) pack.topLaneID = ranked.front().lane.id;
  return pack;
}

}  // namespace tavrel::flow
