#include "flow/next_step/task_candidates.h"

#include <unicode/uchar.h>

#include <algorithm>

#include "flow/next_step/line_text.h"
#include "flow/next_step/next_step_documents.h"
#include "flow/session/titles.h"
#include "platform/saturating.h"
#include "platform/text.h"

namespace tavrel::flow {

namespace FlowTaskQueue {

const std::array<std::pair<std::string_view, std::string_view>, 9> knownApps = {{
    {"company.thebrowser.Browser", "Arc"},
    {"com.mitchellh.ghostty", "Ghostty"},
    {"ru.keepcoder.Telegram", "Telegram"},
    {"com.tinyspeck.slackmacgap", "Slack"},
    {"com.google.Chrome", "Chrome"},
    {"com.apple.Safari", "Safari"},
    {"com.apple.mail", "Mail"},
    {"com.microsoft.VSCode", "VS Code"},
    {"com.todesktop.230313mzl4w4u92", "Cursor"},
}};

const std::array<std::string_view, 10> suffixWords = {
    "id", "app", "mac", "macos", "osx", "desktop", "client", "stable", "beta", "dev"};

}  // namespace FlowTaskQueue

namespace {

std::vector<std::string> firstLines(const std::vector<std::string>& lines) {
  return {lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(
                                             std::min(lines.size(), FlowTaskQueue::evidenceLines))};
}

// The lane's latest next step, when it belongs to the lane's current turn and is open.
std::optional<std::pair<const store::FlowNextStepRecord*, FlowNextAct>> usableStep(
    const FlowLane& lane, const std::map<int64_t, store::FlowNextStepRecord>& laneNext) {
  auto found = laneNext.find(lane.id);
  if (found == laneNext.end()) return std::nullopt;
  const store::FlowNextStepRecord& step = found->second;
  if (!step.turn || *step.turn != lane.turn || step.state != "open") return std::nullopt;
  std::optional<FlowNextAct> act = enumFromText<FlowNextAct>(step.act);
  if (!act) return std::nullopt;
  return std::pair{&step, *act};
}

FlowTaskCandidate laneRow(const FlowRankedLane& ranked,
                          const std::map<int64_t, std::vector<std::string>>& laneEvidence,
                          const std::map<int64_t, int64_t>& laneLastTouched,
                          const std::map<int64_t, store::FlowNextStepRecord>& laneNext,
                          const std::map<int64_t, std::string>& laneRequests) {
  const FlowLane& lane = ranked.lane;
  auto step = usableStep(lane, laneNext);
  FlowTaskCandidate row;
  row.title = FlowTitle::clean(lane.title);
  if (auto request = laneRequests.find(lane.id);
      request != laneRequests.end() && !FlowTaskQueue::isFragment(request->second)) {
    row.title = request->second;
  }
  row.app = FlowTaskQueue::laneApp(lane);
  if (step) {
    const auto& [record, act] = *step;
    if ((act == FlowNextAct::replyToAgent || act == FlowNextAct::goToDocument) &&
        !record->title.empty()) {
      row.title = record->title;
    }
    if (act == FlowNextAct::goToDocument && !record->app.empty()) row.app = record->app;
  }
  row.id = "lane:" + std::to_string(lane.id);
  row.source = FlowTaskSource::lane;
  row.laneID = lane.id;
  row.projectID = lane.projectID;
  row.count = 1;
  if (auto evidence = laneEvidence.find(lane.id); evidence != laneEvidence.end()) {
    row.lines = firstLines(evidence->second);
  }
  row.waitingSince = lane.pendingSince ? lane.pendingSince : lane.finishedAt;
  if (auto touched = laneLastTouched.find(lane.id); touched != laneLastTouched.end()) {
    row.lastTouchedAt = touched->second;
  } else {
    row.lastTouchedAt = lane.focusSince ? lane.focusSince : lane.sustainedAt;
  }
  row.pending = lane.pending;
  row.run = lane.run;
  row.focus = lane.focus;
  row.byHand = lane.byHand;
  row.pinned = lane.pinned;
  row.unconfirmed = lane.isUnconfirmedAgent();
  row.rank = ranked.rank;
  row.reason = ranked.reason;
  if (step) {
    const auto& [record, act] = *step;
    row.why = record->why;
    row.next = FlowTaskNext{record->id.value_or(0), act, record->url};
    if (act == FlowNextAct::goToDocument && record->url) {
      row.url = record->url;
      row.start = FlowDocuments::shortForm(*record->url);
    }
  }
  return row;
}

FlowTaskCandidate typedRow(const store::FlowNextStepRecord& step, int64_t now) {
  FlowTaskCandidate row;
  int64_t id = step.id.value_or(0);
  row.id = "next:" + std::to_string(id);
  row.title = step.title;
  row.app = step.app.empty() ? "Tavrel" : step.app;
  row.source = FlowTaskSource::list;
  row.count = 1;
  row.waitingSince = step.createdAt;
  row.why = "You planned it today \u00B7 " + FlowTaskQueue::since(step.createdAt, now) + " ago.";
  if (step.url) {
    row.start = FlowDocuments::shortForm(*step.url);
  } else if (step.app.empty()) {
    row.start = "Begin \u2014 nothing has been done on it yet.";
  } else {
    row.start = "Open " + step.app + ".";
  }
  row.next = FlowTaskNext{id, FlowNextAct::planned, step.url};
  return row;
}

FlowTaskCandidate promisedRow(const FlowPromisedThread& thread, int64_t now) {
  FlowTaskCandidate row;
  row.id = "thread:" + thread.key;
  row.title = thread.title;
  row.app = thread.app;
  row.laneID = thread.laneID;
  row.projectID = thread.projectID;
  row.source = FlowTaskSource::promised;
  row.count = thread.count;
  row.lines = firstLines(thread.sentences);
  row.start = thread.sentences.empty() ? std::string() : thread.sentences.front();
  row.waitingSince = thread.oldestAt;
  row.lastTouchedAt = thread.lastAt;
  row.pending = thread.overdue ? FlowPending::due : FlowPending::none;
  row.why = FlowTaskQueue::promisedWhy(thread, now);
  return row;
}

}  // namespace

namespace FlowTaskQueue {

std::vector<FlowTaskCandidate> candidates(
    const std::vector<FlowRankedLane>& ranked, const std::vector<FlowPromisedThread>& promised,
    const std::optional<FlowTaskForeground>& foreground,
    const std::vector<FlowTaskCandidate>& lists,
    const std::map<int64_t, std::vector<std::string>>& laneEvidence,
    const std::map<int64_t, int64_t>& laneLastTouched,
    const std::map<int64_t, store::FlowNextStepRecord>& laneNext,
    const std::map<int64_t, std::string>& laneRequests,
    const std::vector<store::FlowNextStepRecord>& typed, int64_t now) {
  std::vector<FlowTaskCandidate> rows;
  rows.reserve(ranked.size() + typed.size() + promised.size() + 1 + lists.size());
  for (const FlowRankedLane& entry : ranked) {
    if (entry.lane.lifetime != FlowLifetime::open) continue;
    rows.push_back(laneRow(entry, laneEvidence, laneLastTouched, laneNext, laneRequests));
  }
  for (const store::FlowNextStepRecord& step : typed) {
    if (step.state != "open" || isFragment(step.title)) continue;
    rows.push_back(typedRow(step, now));
  }
  for (const FlowPromisedThread& thread : promised) {
    if (thread.count > 0) rows.push_back(promisedRow(thread, now));
  }
  if (foreground && !foreground->laneID) {
    FlowTaskCandidate row;
    row.id = "screen";
    row.title = foreground->title;
    row.app = foreground->app;
    row.source = FlowTaskSource::screen;
    row.count = 1;
    row.lastTouchedAt = foreground->since.value_or(now);
    row.focus = FlowFocus::front;
    row.why = "On screen now.";
    row.start = "You are in it \u2014 carry on where the cursor is.";
    rows.push_back(std::move(row));
  }
  rows.insert(rows.end(), lists.begin(), lists.end());
  return rows;
}

std::string laneApp(const FlowLane& lane) {
  if (lane.anchor.app && !lane.anchor.app->empty()) return appName(*lane.anchor.app);
  switch (lane.kind) {
    case FlowLaneKind::agent:
      return "Agent";
    case FlowLaneKind::work:
      return "Work";
    case FlowLaneKind::conversation:
      return "Conversation";
    case FlowLaneKind::review:
      return "Review";
    case FlowLaneKind::event:
      return "Calendar";
  }
  return "Work";
}

std::string appName(std::string_view bundleID) {
  for (const auto& [id, name] : knownApps) {
    if (id == bundleID) return std::string(name);
  }
  std::vector<std::string_view> parts;
  std::string_view rest = bundleID;
  while (true) {
    size_t dot = rest.find('.');
    std::string_view part = rest.substr(0, dot);
    if (!part.empty()) parts.push_back(part);
    if (dot == std::string_view::npos) break;
    rest.remove_prefix(dot + 1);
  }
  if (parts.empty()) return std::string(bundleID);
  std::string_view name = parts.back();
  if (parts.size() >= 2) {
    std::string lower = platform::lowercased(name);
    if (std::find(suffixWords.begin(), suffixWords.end(), lower) != suffixWords.end()) {
      name = parts[parts.size() - 2];
    }
  }
  return withFirstUpper(name);
}

bool isFragment(std::string_view text) {
  std::string trimmed = platform::trimmed(text, platform::TrimSet::whitespacesAndNewlines);
  if (trimmed.empty() || platform::graphemeCount(trimmed) < shortestTitle) return true;
  size_t words = 0;
  bool inWord = false;
  for (char c : trimmed) {
    bool blank = c == ' ' || c == '\t';
    if (!blank && !inWord) ++words;
    inWord = !blank;
  }
  if (words <= 1) return true;
  size_t letters = 0;
  for (char32_t c : platform::codePoints(trimmed)) {
    if (u_isalpha(static_cast<UChar32>(c))) ++letters;
  }
  return letters < shortestTitle;
}

std::string since(int64_t time, int64_t now) {
  int64_t d = platform::saturatingSub(now, time);
  if (d < 60000) return "just now";
  if (d <= 3599999) return std::to_string(d / 60000) + " m";
  if (d > 86399999) return std::to_string(d / 86400000) + " d";
  return std::to_string(d / 3600000) + " h";
}

std::string promisedWhy(const FlowPromisedThread& thread, int64_t now) {
  std::string why = thread.count == 1 ? "One thing" : std::to_string(thread.count) + " things";
  why += thread.overdue ? " you said you would do here is past due" : " you said you would do here";
  if (thread.oldestAt) why += ", oldest " + since(*thread.oldestAt, now);
  return why + ".";
}

}  // namespace FlowTaskQueue

}  // namespace tavrel::flow
