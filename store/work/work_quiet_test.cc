// Quiet work items on a migrated file: the clock, its reasons and the one offer at a time.
#include "store/work/work_quiet.h"

#include <gtest/gtest.h>

#include "store/work/work_attention.h"
#include "store/work/work_completions.h"
#include "store/work/work_state.h"
#include "store/work/work_test_support.h"

namespace tavrel::store {
namespace {

using namespace worktest;

constexpr int64_t kT0 = 1'741'305'600'000;  // 2025-03-07T00:00:00Z
constexpr int64_t kThreshold = 2 * kDay;

std::vector<std::string> quiet(TavrelStore& store, int64_t at) {
  std::vector<std::string> out;
  for (const QuietWorkItem& q : goneQuiet(store, kThreshold, at, "UTC")) {
    out.push_back(q.item.title + " " + q.item.reason + " " +
                  std::to_string((q.item.since - kT0) / kHour));
  }
  return out;
}

TEST(QuietWork, ClocksReasonsAndWhatRestartsThem) {
  FileStore store;
  auto item = [&](const std::string& title, const std::string& state = "queued") {
    return addItem(*store,
                   {.key = "manual:" + title, .title = title, .state = state, .createdAt = kT0});
  };
  item("untouched");
  const int64_t late = item("late");
  exec(*store, "UPDATE work_items SET due_at = ? WHERE id = ?", {kT0 + kDay, late});
  const int64_t prep = item("prep");
  exec(*store, "UPDATE work_items SET due_at = ? WHERE id = ?", {kT0 + 3 * kDay, prep});
  exec(*store,
       "INSERT INTO work_item_origins (work_item_id, app, kind, added_at) "
       "VALUES (?, 'Calendar', 'prep', 1)",
       {prep});
  const int64_t replied = item("replied", "waiting");
  const int64_t snoozed = item("snoozed");
  exec(*store, "UPDATE work_items SET snoozed_until = ? WHERE id = ?", {kT0 + kDay, snoozed});
  const int64_t planned = item("planned");
  exec(*store, "UPDATE work_items SET scheduled_for = '2025-03-09' WHERE id = ?", {planned});
  item("doing", "doing");
  item("done", "done");

  recordEvidence(*store, {.workItemID = replied,
                          .evidenceClass = WorkEvidenceClass::replySent,
                          .evidenceRef = "reply:1",
                          .evidenceAt = kT0 + kDay,
                          .rule = "r",
                          .why = "w",
                          .at = kT0 + kDay});

  EXPECT_EQ(quiet(*store, kT0 + 2 * kDay - 1), std::vector<std::string>{});
  EXPECT_EQ(quiet(*store, kT0 + 3 * kDay),
            (std::vector<std::string>{"untouched untouched 48", "late deadlinePassed 72",
                                      "replied untouched 72", "snoozed untouched 72",
                                      "prep meetingStarted 72"}));
  // The planned day starts the clock: quiet two days after 9 March began.
  const std::vector<std::string> later = quiet(*store, kT0 + 4 * kDay);
  EXPECT_EQ(later.at(4), "planned untouched 96");
  EXPECT_TRUE(goneQuiet(*store, 0, kT0 + 9 * kDay, "UTC").empty());
  EXPECT_TRUE(staleWorkItems(*store, kThreshold, kT0 + 9 * kDay, 0, "UTC").empty());
  EXPECT_EQ(staleWorkItems(*store, kThreshold, kT0 + 9 * kDay, 2, "UTC").size(), 2u);
}

TEST(QuietWork, OneOfferAtATimeUntilTheClockRestarts) {
  FileStore store;
  const int64_t first = addItem(*store, {.key = "manual:a", .title = "a", .createdAt = kT0});
  const int64_t second = addItem(*store, {.key = "manual:b", .title = "b", .createdAt = kT0});
  const int64_t now = kT0 + 5 * kDay;
  EXPECT_EQ(staleWorkItem(*store, kThreshold, now, "UTC")->id, first);  // equal clocks: by id
  recordAttention(*store, AttentionKind::stale, now, first, std::nullopt, std::nullopt);
  EXPECT_EQ(staleWorkItem(*store, kThreshold, now, "UTC")->id, second);
  recordAttention(*store, AttentionKind::stale, now, second, std::nullopt, std::nullopt);
  EXPECT_EQ(staleWorkItem(*store, kThreshold, now, "UTC"), std::nullopt);
  // Touching the first restarts its clock; once quiet again it is offered again.
  snoozeWorkItem(*store, first, now + kHour, now + 1);
  EXPECT_EQ(staleWorkItem(*store, kThreshold, now + kDay, "UTC"), std::nullopt);
  const std::optional<StaleWorkItem> again =
      staleWorkItem(*store, kThreshold, now + 3 * kDay, "UTC");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->id, first);
  EXPECT_EQ(again->since, now + kHour + kThreshold);
}

}  // namespace
}  // namespace tavrel::store
