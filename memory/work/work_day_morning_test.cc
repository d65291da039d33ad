#include "memory/work/work_day_morning.h"

#include <gtest/gtest.h>

namespace tavrel::memory::WorkMorning {
namespace {

constexpr int64_t kMorningStart = 200 * 86'400'000LL;

Moment morningMoment(int hour) {
  Moment m;
  m.startOfDay = kMorningStart;
  m.now = kMorningStart + hour * 3'600'000LL;
  m.hour = hour;
  m.lastRememberedAt = m.now;
  m.openTasks = 4;
  return m;
}

TEST(WorkDayMorningTest, Holds) {
  Moment m = morningMoment(23);
  m.askedToday = true;
  m.quietStartHour = 22;
  m.quietEndHour = 7;
  EXPECT_EQ(hold(m), Hold::asked);
  m.askedToday = false;
  EXPECT_EQ(hold(m), Hold::quiet);
  Moment six = morningMoment(6);
  six.quietStartHour = 22;
  six.quietEndHour = 7;
  EXPECT_EQ(hold(six), Hold::quiet);
  Moment seven = morningMoment(7);
  seven.quietStartHour = 22;
  seven.quietEndHour = 7;
  EXPECT_EQ(hold(seven), std::nullopt);
  Moment m13 = morningMoment(13);
  m13.quietStartHour = 13;
  m13.quietEndHour = 14;
  EXPECT_EQ(hold(m13), Hold::quiet);
  Moment m14 = morningMoment(14);
  m14.quietStartHour = 13;
  m14.quietEndHour = 14;
  EXPECT_EQ(hold(m14), std::nullopt);
  Moment at = morningMoment(9);
  at.lastRememberedAt = at.now - 300000;
  EXPECT_EQ(hold(at), std::nullopt);
  at.lastRememberedAt = at.now - 300001;
  EXPECT_EQ(hold(at), Hold::away);
  Moment midnight = morningMoment(0);
  midnight.now += 60'000;
  midnight.lastRememberedAt = kMorningStart - 60'000;
  EXPECT_EQ(hold(midnight), Hold::away);
  Moment empty = morningMoment(9);
  empty.openTasks = 0;
  EXPECT_EQ(hold(empty), Hold::empty);
}

TEST(WorkDayMorningTest, Apps) {
  EXPECT_EQ(fromApps({{"Gmail", 0}, {"  ", 4}}), std::nullopt);
  EXPECT_EQ(fromApps({{"Gmail", 1}, {"Slack", 1}, {" Gmail ", 2}}), "3 from Gmail, 1 from Slack");
  EXPECT_EQ(fromApps({{"A", 1}, {"B", 5}, {"C", 2}}), "5 from B, 2 from C, 1 from A");
  EXPECT_EQ(fromApps({{"D", 1}, {"A", 1}, {"B", 5}, {"C", 2}}),
            "5 from B, 2 from C, 2 from other apps");
}

TEST(WorkDayMorningTest, Questions) {
  WorkPlan::Day day{"2026-03-10", 1000, store::WorkPartOfDay::morning};
  auto item = [](int64_t id, std::string title, std::optional<int64_t> due) {
    WorkPlan::Item i;
    i.id = id;
    i.title = std::move(title);
    i.dueAt = due;
    return i;
  };
  std::vector<WorkPlan::Item> five = {item(1, "Pay the invoice", 500), item(2, "Ship it", 900),
                                      item(3, "Write", std::nullopt), item(4, "Read", 2000),
                                      item(5, "Call", std::nullopt)};
  Question q = question(five, day, {{"Gmail", 3}, {"Slack", 1}});
  EXPECT_EQ(q.title, "5 tasks. What do you want to focus on?");
  EXPECT_EQ(q.body,
            "From your apps this morning: 3 from Gmail, 1 from Slack.\n"
            "Due today: Pay the invoice, and 1 more.\n"
            "Up first: Pay the invoice; Ship it; Write.\n"
            "Reply with what matters, or just press Start.");
  EXPECT_EQ(q.line,
            "5 tasks, 2 due today — 3 from Gmail, 1 from Slack. What do you want to focus on?");
  Question none = question({}, day, {});
  EXPECT_EQ(none.title, "0 tasks. What do you want to focus on?");
  EXPECT_EQ(none.line, "0 tasks. What do you want to focus on?");
  EXPECT_EQ(none.body, "Reply with what matters, or just press Start.");
  Question one = question({item(1, "Tomorrow's task", 2000)}, day, {});
  EXPECT_EQ(one.title, "One task. What do you want to focus on?");
  EXPECT_EQ(one.line, "One task. What do you want to focus on?");
  Question two = question({item(1, "A", 10), item(2, "B", std::nullopt)}, day, {});
  EXPECT_EQ(two.body,
            "Due today: A.\nUp first: A; B.\nReply with what matters, or just press Start.");
  EXPECT_EQ(two.line, "2 tasks, one due today. What do you want to focus on?");
}

}  // namespace
}  // namespace tavrel::memory::WorkMorning
