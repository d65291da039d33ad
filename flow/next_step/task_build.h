// The session task list built from its candidates (task_candidates.h): candidates that speak
// of the same thing merge (`dedupe`), each row gets a kind, a status and a rank (by the
// rules here, or by a model's judgement where one is given), noise, finished and stale rows
// are dropped, the why, first-step and reason texts are written, and the rows are ordered
// and cut to the limit.
//
//   std::vector<FlowTaskItem> list =
//       FlowTaskQueue::build(candidates, judgements, now, false, FlowTaskQueue::limit);
//
// Pure functions of their arguments.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "flow/next_step/task_candidates.h"

namespace tavrel::flow {

// One finished row of the list.
struct FlowTaskItem {
  std::string id{};
  std::string title{};
  std::string why{};
  std::string start{};
  std::string app{};
  // main or secondary; noise never reaches an item.
  FlowTaskKind kind = FlowTaskKind::secondary;
  FlowTaskStatus status = FlowTaskStatus::inProgress;
  // 0 to 1, higher first.
  double rank = 0;
  FlowTaskSource source = FlowTaskSource::lane;
  std::optional<int64_t> laneID{};
  std::optional<int64_t> waitingSince{};
  // At most 3.
  std::vector<std::string> lines{};
  // A rank reason word or a status word.
  std::string reason{};
  int64_t count = 1;
  std::optional<std::string> url{};
  std::optional<FlowNextAct> act{};
  std::optional<int64_t> nextID{};
  bool operator==(const FlowTaskItem&) const = default;
};

// A row's kind, status and rank; stored as {"kind", "status", "rank"}.
struct FlowTaskJudgement {
  FlowTaskKind kind = FlowTaskKind::secondary;
  FlowTaskStatus status = FlowTaskStatus::inProgress;
  double rank = 0;
  bool operator==(const FlowTaskJudgement&) const = default;
};

namespace FlowTaskQueue {

// The words left out of a dedupe key (English and Russian).
extern const std::array<std::string_view, 25> stopWords;

// The title's case- and accent-folded words (split at anything but letters and numbers),
// without stop words and one-character words, unique, sorted and joined by blanks; the
// folded, trimmed title when no word is left.
std::string dedupeKey(std::string_view title);
// Candidates with the same key merged into the first one's place (`preferred` keeps one,
// the other lends its lines, counts, times and empty fields).
std::vector<FlowTaskCandidate> dedupe(const std::vector<FlowTaskCandidate>& candidates);
// Of a stored candidate and a later one with the same key, the one that stays: the later
// only when it weighs strictly more (next step 5, lane 4, pending 2, source lane 3,
// promised 2, screen 1, list 0).
const FlowTaskCandidate& preferred(const FlowTaskCandidate& stored, const FlowTaskCandidate& later);
FlowTaskKind kind(const FlowTaskCandidate& candidate);
FlowTaskStatus status(const FlowTaskCandidate& candidate, int64_t now);
// Not pinned, nothing pending, not running, and untouched and unwaited for over two days.
bool isStale(const FlowTaskCandidate& candidate, int64_t now);
// The rule rank: a base by step, reason or source, a waiting bonus of up to 0.05 over the
// first day, a count bonus of up to 0.03, a rank penalty of up to 0.03; held to [0, 1] and
// rounded to four places.
double score(const FlowTaskCandidate& candidate, int64_t now);
FlowTaskJudgement judge(const FlowTaskCandidate& candidate, int64_t now);
std::string start(const FlowTaskCandidate& candidate);
std::string why(const FlowTaskCandidate& candidate, const FlowTaskJudgement& verdict, int64_t now);
std::string reasonWord(const FlowTaskCandidate& candidate, const FlowTaskJudgement& verdict);
// At most `limit` items: main before secondary, higher rank first, then ascending id.
std::vector<FlowTaskItem> build(const std::vector<FlowTaskCandidate>& candidates,
                                const std::map<std::string, FlowTaskJudgement>& judgements,
                                int64_t now, bool showDone, int64_t limit);

}  // namespace FlowTaskQueue

}  // namespace tavrel::flow
