// The work order as tables: every rank with its reason and place, "right now", and the next
// change. Also the day texts it and the store rely on.
#include "store/work/work_order.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "store/work/work_day.h"

namespace tavrel::store {
namespace {

using namespace WorkOrder;

constexpr int64_t kHourWorkOrder = 3'600'000;
constexpr int64_t kNowWorkOrder = 1'000 * kHourWorkOrder;

Context context() {
  Context c;
  c.now = kNowWorkOrder;
  c.today = "2026-12-17";
  c.endOfDay = kNowWorkOrder + 10 * kHourWorkOrder;
  c.part = WorkPartOfDay::morning;
  c.arrangedAt = kNowWorkOrder - kHourWorkOrder;
  return c;
}

Input input(int64_t id, WorkState state = WorkState::queued) {
  Input in;
  in.id = id;
  in.state = state;
  in.createdAt = 100 + id;
  in.touchedAt = 200 + id;
  return in;
}

TEST(WorkOrder, EveryRankWithItsReasonInOrder) {
  std::vector<Input> in;
  const auto add = [&](Input i) { in.push_back(std::move(i)); };
  {
    Input i = input(1, WorkState::waiting);
    i.dayRank = 0;
    i.scheduledFor = "2026-12-17";
    add(i);
  }
  {
    Input i = input(2);
    i.partOfDay = WorkPartOfDay::any;
    add(i);
  }  // on the list
  {
    Input i = input(3);
    i.partOfDay = WorkPartOfDay::morning;
    add(i);
  }  // usual time
  {
    Input i = input(4);
    i.dueAt = kNowWorkOrder + 20 * kHourWorkOrder;
    add(i);
  }  // due later
  {
    Input i = input(5);
    i.waitingOnYou = true;
    i.who = "Ana";
    add(i);
  }  // waiting on you
  {
    Input i = input(6);
    i.scheduledFor = "2026-12-17";
    add(i);
  }  // on today
  {
    Input i = input(7);
    i.dueAt = kNowWorkOrder - 24 * kHourWorkOrder;
    add(i);
  }  // overdue
  {
    Input i = input(8);
    i.dueAt = kNowWorkOrder + 2 * kHourWorkOrder + 1;
    add(i);
  }  // due today
  {
    Input i = input(9);
    i.dueAt = kNowWorkOrder + kHourWorkOrder;
    i.createdAt = kNowWorkOrder - 9 * kHourWorkOrder;
    add(i);
  }  // due now
  {
    Input i = input(10);
    i.dayRank = 1;
    i.scheduledFor = "2026-12-17";
    i.dueAt = kNowWorkOrder - 30 * kHourWorkOrder;
    add(i);
  }
  {
    Input i = input(11);
    i.dueAt = kNowWorkOrder;
    i.createdAt = kNowWorkOrder - kHourWorkOrder / 2;
    add(i);
  }  // came up
  add(input(12, WorkState::doing));
  Result r = order(in, context());

  const std::vector<std::pair<int64_t, Rank>> expected = {
      {12, Rank::started}, {11, Rank::cameUp},   {10, Rank::planned},  {9, Rank::dueNow},
      {8, Rank::dueToday}, {7, Rank::overdue},   {6, Rank::onToday},   {5, Rank::waitingOnYou},
      {4, Rank::dueLater}, {3, Rank::usualTime}, {2, Rank::onTheList}, {1, Rank::someoneElse}};
  ASSERT_EQ(r.rows.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(r.rows[i].id, expected[i].first);
    EXPECT_EQ(r.rows[i].reason.rank, expected[i].second);
  }
  EXPECT_EQ(r.rows[1].reason, (Reason{Rank::cameUp, kNowWorkOrder, {}, {}, {}}));
  EXPECT_EQ(r.rows[2].reason, (Reason{Rank::planned, {}, 2, {}, {}}));
  EXPECT_EQ(r.rows[7].reason, (Reason{Rank::waitingOnYou, {}, {}, "Ana", {}}));
  EXPECT_EQ(r.rows[9].reason, (Reason{Rank::usualTime, {}, {}, {}, WorkPartOfDay::morning}));
  EXPECT_EQ(r.rows[0].reason.code(), "started");
  ASSERT_TRUE(r.rightNow);
  EXPECT_EQ(r.rightNow->id, 12);
  for (Rank k : enumCases<Rank>()) EXPECT_EQ(parseRank(enumText(k)), k);
  EXPECT_EQ(parseRank("Started"), std::nullopt);
}

TEST(WorkOrder, DeadlineWindowsAndTheirEdges) {
  struct Case {
    const char* name;
    int64_t due;
    bool planned;
    std::optional<int64_t> arrangedAt;
    bool rise;
    Rank rank;
  };
  Context c = context();
  const std::vector<Case> cases = {
      {"due exactly now is recently late", kNowWorkOrder, false, {}, true, Rank::cameUp},
      {"due soon at the window's end", kNowWorkOrder + 2 * kHourWorkOrder, false, kNowWorkOrder,
       true, Rank::dueNow},
      {"just past the window, before the day ends",
       kNowWorkOrder + 2 * kHourWorkOrder + 1,
       false,
       {},
       true,
       Rank::dueToday},
      {"at the end of the day", c.endOfDay, false, {}, true, Rank::dueToday},
      {"after the end of the day", c.endOfDay + 1, false, {}, true, Rank::dueLater},
      {"late by one ms less than a day", kNowWorkOrder - 86'399'999, false, kNowWorkOrder, true,
       Rank::dueNow},
      {"late by a day", kNowWorkOrder - 86'400'000, false, {}, true, Rank::overdue},
      {"arranged exactly at the later of created and due soon", kNowWorkOrder + kHourWorkOrder,
       false, kNowWorkOrder - kHourWorkOrder, true, Rank::dueNow},
      {"arranged one ms before", kNowWorkOrder + kHourWorkOrder, false,
       kNowWorkOrder - kHourWorkOrder - 1, true, Rank::cameUp},
      {"flag off", kNowWorkOrder + kHourWorkOrder, false, {}, false, Rank::dueNow},
      {"planned and overdue", kNowWorkOrder - 50 * kHourWorkOrder, true, {}, true, Rank::planned},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Input i = input(1);
    i.createdAt = kNowWorkOrder - 2 * kHourWorkOrder;
    i.dueAt = k.due;
    if (k.planned) {
      i.scheduledFor = c.today;
      i.dayRank = 0;
    }
    Context ctx = c;
    ctx.arrangedAt = k.arrangedAt;
    ctx.deadlinesRiseAbovePlan = k.rise;
    Result r = order({i}, ctx);
    ASSERT_EQ(r.rows.size(), 1u);
    EXPECT_EQ(r.rows[0].reason.rank, k.rank);
    if (k.planned) {
      EXPECT_EQ(r.rows[0].reason, (Reason{Rank::planned, {}, 1, {}, {}}));
    }
  }
}

TEST(WorkOrder, OpennessThePreviousRightNowAndKnownIds) {
  Context c = context();
  c.previousRightNowID = 5;
  std::vector<Input> in;
  {
    Input i = input(1);
    i.snoozedUntil = kNowWorkOrder;
    in.push_back(i);
  }  // open
  {
    Input i = input(2);
    i.snoozedUntil = kNowWorkOrder + 2;
    in.push_back(i);
  }  // hidden
  {
    Input i = input(3, WorkState::doing);
    i.snoozedUntil = kNowWorkOrder + 2;
    i.scheduledFor = "2026-12-18";
    in.push_back(i);
  }
  {
    Input i = input(4);
    i.scheduledFor = "2026-12-18";
    in.push_back(i);
  }  // later day: hidden
  {
    Input i = input(5);
    i.scheduledFor = c.today;
    i.dayRank = 5;
    in.push_back(i);
  }
  {
    Input i = input(6);
    i.scheduledFor = c.today;
    i.dayRank = 0;
    in.push_back(i);
  }
  {
    Input i = input(7);
    i.scheduledFor = "2026-12-01";
    in.push_back(i);
  }  // earlier day: as unscheduled
  {
    Input i = input(0);
    i.dueAt = kNowWorkOrder + 1;
    in.push_back(i);
  }
  {
    Input i = input(-3, WorkState::doing);
    in.push_back(i);
  }
  in.push_back(input(8, WorkState::done));
  Result r = order(in, c);
  std::vector<int64_t> ids;
  for (const Row& row : r.rows) ids.push_back(row.id);
  EXPECT_EQ(ids, (std::vector<int64_t>{3, 5, 6, 7, 1}));
  EXPECT_EQ(r.rows[3].reason.rank, Rank::onTheList);
  // The snooze of item 2 ends first; the id-0 item's due time is not a candidate.
  EXPECT_EQ(r.nextChangeAt, kNowWorkOrder + 2);

  // The previous right-now item gains nothing below due_later.
  Context d = context();
  d.previousRightNowID = 2;
  Result low = order({input(1), input(2)}, d);
  EXPECT_EQ(low.rows[0].id, 2);  // newest first on the list, not because it was right now
  d.previousRightNowID = 1;
  EXPECT_EQ(order({input(1), input(2)}, d).rows[0].id, 2);
  EXPECT_EQ(order({input(1), input(2)}, d).rightNow, std::nullopt);
}

TEST(WorkOrder, NextChangeAt) {
  Context c = context();
  c.nextPartAt = kNowWorkOrder + 3 * kHourWorkOrder;
  EXPECT_EQ(order({}, c).nextChangeAt, kNowWorkOrder + 3 * kHourWorkOrder);
  EXPECT_TRUE(order({}, c).rows.empty());
  EXPECT_EQ(order({}, c).rightNow, std::nullopt);
  c.nextPartAt.reset();
  EXPECT_EQ(order({}, c).nextChangeAt, c.endOfDay);
  c.endOfDay = kNowWorkOrder;
  EXPECT_EQ(order({}, c).nextChangeAt, std::nullopt);

  c = context();
  struct Case {
    const char* name;
    Input in;
    int64_t expected;
  };
  Input dueSoonOpens = input(1);
  dueSoonOpens.dueAt = kNowWorkOrder + 3 * kHourWorkOrder;
  Input lateWindowCloses = input(2);
  lateWindowCloses.dueAt = kNowWorkOrder - 20 * kHourWorkOrder;
  Input tomorrowClosed = input(3, WorkState::done);
  tomorrowClosed.scheduledFor = "2026-12-18";
  const std::vector<Case> cases = {
      {"due-soon window opens", dueSoonOpens, kNowWorkOrder + kHourWorkOrder},
      {"recently-late window closes", lateWindowCloses, kNowWorkOrder + 4 * kHourWorkOrder},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(order({k.in}, c).nextChangeAt, k.expected);
  }
  c.endOfDay = kNowWorkOrder;  // so that endOfDay + 1 is the earliest candidate
  EXPECT_EQ(order({tomorrowClosed}, c).nextChangeAt, kNowWorkOrder + 1);
  c.today = "not a day";
  EXPECT_EQ(order({tomorrowClosed}, c).nextChangeAt, std::nullopt);
}

TEST(WorkDay, DayTexts) {
  EXPECT_TRUE(isValidDayText("2024-02-29"));
  for (const char* bad :
       {"2023-02-29", "2024-2-29", "2024-02-29 ", "24-02-29", "2024-13-01", "2024-00-10",
        "2024-02-00", "", "2024/02/29", "+024-02-29", "2024-02-2x"}) {
    EXPECT_FALSE(isValidDayText(bad)) << bad;
  }
  EXPECT_EQ(dayAfter("2024-02-28"), "2024-02-29");
  EXPECT_EQ(dayAfter("2024-12-31"), "2025-01-01");
  EXPECT_EQ(dayAfter("2023-2-28"), "2023-03-01");
  EXPECT_EQ(dayAfter("2023-02-30"), std::nullopt);
  EXPECT_EQ(dayAfter("tomorrow"), std::nullopt);
}

// dayAfter is UTC arithmetic on the text: on the days the person's clocks change it still
// answers the next calendar day, as the local calendar does.
TEST(WorkDay, DaylightSavingDaysAgreeWithTheLocalCalendar) {
  struct Case {
    const char* zone;
    const char* day;
    const char* next;
  };
  for (const Case& c : {Case{"Europe/Berlin", "2026-03-29", "2026-03-30"},
                        Case{"Europe/Berlin", "2026-10-25", "2026-10-26"},
                        Case{"America/New_York", "2026-03-08", "2026-03-09"},
                        Case{"Australia/Lord_Howe", "2026-04-05", "2026-04-06"}}) {
    SCOPED_TRACE(c.zone);
    EXPECT_EQ(dayAfter(c.day), c.next);
    std::optional<int64_t> start = startOfPlannedDay(c.day, c.zone);
    std::optional<int64_t> next = startOfPlannedDay(c.next, c.zone);
    ASSERT_TRUE(start && next);
    // The local day is shorter or longer than 24 hours, and still the next day starts it.
    EXPECT_NE(*next - *start, 86'400'000);
  }
}

TEST(WorkDay, StartOfPlannedDay) {
  EXPECT_EQ(startOfPlannedDay("2025-3-7", "UTC"), 1'741'305'600'000);
  EXPECT_EQ(startOfPlannedDay("2025-03-07", "Europe/Berlin"), 1'741'305'600'000 - 3'600'000);
  for (const char* bad : {"25-03-07", "2025-03", "2025-03-xx"}) {
    EXPECT_EQ(startOfPlannedDay(bad, "UTC"), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace tavrel::store
