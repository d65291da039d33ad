// The context pack: the short plain-text picture of one flow session that the next-step
// model is shown. Seven titled sections of one-line facts (the open lanes, what waits on the
// user, the user's open follow-ups, the windows of the last ninety minutes, the next calendar
// events, the parked distractions, the session clock), with the ids of the ranked lanes it
// presents and the id of the top one, against which the model's reply is checked
// (next_step.h).
//
// `FlowPackBuilder::contextPack` assembles a pack from a session, its ranked lanes
// (ranking.h) and a `FlowPackSources`; the sources are asked one after another and the first
// failure ends the build with no pack. The line builders are static and pure; the flow's
// prompts use `minutes`, `oneLine` and `rankedLine` directly.
//
//   FlowPackBuilder builder(sources);
//   FlowContextPack pack = builder.contextPack(session, FlowRanking::rank(session.lanes, ctx),
//   now); std::string prompt = pack.rendered();   // at most 8,000 characters, plus a closing note
//
// Times are milliseconds since 1970; lengths of text are user-perceived characters.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "flow/next_step/ranking.h"
#include "flow/session/lanes.h"
#include "store/stored_enums.h"

namespace tavrel::flow {

// The section titles, in the pack's order.
namespace FlowPackSectionTitle {
inline constexpr std::string_view lanes = "Lanes";
inline constexpr std::string_view pending = "Waiting on you";
inline constexpr std::string_view openWork = "Open work";
inline constexpr std::string_view rightNow = "Right now";
inline constexpr std::string_view calendar = "Calendar";
inline constexpr std::string_view parked = "Parked";
inline constexpr std::string_view clock = "Clock";
}  // namespace FlowPackSectionTitle

struct FlowPackSection {
  // Shown in place of the lines of a section that has none.
  static constexpr std::string_view emptyMarker = "(nothing recorded)";

  std::string title{};
  // One fact per line, without the leading dash.
  std::vector<std::string> lines{};

  bool isEmpty() const { return lines.empty(); }
  bool operator==(const FlowPackSection&) const = default;
};

struct FlowContextPack {
  // The moment the pack describes.
  int64_t generatedAt = 0;
  int64_t sessionID = 0;
  // Always the seven sections, in title order, each present even when empty.
  std::vector<FlowPackSection> sections{};
  // The ids of the ranked lanes, in rank order.
  std::vector<int64_t> laneIDs{};
  // The rank-1 lane; absent when nothing is ranked.
  std::optional<int64_t> topLaneID{};

  bool operator==(const FlowContextPack&) const = default;

  // The first section with exactly that title.
  const FlowPackSection* section(std::string_view title) const;
  // Each section as "## <title>\n" and its lines prefixed "- " (or the empty marker), the
  // blocks joined by a blank line, then `capped`.
  std::string rendered() const;
  // `text` unchanged up to `FlowLimits::packChars` characters; otherwise its first
  // `packChars` characters cut before their last line feed, with the note
  // "\n\n(the rest of the pack did not fit)"; without a line feed in them, those characters
  // alone.
  static std::string capped(std::string_view text);
};

// A follow-up as the pack shows it. The memory's follow-up reader resolves the counterpart
// entity to its name; `owner` is "me" for the user's own.
struct FollowupView {
  int64_t id = 0;
  store::FollowupKind kind = store::FollowupKind::todo;
  std::string text{};
  std::optional<std::string> owner{};
  std::optional<std::string> counterpart{};
  std::optional<std::string> dueHint{};
  int64_t snapshotID = 0;
  bool operator==(const FollowupView&) const = default;
};

// A recently used window: one capture session.
struct FlowRecentItem {
  int64_t startedAt = 0;
  std::string appName{};
  std::optional<std::string> title{};
  // The capture session's latest snapshot.
  int64_t snapshotID = 0;
  bool operator==(const FlowRecentItem&) const = default;
};

struct FlowCalendarEvent {
  std::string eventID{};
  std::string title{};
  int64_t startsAt = 0;
  bool operator==(const FlowCalendarEvent&) const = default;
};

// A parked distraction of the session.
struct FlowParkedItem {
  int64_t id = 0;
  std::string appBundleID{};
  int64_t parkedAt = 0;
  // The snapshot taken when it was parked, and its window title when it still has one.
  int64_t snapshotID = 0;
  std::optional<std::string> title{};
  bool operator==(const FlowParkedItem&) const = default;
};

// What a lane was last seen doing, and the snapshot that shows it.
struct FlowLaneEvidence {
  std::string line{};
  std::optional<int64_t> snapshotID{};
  bool operator==(const FlowLaneEvidence&) const = default;
};

// Where a pack's facts come from. Each call blocks and may throw the error of what it reads
// (the store's errors pass through unchanged); `LiveFlowPackSources` (pack_sources.h) is the
// implementation over the app database.
class FlowPackSources {
 public:
  virtual ~FlowPackSources() = default;
  // At most `limit` of the user's own open follow-ups.
  virtual std::vector<FollowupView> openFollowups(int64_t limit) = 0;
  // At most `limit` capture sessions begun within `minutes` before `now`, newest first.
  virtual std::vector<FlowRecentItem> recentWindows(int64_t minutes, int64_t limit,
                                                    int64_t now) = 0;
  // At most `limit` calendar events from `from` on.
  virtual std::vector<FlowCalendarEvent> upcomingEvents(int64_t from, int64_t limit) = 0;
  // At most `limit` unresolved parked distractions of the session, oldest first.
  virtual std::vector<FlowParkedItem> parked(int64_t sessionID, int64_t limit) = 0;
  virtual std::optional<FlowLaneEvidence> lastEvidence(int64_t laneID) = 0;
  // The evidence of each lane, in the order given: what `lastEvidence` gives for one lane
  // after the other, stopping at the first failure. An implementation may read them together.
  virtual std::vector<std::optional<FlowLaneEvidence>> lastEvidenceOfLanes(
      const std::vector<int64_t>& laneIDs);
};

class FlowPackBuilder {
 public:
  // `sources` must outlive the builder.
  explicit FlowPackBuilder(FlowPackSources& sources) : sources_(sources) {}

  // The pack of `session` at `at`; `ranked` holds each open lane at most once (as
  // `FlowRanking::rank` gives it). Throws the first failure of a source.
  FlowContextPack contextPack(const FlowSession& session, const std::vector<FlowRankedLane>& ranked,
                              int64_t at) const;

  // A duration: "0 min" below zero, "<m> min" below an hour, else "<h> h <mm> min".
  static std::string minutes(int64_t ms);
  // The text's pieces between line breaks and tabs joined by single blanks, trimmed of
  // horizontal white space, cut to `limit` characters with "…".
  static std::string oneLine(std::string_view text, size_t limit);
  // `[lane:<id>] <kind> "<title>" — run <run> — [waiting|pending: <pending> for <d>] —
  // front|away — [pinned] — [by hand] — [<evidence> [snap:<id>]]`; with nothing pending, a
  // lane waiting on the user for `reason` shows "waiting: <reason>".
  static std::string laneLine(const FlowLane& lane, const std::optional<FlowLaneEvidence>& evidence,
                              int64_t now, std::optional<bool> waitingOnUser,
                              std::optional<FlowRankReason> reason);
  // `<rank>. [lane:<id>] "<title>" — <reason> (<pending>[, <d>])`.
  static std::string rankedLine(const FlowRankedLane& ranked, int64_t now);
  // `<kind> <text>[ — due <hint>][ — with <name>] [snap:<id>]`.
  static std::string followupLine(const FollowupView& followup);
  // How long the session runs, until its planned end, since the last decision of any lane
  // (only when one has a decision time), and "<n> waiting" (`waitingCount` when given, else
  // the session's open lanes with something pending).
  static std::vector<std::string> clockLines(const FlowSession& session, int64_t now,
                                             std::optional<int64_t> waitingCount);

  // Titles in lines are cut to this many characters.
  static constexpr size_t titleChars = 120;

 private:
  FlowPackSources& sources_;
};

}  // namespace tavrel::flow
