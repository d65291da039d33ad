#include "memory/work/work_day_proposal.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/zone_days.h"

namespace tavrel::memory::WorkDay {
namespace {

using store::AttentionOutcome;
using store::WorkState;

constexpr int64_t kProposalHour = 3'600'000;

struct ProposalClock {
  platform::ZoneCalendar calendar{"Europe/Berlin"};
  int64_t midnight = 0;
  int64_t now = 0;
  ProposalClock() {
    platform::ZoneDays days("Europe/Berlin");
    midnight = *days.localDayStart(2026, 3, 10, platform::WallTimeRule::earliest);
    now = midnight + 9 * kProposalHour;
  }
};

WorkSay::Task proposalTask(int64_t id, WorkState state = WorkState::queued) {
  return WorkSay::Task{id, "Task " + std::to_string(id), state};
}

std::vector<int64_t> proposalIDs(const std::vector<WorkSay::Task>& tasks) {
  std::vector<int64_t> out;
  for (const auto& t : tasks) out.push_back(t.id);
  return out;
}

TEST(WorkDayProposalTest, ProposesByReason) {
  ProposalClock clock;
  std::vector<WorkSay::Task> tasks;
  auto planned = [&](int64_t id, std::optional<int64_t> rank) {
    WorkSay::Task t = proposalTask(id);
    t.scheduledFor = "2026-03-10";
    t.dayRank = rank;
    return t;
  };
  WorkSay::Task carried = proposalTask(1);
  carried.scheduledFor = "2026-03-03";  // 7 days back
  WorkSay::Task tooOld = proposalTask(2);
  tooOld.scheduledFor = "2026-03-02";  // 8 days back
  WorkSay::Task dueDone = proposalTask(3, WorkState::done);
  dueDone.dueAt = clock.now - 86'400'000;
  WorkSay::Task due = proposalTask(4);
  due.dueAt = clock.now - 86'400'000;
  WorkSay::Task back = proposalTask(5);
  back.snoozedUntil = clock.now + kProposalHour;
  WorkSay::Task snoozedPast = proposalTask(6);
  snoozedPast.snoozedUntil = clock.now + 86'400'000;
  tasks = {carried,       tooOld,
           dueDone,       due,
           back,          snoozedPast,
           planned(7, 2), planned(8, std::nullopt),
           planned(9, 1), proposalTask(10, WorkState::doing)};
  Proposal p = propose(tasks, {}, clock.now, clock.calendar);
  EXPECT_EQ(proposalIDs(p.today), (std::vector<int64_t>{10, 4, 9, 7, 8, 5, 1}));
  EXPECT_EQ(p.carried, 1);
  EXPECT_EQ(proposalIDs(p.shown), (std::vector<int64_t>{10, 4, 9, 7, 8}));
  // Open now: not the done one, not the two snoozed past now.
  EXPECT_EQ(p.openCount, 7);
}

TEST(WorkDayProposalTest, FillsFromTheOrder) {
  ProposalClock clock;
  WorkSay::Task doing = proposalTask(1, WorkState::doing);
  std::vector<WorkSay::Task> tasks = {
      doing,           proposalTask(2), proposalTask(3), proposalTask(4, WorkState::dropped),
      proposalTask(5), proposalTask(6), proposalTask(7)};
  Proposal p = propose(tasks, {4, 3, 3, 99, 1, 2, 5, 6, 7}, clock.now, clock.calendar);
  EXPECT_EQ(proposalIDs(p.today), (std::vector<int64_t>{1, 3}));
  EXPECT_EQ(proposalIDs(p.shown), (std::vector<int64_t>{1, 3, 2, 5, 6}));
  EXPECT_EQ(p.carried, 0);
  Proposal none = propose({}, {}, clock.now, clock.calendar);
  EXPECT_TRUE(none.today.empty());
  EXPECT_EQ(none.openCount, 0);
}

Moment proposalMoment(int64_t now, int hour) {
  Moment m;
  m.now = now;
  m.hour = hour;
  m.minuteOfDay = hour * 60;
  m.startOfDay = now - hour * kProposalHour;
  m.lastRememberedAt = now;
  return m;
}

TEST(WorkDayProposalTest, MorningMoment) {
  int64_t now = 100 * 86'400'000LL + 9 * kProposalHour;
  struct Case {
    const char* name;
    Moment m;
    int64_t open;
    std::optional<Hold> want;
  };
  Moment base = proposalMoment(now, 9);
  std::function<Moment(const std::function<void(Moment&)>&)> with =
      [&](const std::function<void(Moment&)>& change) {
        Moment m = base;
        change(m);
        return m;
      };
  const Case cases[] = {
      {"show", base, 3, std::nullopt},
      {"empty", base, 0, Hold::empty},
      {"present at 300000", with([&](Moment& m) { m.lastRememberedAt = now - 300000; }), 3,
       std::nullopt},
      {"away at 300001", with([&](Moment& m) { m.lastRememberedAt = now - 300001; }), 3,
       Hold::away},
      {"before the day", with([&](Moment& m) { m.lastRememberedAt = m.startOfDay - 1; }), 3,
       Hold::away},
      {"shown twice", with([&](Moment& m) { m.shownToday = 2; }), 3, Hold::asked},
      {"ignored 30 min ago", with([&](Moment& m) {
         m.shownToday = 1;
         m.lastOutcome = AttentionOutcome::ignored;
         m.lastShownAt = now - 1800000;
       }),
       3, std::nullopt},
      {"dismissed", with([&](Moment& m) {
         m.shownToday = 1;
         m.lastOutcome = AttentionOutcome::dismissed;
         m.lastShownAt = now - 1800000;
       }),
       3, Hold::asked},
      {"quiet", with([&](Moment& m) {
         m.quietStartHour = 8;
         m.quietEndHour = 10;
       }),
       3, Hold::quiet},
      {"requested skips asked and quiet", with([&](Moment& m) {
         m.requested = true;
         m.shownToday = 3;
         m.quietStartHour = 8;
         m.quietEndHour = 10;
       }),
       3, std::nullopt},
      {"requested keeps away", with([&](Moment& m) {
         m.requested = true;
         m.lastRememberedAt.reset();
       }),
       3, Hold::away},
  };
  for (const Case& c : cases) EXPECT_EQ(morning(c.m, c.open), c.want) << c.name;
  EXPECT_TRUE(inQuietHours(22, 22, 7));
  EXPECT_TRUE(inQuietHours(23, 22, 7));
  EXPECT_TRUE(inQuietHours(6, 22, 7));
  EXPECT_FALSE(inQuietHours(7, 22, 7));
  EXPECT_FALSE(inQuietHours(9, 9, 9));
}

TEST(WorkDayProposalTest, EveningMoment) {
  int64_t now = 100 * 86'400'000LL + 17 * kProposalHour + 59 * 60'000;
  Evening e;
  e.moment = proposalMoment(now, 17);
  e.moment.minuteOfDay = 17 * 60 + 59;
  e.eveningOn = false;
  e.moment.requested = true;
  e.workedToday = true;
  e.closedToday = 1;
  EXPECT_EQ(evening(e), Hold::early);
  e.moment.minuteOfDay = 18 * 60;
  e.moment.hour = 18;
  EXPECT_EQ(evening(e), std::nullopt);
  e.moment.requested = false;
  EXPECT_EQ(evening(e), Hold::off);
  e.eveningOn = true;
  e.moment.shownToday = 1;
  e.moment.lastOutcome = AttentionOutcome::ignored;
  e.moment.lastShownAt = now - 3599999;
  EXPECT_EQ(evening(e), Hold::asked);
  e.moment.lastShownAt = now - 3600000;
  EXPECT_EQ(evening(e), std::nullopt);
  e.workedToday = false;
  EXPECT_EQ(evening(e), Hold::noDay);
  e.workedToday = true;
  e.closedToday = 0;
  EXPECT_EQ(evening(e), Hold::empty);
  e.leftToday = 2;
  e.moment.quietStartHour = 18;
  e.moment.quietEndHour = 8;
  EXPECT_EQ(evening(e), Hold::quiet);
  EXPECT_EQ(enumText(Hold::noDay), "noDay");
}

TEST(WorkDayProposalTest, DayStringsCrossDaylightSaving) {
  ProposalClock clock;
  platform::ZoneDays days("Europe/Berlin");
  int64_t afterSpring = *days.localDayStart(2026, 3, 30, platform::WallTimeRule::earliest);
  EXPECT_EQ(dayString(afterSpring + kProposalHour / 2, 1, clock.calendar), "2026-03-29");
  EXPECT_EQ(dayString(clock.now, 7, clock.calendar), "2026-03-03");
}

}  // namespace
}  // namespace tavrel::memory::WorkDay
