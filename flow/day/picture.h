// The day picture: one local calendar day rebuilt from the app database for the developers.
// What was in front (each ledger run claimed by a lane, a drift rule or nobody, runs of one
// claim merged across gaps of up to 15 s), one track per lane from its observation log
// (running, waiting, front and open stretches, with marks at returns, prompts, decisions and
// closes), the drift episodes with the user's answer, the calendar blocks, the ranked lanes
// and parked items of the open session, the day's review numbers, and a list of what the
// picture cannot show.
//
// The zone decides day bounds and clock labels: `zoneID` is an ICU zone id (empty: the
// host's). Texts the page shows are Russian where the page is.
//
// `load` reads the store; everything else is pure.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "flow/drift/drift_values.h"
#include "flow/drift/review_values.h"
#include "flow/next_step/ranking.h"
#include "flow/review/days.h"
#include "flow/review/review_input.h"
#include "flow/session/events.h"
#include "flow/session/lanes.h"
#include "store/records/time_records.h"
#include "store/tavrel_store.h"

namespace tavrel::flow::FlowDayPicture {

// Runs of one claim closer than this merge into one episode.
inline constexpr int64_t mergeGapMs = 15000;
// A drift answer counts for an episode from this long before it to this long after it.
inline constexpr int64_t choiceBeforeMs = 60000;
inline constexpr int64_t choiceAfterMs = 20000;

struct CalendarBlock {
  std::string title{};
  int64_t from = 0;
  int64_t to = 0;
  bool operator==(const CalendarBlock&) const = default;
};

struct Input {
  FlowDay day{};
  int64_t now = 0;
  std::string zoneID{};
  std::vector<FlowLane> lanes{};
  std::vector<FlowReviewObservation> observations{};
  std::vector<store::TimeLedgerRecord> ledger{};
  std::vector<DriftRule> rules{};
  std::vector<FlowEvent> events{};
  std::vector<FlowRankedLane> ranked{};
  std::vector<FlowQueueItem> parked{};
  std::vector<CalendarBlock> blocks{};
  std::map<int64_t, std::string> projectNames{};
  std::optional<int64_t> sessionID{};
  // The program's build label, shown in the footer.
  std::string build{};
};

struct Episode {
  enum class Class { lane, drift, other };
  int64_t from = 0;
  int64_t to = 0;
  Class cls = Class::other;
  // lane: the lane's id.
  int64_t laneID = 0;
  // drift: the key's text.
  std::string driftText{};
  std::string label{};
  std::optional<std::string> choice{};
  bool sameClass(const Episode& other) const {
    return cls == other.cls && laneID == other.laneID && driftText == other.driftText;
  }
  bool operator==(const Episode&) const = default;
};

struct Segment {
  enum class Kind { running, waiting, front, open };
  int64_t from = 0;
  int64_t to = 0;
  Kind kind = Kind::open;
  std::string label{};
  bool operator==(const Segment&) const = default;
};

struct Mark {
  int64_t at = 0;
  std::string label{};
  // The user decided or answered here.
  bool isDecision = false;
  bool operator==(const Mark&) const = default;
};

struct Track {
  int64_t laneID = 0;
  std::string title{};
  FlowLaneKind kind = FlowLaneKind::agent;
  std::vector<Segment> segments{};
  std::vector<Mark> marks{};
  bool isOpen = false;
  bool operator==(const Track&) const = default;
};

struct Picture {
  std::vector<Episode> episodes{};
  std::vector<Track> tracks{};
  FlowReviewNumbers numbers{};
  // Front time nobody claims.
  int64_t unclaimedMs = 0;
  // Time since the first episode that no ledger run covers.
  int64_t gapMs = 0;
  int64_t unconfirmedAgentLanes = 0;
  std::vector<std::string> missing{};
  bool operator==(const Picture&) const = default;
};

// The gathered day. Throws the store's errors of the day's review input and of the parked
// items; a failed read of the open session, a snapshot, a project or an extra lane's
// observations leaves that part out.
Input load(const FlowDay& day, store::TavrelStore& store, int64_t now, std::string zoneID,
           std::vector<CalendarBlock> blocks, std::string build);
Picture build(const Input& input);
std::vector<Episode> episodes(const Input& input);
Track track(const FlowLane& lane, const std::vector<FlowReviewObservation>& observations,
            const Input& input);
// The page's first visible range.
std::pair<int64_t, int64_t> axisBounds(const Input& input, const Picture& picture);
// `ms` floored to a multiple of `stepMs` counted from its local midnight.
int64_t floorTo(int64_t ms, int64_t stepMs, const std::string& zoneID);
// "HH:MM" in the zone.
std::string clockLabel(int64_t ms, const std::string& zoneID);
// "59 с", "1 м", "1 ч 01 м".
std::string clock(int64_t ms);
// An unclaimed run's label: the app's name (else the last part of its bundle identifier),
// then " · " and the first 40 characters of its trimmed title.
std::string otherLabel(const store::TimeLedgerRecord& row);
// The waiting stretch's label for a pending word.
std::string waitingLabel(std::string_view word);

}  // namespace tavrel::flow::FlowDayPicture
