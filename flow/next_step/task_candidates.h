// The session task list: the short, ordered list of things the user could do next while a
// flow session runs (agents waiting on them, open work, plans typed today, things they said
// they would do, the window in front, rows of their own lists). It is computed on demand and
// never stored. This file holds the list's types and constants and the making of candidate
// rows from what the caller gathered; merging, judging and ordering them come after.
//
//   std::vector<FlowTaskCandidate> rows = FlowTaskQueue::candidates(
//       FlowRanking::rank(session.lanes, ctx), promised, foreground, lists, evidence,
//       lastTouched, laneNext, laneRequests, typed, now);
//
// Pure functions of their arguments; the current time comes in as `now`.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "flow/next_step/next_step.h"
#include "flow/next_step/ranking.h"
#include "platform/enum_texts.h"
#include "store/records/flow_records.h"

namespace tavrel::flow {

// main: somebody or something waits on the user now; secondary: real work nobody waits on;
// noise: not a task.
enum class FlowTaskKind { main, secondary, noise };
TAVREL_ENUM_TEXTS(FlowTaskKind, "main", "secondary", "noise");

enum class FlowTaskStatus { waitingOnMe, inProgress, done };
TAVREL_ENUM_TEXTS(FlowTaskStatus, "waiting_on_me", "in_progress", "done");

enum class FlowTaskSource { lane, promised, screen, list };
TAVREL_ENUM_TEXTS(FlowTaskSource, "lane", "promised", "screen", "list");

// The open next step attached to a row.
struct FlowTaskNext {
  int64_t id = 0;
  FlowNextAct act = FlowNextAct::nothingYet;
  std::optional<std::string> url{};
  bool operator==(const FlowTaskNext&) const = default;
};

// Things the user said they would do, rolled up by the caller into one thread.
struct FlowPromisedThread {
  std::string key{};
  std::string title{};
  std::string app{};
  std::optional<int64_t> laneID{};
  std::optional<int64_t> projectID{};
  std::vector<std::string> sentences{};
  int64_t count = 0;
  std::optional<int64_t> oldestAt{};
  std::optional<int64_t> lastAt{};
  bool overdue = false;
  bool operator==(const FlowPromisedThread&) const = default;
};

// The window in front; `laneID` is the lane that claims it.
struct FlowTaskForeground {
  std::string title{};
  std::string app{};
  std::optional<int64_t> laneID{};
  std::optional<int64_t> since{};
  bool operator==(const FlowTaskForeground&) const = default;
};

// One candidate row before merging and judging; `id` also keys the judgements.
struct FlowTaskCandidate {
  std::string id{};
  std::string title{};
  std::string app{};
  FlowTaskSource source = FlowTaskSource::lane;
  std::optional<int64_t> laneID{};
  std::optional<int64_t> projectID{};
  // At most `FlowTaskQueue::evidenceLines`.
  std::vector<std::string> lines{};
  int64_t count = 1;
  std::optional<int64_t> waitingSince{};
  std::optional<int64_t> lastTouchedAt{};
  FlowPending pending = FlowPending::none;
  FlowRun run = FlowRun::unknown;
  FlowFocus focus = FlowFocus::away;
  bool byHand = false;
  bool pinned = false;
  // An agent lane that nothing has confirmed is work.
  bool unconfirmed = false;
  std::optional<int64_t> rank{};
  std::optional<FlowRankReason> reason{};
  std::optional<std::string> why{};
  std::optional<std::string> start{};
  std::optional<FlowTaskNext> next{};
  std::optional<std::string> url{};
  bool operator==(const FlowTaskCandidate&) const = default;
};

namespace FlowTaskQueue {

inline constexpr int64_t limit = 12;
inline constexpr size_t evidenceLines = 3;
// A row that has not moved for longer is stale (two days).
inline constexpr int64_t dropAfterMs = 172800000;
// A row touched this recently is in progress.
inline constexpr int64_t touchedRecentlyMs = 300000;
// Fewest characters, and fewest letters, a title needs to count as a task.
inline constexpr size_t shortestTitle = 6;

// The display names of apps known by bundle identifier.
extern const std::array<std::pair<std::string_view, std::string_view>, 9> knownApps;
// Trailing words of a bundle identifier that do not name the app.
extern const std::array<std::string_view, 10> suffixWords;

// One row per open ranked lane, per open typed plan step with a real title, per promised
// thread with a positive count, at most one screen row (a front window no lane claims), then
// `lists` unchanged; nothing merged or dropped as a duplicate.
std::vector<FlowTaskCandidate> candidates(
    const std::vector<FlowRankedLane>& ranked, const std::vector<FlowPromisedThread>& promised,
    const std::optional<FlowTaskForeground>& foreground,
    const std::vector<FlowTaskCandidate>& lists,
    const std::map<int64_t, std::vector<std::string>>& laneEvidence,
    const std::map<int64_t, int64_t>& laneLastTouched,
    const std::map<int64_t, store::FlowNextStepRecord>& laneNext,
    const std::map<int64_t, std::string>& laneRequests,
    const std::vector<store::FlowNextStepRecord>& typed, int64_t now);

// The display app of a lane: its anchor's app by `appName`, else a word for its kind.
std::string laneApp(const FlowLane& lane);
// A known app's name; else the last part of the identifier (the one before a trailing
// suffix word) with its first character in upper case.
std::string appName(std::string_view bundleID);
// Too thin to be a task: fewer than 6 characters, one word, or fewer than 6 letters.
bool isFragment(std::string_view text);
// "just now", "<m> m", "<h> h" or "<d> d" for the age of `time` at `now`.
std::string since(int64_t time, int64_t now);
// "One thing you said you would do here[ is past due][, oldest <age>]." (or "<n> things").
std::string promisedWhy(const FlowPromisedThread& thread, int64_t now);

}  // namespace FlowTaskQueue

}  // namespace tavrel::flow
