// The order of the open work items: one ranked list with a reason for every place, the item to
// show "right now", and the next instant at which the order can change with no input changing
// (so the caller knows when to rank again).
//
// Pure: it reads no database, clock or settings. Everything time-dependent comes in the
// Context, worked out by the caller in the person's local time; the order only compares day
// texts for equality and text order, and instants numerically. Twelve ranks, best first:
//
//   started, came_up, planned, due_now, due_today, overdue, on_today, waiting_on_you
//     (these eight qualify for "right now"), due_later, usual_time, on_the_list, someone_else
//
// A deadline is due soon within 2 h before it and recently late for 24 h after it; a deadline
// that came up after the day was arranged rises above the plan (came_up). Within the ranks
// that qualify for right now, the previous "right now" item comes first.
//
//   WorkOrder::Result r = WorkOrder::order(inputs, context);
//   if (r.rightNow) show(r.rightNow->id, r.rightNow->reason.code());
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/enum_texts.h"
#include "store/records/work_records.h"
#include "store/stored_enums.h"

namespace tavrel::store::WorkOrder {

namespace Limits {
inline constexpr int64_t dueSoonMs = 7'200'000;
inline constexpr int64_t recentlyLateMs = 86'400'000;
inline constexpr bool deadlinesRiseAbovePlan = true;
}  // namespace Limits

enum class Rank {
  started,
  cameUp,
  planned,
  dueNow,
  dueToday,
  overdue,
  onToday,
  waitingOnYou,
  dueLater,
  usualTime,
  onTheList,
  someoneElse
};
TAVREL_ENUM_TEXTS(Rank, "started", "came_up", "planned", "due_now", "due_today", "overdue",
                  "on_today", "waiting_on_you", "due_later", "usual_time", "on_the_list",
                  "someone_else");
inline bool qualifiesForRightNow(Rank r) { return r <= Rank::waitingOnYou; }
inline std::optional<Rank> parseRank(std::string_view t) { return enumFromText<Rank>(t); }

// One work item as the order sees it.
struct Input {
  int64_t id = 0;
  WorkState state = WorkState::queued;
  int64_t createdAt = 0;
  int64_t touchedAt = 0;
  std::optional<int64_t> dueAt{};
  std::optional<std::string> scheduledFor{};
  // Place in its scheduled day's plan, 0 first.
  std::optional<int64_t> dayRank{};
  std::optional<int64_t> snoozedUntil{};
  std::optional<WorkPartOfDay> partOfDay{};
  // Someone waits on the user for it, and who.
  bool waitingOnYou = false;
  std::optional<std::string> who{};

  // None when the record has no id.
  static std::optional<Input> from(const WorkItemRecord& record, bool waitingOnYou,
                                   std::optional<std::string> who);
  bool operator==(const Input&) const = default;
};

struct Context {
  int64_t now = 0;
  std::string today{};
  // The last instant of today (a due time equal to it is due today).
  int64_t endOfDay = 0;
  WorkPartOfDay part = WorkPartOfDay::any;
  std::optional<int64_t> nextPartAt{};
  // When today's plan was last arranged.
  std::optional<int64_t> arrangedAt{};
  std::optional<int64_t> previousRightNowID{};
  bool deadlinesRiseAbovePlan = Limits::deadlinesRiseAbovePlan;
  bool operator==(const Context&) const = default;
};

// Why a row stands where it stands; which optional fields are set depends on the rank.
struct Reason {
  Rank rank = Rank::onTheList;
  std::optional<int64_t> dueAt{};
  // 1-based place in today's plan.
  std::optional<int64_t> planPlace{};
  std::optional<std::string> who{};
  std::optional<WorkPartOfDay> part{};
  std::string_view code() const { return enumText(rank); }
  bool operator==(const Reason&) const = default;
};

struct Row {
  int64_t id = 0;
  Reason reason;
  bool operator==(const Row&) const = default;
};

struct Result {
  // Best first.
  std::vector<Row> rows;
  std::optional<Row> rightNow;
  std::optional<int64_t> nextChangeAt;
  bool operator==(const Result&) const = default;
};

// Ranks the open inputs (ids of 0 or less are ignored altogether). Never fails.
Result order(const std::vector<Input>& inputs, const Context& context);

}  // namespace tavrel::store::WorkOrder
