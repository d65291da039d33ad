#include "flow/next_step/task_build.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <unordered_map>

#include "platform/saturating.h"
#include "platform/text.h"

namespace tavrel::flow {

namespace FlowTaskQueue {

const std::array<std::string_view, 25> stopWords = {
    "the",  "a",    "an",   "and", "or",   "to",   "of",  "for", "in", "on", "at", "is", "it",
    "this", "that", "with", "by",  "from", "into", "про", "для", "на", "в",  "и",  "с"};

}  // namespace FlowTaskQueue

namespace {

bool isLetterOrNumber(char32_t c) {
  int8_t type = u_charType(static_cast<UChar32>(c));
  return u_isalpha(static_cast<UChar32>(c)) || type == U_DECIMAL_DIGIT_NUMBER ||
         type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

int weight(const FlowTaskCandidate& c) {
  int w = 0;
  if (c.next) w += 5;
  if (c.laneID) w += 4;
  if (c.pending != FlowPending::none) w += 2;
  switch (c.source) {
    case FlowTaskSource::lane:
      w += 3;
      break;
    case FlowTaskSource::promised:
      w += 2;
      break;
    case FlowTaskSource::screen:
      w += 1;
      break;
    case FlowTaskSource::list:
      break;
  }
  return w;
}

std::optional<int64_t> earlier(std::optional<int64_t> a, std::optional<int64_t> b) {
  if (!a) return b;
  if (!b) return a;
  return std::min(*a, *b);
}

std::optional<int64_t> later(std::optional<int64_t> a, std::optional<int64_t> b) {
  if (!a) return b;
  if (!b) return a;
  return std::max(*a, *b);
}

bool isEmpty(const std::optional<std::string>& text) { return !text || text->empty(); }

FlowTaskCandidate merged(const FlowTaskCandidate& stored, const FlowTaskCandidate& later_) {
  const FlowTaskCandidate& winner = FlowTaskQueue::preferred(stored, later_);
  const FlowTaskCandidate& loser = &winner == &stored ? later_ : stored;
  FlowTaskCandidate out = winner;
  for (const std::string& line : loser.lines) {
    if (std::find(out.lines.begin(), out.lines.end(), line) == out.lines.end()) {
      out.lines.push_back(line);
    }
  }
  if (out.lines.size() > FlowTaskQueue::evidenceLines)
    out.lines.resize(FlowTaskQueue::evidenceLines);
  out.count = std::max(winner.count, loser.count);
  if (!out.laneID) out.laneID = loser.laneID;
  if (!out.projectID) out.projectID = loser.projectID;
  if (isEmpty(out.why)) out.why = loser.why;
  if (isEmpty(out.start)) out.start = loser.start;
  out.waitingSince = earlier(winner.waitingSince, loser.waitingSince);
  out.lastTouchedAt = later(winner.lastTouchedAt, loser.lastTouchedAt);
  out.pinned = winner.pinned || loser.pinned;
  return out;
}

bool isWaitingReason(const std::optional<FlowRankReason>& reason) {
  return reason == FlowRankReason::deadline || reason == FlowRankReason::blocked ||
         reason == FlowRankReason::waiting;
}

double base(const FlowTaskCandidate& c) {
  if (c.pinned) return 0.97;
  if (c.next) {
    switch (c.next->act) {
      case FlowNextAct::planned:
        return 0.9;
      case FlowNextAct::goToDocument:
        return 0.88;
      case FlowNextAct::nothingYet:
        return 0.45;
      case FlowNextAct::replyToAgent:
        break;
    }
  }
  if (c.reason) {
    switch (*c.reason) {
      case FlowRankReason::deadline:
        return 0.92;
      case FlowRankReason::blocked:
        return 0.86;
      case FlowRankReason::waiting:
        return 0.74;
      case FlowRankReason::previousFront:
        return 0.62;
      case FlowRankReason::fillTheWait:
        return 0.56;
      case FlowRankReason::untouched:
        return 0.4;
      case FlowRankReason::unconfirmed:
        return 0.12;
    }
  }
  switch (c.source) {
    case FlowTaskSource::screen:
      return 0.66;
    case FlowTaskSource::list:
      return 0.44;
    case FlowTaskSource::promised:
      return c.pending == FlowPending::due ? 0.8 : 0.5;
    case FlowTaskSource::lane:
      return 0.4;
  }
  return 0.4;
}

}  // namespace

namespace FlowTaskQueue {

std::string dedupeKey(std::string_view title) {
  std::string folded =
      platform::folded(title, {.caseInsensitive = true, .diacriticInsensitive = true});
  std::set<std::string> words;
  auto keep = [&](std::string_view word) {
    if (word.empty()) return;
    bool stop = std::find(stopWords.begin(), stopWords.end(), word) != stopWords.end();
    if (!stop && platform::graphemeCount(word) >= 2) words.emplace(word);
  };
  size_t wordStart = 0;
  size_t offset = 0;
  while (offset < folded.size()) {
    size_t at = offset;
    char32_t c = platform::nextCodePoint(folded, offset);
    if (!isLetterOrNumber(c)) {
      keep(std::string_view(folded).substr(wordStart, at - wordStart));
      wordStart = offset;
    }
  }
  keep(std::string_view(folded).substr(wordStart));
  if (words.empty()) return platform::trimmed(folded, platform::TrimSet::whitespacesAndNewlines);
  return platform::join(words, " ");
}

const FlowTaskCandidate& preferred(const FlowTaskCandidate& stored,
                                   const FlowTaskCandidate& later_) {
  return weight(later_) > weight(stored) ? later_ : stored;
}

std::vector<FlowTaskCandidate> dedupe(const std::vector<FlowTaskCandidate>& candidates) {
  std::vector<FlowTaskCandidate> out;
  std::unordered_map<std::string, size_t> byKey;
  for (const FlowTaskCandidate& c : candidates) {
    std::string key = dedupeKey(c.title);
    auto found = byKey.find(key);
    if (found == byKey.end()) {
      byKey.emplace(std::move(key), out.size());
      out.push_back(c);
    } else {
      out[found->second] = merged(out[found->second], c);
    }
  }
  return out;
}

FlowTaskKind kind(const FlowTaskCandidate& c) {
  if (isFragment(c.title)) return FlowTaskKind::noise;
  if (c.pinned) return FlowTaskKind::main;
  if (c.unconfirmed && c.pending == FlowPending::none) return FlowTaskKind::noise;
  if (c.next)
    return c.next->act == FlowNextAct::nothingYet ? FlowTaskKind::secondary : FlowTaskKind::main;
  if (isWaitingReason(c.reason) || c.pending != FlowPending::none) return FlowTaskKind::main;
  if (c.run == FlowRun::finished || c.run == FlowRun::failed) return FlowTaskKind::main;
  if (c.source == FlowTaskSource::promised && c.count > 2) return FlowTaskKind::main;
  return FlowTaskKind::secondary;
}

bool isStale(const FlowTaskCandidate& c, int64_t now) {
  if (c.pinned || c.pending != FlowPending::none || c.run == FlowRun::running) return false;
  std::optional<int64_t> moved = later(c.lastTouchedAt, c.waitingSince);
  if (!moved) return false;
  return platform::saturatingSub(now, *moved) > dropAfterMs;
}

FlowTaskStatus status(const FlowTaskCandidate& c, int64_t now) {
  if (c.next && c.next->act == FlowNextAct::planned) return FlowTaskStatus::waitingOnMe;
  if (c.pending != FlowPending::none) return FlowTaskStatus::waitingOnMe;
  if (c.run == FlowRun::finished || c.run == FlowRun::failed) return FlowTaskStatus::waitingOnMe;
  if (c.focus == FlowFocus::front) return FlowTaskStatus::inProgress;
  if (c.lastTouchedAt && platform::saturatingSub(now, *c.lastTouchedAt) <= touchedRecentlyMs) {
    return FlowTaskStatus::inProgress;
  }
  if (c.run == FlowRun::running) return FlowTaskStatus::inProgress;
  if (isStale(c, now)) return FlowTaskStatus::done;
  if (c.source == FlowTaskSource::promised) return FlowTaskStatus::waitingOnMe;
  return FlowTaskStatus::inProgress;
}

double score(const FlowTaskCandidate& c, int64_t now) {
  double sum = base(c);
  if (c.waitingSince && *c.waitingSince <= now) {
    int64_t minutes = platform::saturatingSub(now, *c.waitingSince) / 60000;
    sum += std::min(static_cast<double>(minutes) / 1440.0 * 0.05, 0.05);
  }
  if (c.count >= 2) sum += std::min(static_cast<double>(c.count - 1) * 0.01, 0.03);
  if (c.rank) sum -= std::min(static_cast<double>(*c.rank - 1) * 0.002, 0.03);
  if (sum < 0) return 0;
  return std::round(std::min(sum, 1.0) * 10000.0) / 10000.0;
}

FlowTaskJudgement judge(const FlowTaskCandidate& c, int64_t now) {
  return {kind(c), status(c, now), score(c, now)};
}

std::string start(const FlowTaskCandidate& c) {
  if (!isEmpty(c.start)) return *c.start;
  if (!c.lines.empty() && !c.lines.front().empty()) return c.lines.front();
  return "Open it in " + c.app + ".";
}

std::string why(const FlowTaskCandidate& c, const FlowTaskJudgement& verdict, int64_t now) {
  if (!isEmpty(c.why)) return *c.why;
  std::string age = c.waitingSince ? " \u00B7 " + since(*c.waitingSince, now) : "";
  switch (verdict.status) {
    case FlowTaskStatus::done:
      return "Nothing has moved here for two days.";
    case FlowTaskStatus::inProgress:
      if (c.focus == FlowFocus::front) return "On screen now.";
      if (c.run == FlowRun::running) return "Running \u2014 you can judge it when it stops.";
      return "You were in it" + age + ".";
    case FlowTaskStatus::waitingOnMe:
      break;
  }
  switch (c.pending) {
    case FlowPending::reviewRequested:
      return "A review was asked for" + age + ".";
    case FlowPending::due:
      return "It is past due" + age + ".";
    case FlowPending::soon:
      return "It is due soon" + age + ".";
    case FlowPending::needsInput:
      return "It is waiting on your answer" + age + ".";
    case FlowPending::needsPermission:
      return "It is waiting on your permission" + age + ".";
    case FlowPending::none:
    case FlowPending::turnEnded:
      break;
  }
  if (c.run == FlowRun::failed) return "It stopped and nobody has looked" + age + ".";
  if (c.run == FlowRun::finished) return "It finished" + age + " \u2014 look when you choose.";
  return "It is waiting on you" + age + ".";
}

std::string reasonWord(const FlowTaskCandidate& c, const FlowTaskJudgement& verdict) {
  return std::string(c.reason ? enumText(*c.reason) : enumText(verdict.status));
}

std::vector<FlowTaskItem> build(const std::vector<FlowTaskCandidate>& candidates,
                                const std::map<std::string, FlowTaskJudgement>& judgements,
                                int64_t now, bool showDone, int64_t limit) {
  std::vector<FlowTaskCandidate> rows = dedupe(candidates);
  std::vector<FlowTaskItem> items;
  items.reserve(rows.size());
  for (const FlowTaskCandidate& c : rows) {
    FlowTaskJudgement rules = judge(c, now);
    auto given = judgements.find(c.id);
    FlowTaskJudgement decided = rules;
    if (!c.next && given != judgements.end()) {
      decided = given->second;
      if (isFragment(c.title)) decided.kind = FlowTaskKind::noise;
    }
    bool asks = c.reason == FlowRankReason::deadline || c.reason == FlowRankReason::blocked;
    if (c.run == FlowRun::running && c.pending == FlowPending::none && !c.pinned && !asks) {
      decided.status = FlowTaskStatus::inProgress;
      if (decided.kind == FlowTaskKind::main) decided.kind = FlowTaskKind::secondary;
    }
    if (decided.kind == FlowTaskKind::noise) continue;
    if (decided.status == FlowTaskStatus::done && !showDone) continue;
    if (isStale(c, now) && !showDone) continue;

    FlowTaskItem item;
    item.id = c.id;
    item.title = platform::trimmed(c.title, platform::TrimSet::whitespacesAndNewlines);
    item.start = start(c);
    item.why = why(c, decided, now);
    item.reason = reasonWord(c, decided);
    item.app = c.app;
    item.source = c.source;
    item.laneID = c.laneID;
    item.waitingSince = c.waitingSince;
    item.count = c.count;
    item.url = c.url;
    item.kind = decided.kind;
    item.status = decided.status;
    item.rank = std::isnan(decided.rank) ? 0 : std::clamp(decided.rank, 0.0, 1.0);
    for (const std::string& line : c.lines) {
      if (line != item.start && item.lines.size() < evidenceLines) item.lines.push_back(line);
    }
    if (c.next) {
      item.act = c.next->act;
      item.nextID = c.next->id;
    }
    items.push_back(std::move(item));
  }
  std::stable_sort(items.begin(), items.end(), [](const FlowTaskItem& a, const FlowTaskItem& b) {
    bool aMain = a.kind == FlowTaskKind::main;
    bool bMain = b.kind == FlowTaskKind::main;
    if (aMain != bMain) return aMain;
    if (a.rank != b.rank) return a.rank > b.rank;
    return a.id < b.id;
  });
  if (limit < 0) limit = 0;
  if (static_cast<int64_t>(items.size()) > limit) items.resize(static_cast<size_t>(limit));
  return items;
}

}  // namespace FlowTaskQueue

}  // namespace tavrel::flow
