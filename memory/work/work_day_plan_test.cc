#include "memory/work/work_day_plan.h"

#include <gtest/gtest.h>

#include "platform/zone_days.h"

namespace tavrel::memory::WorkPlan {
namespace {

using store::WorkPlanEntry;
using store::WorkState;

const Day kPlanDay{"2026-03-10", 1'773'183'599'999, store::WorkPartOfDay::morning};

Item planItem(int64_t id, std::string title, double priority = 0) {
  Item i;
  i.id = id;
  i.title = std::move(title);
  i.priority = priority;
  return i;
}

Item dueItem(int64_t id, std::string title, int64_t dueAt) {
  Item i = planItem(id, std::move(title));
  i.dueAt = dueAt;
  return i;
}

std::vector<WorkPlanEntry> planItems(std::initializer_list<int64_t> ids) {
  std::vector<WorkPlanEntry> out;
  for (int64_t id : ids) out.push_back(WorkPlanEntry::item(id));
  return out;
}

TEST(WorkDayPlanTest, RanksByTierDueAndPriority) {
  Item doing = planItem(5, "Doing");
  doing.state = WorkState::doing;
  Item planned = planItem(4, "Planned");
  planned.scheduledFor = "2026-03-10";
  Item morning = planItem(3, "Morning", 9);
  morning.partOfDay = store::WorkPartOfDay::morning;
  Item anyPart = planItem(2, "Any", 10);
  anyPart.partOfDay = store::WorkPartOfDay::any;
  std::vector<Item> items = {anyPart,
                             morning,
                             planned,
                             dueItem(7, "Late", 100),
                             dueItem(6, "Earlier", 50),
                             doing,
                             planItem(1, "Low", 10)};
  std::vector<int64_t> order;
  for (const Item& i : rank(items, kPlanDay)) order.push_back(i.id);
  EXPECT_EQ(order, (std::vector<int64_t>{5, 6, 7, 4, 3, 1, 2}));
}

TEST(WorkDayPlanTest, PlansFromSentence) {
  std::vector<Item> items = {planItem(1, "Q3 budget review"), planItem(2, "Pay taxes"),
                             planItem(3, "Book the dentist"), planItem(4, "Clean the garage")};
  Plan p = plan(items, "budget and then email the landlord about the lease", kPlanDay);
  EXPECT_TRUE(p.fromSentence);
  ASSERT_GE(p.order.size(), 2u);
  EXPECT_EQ(p.order[0], WorkPlanEntry::item(1));
  EXPECT_EQ(p.order[1], WorkPlanEntry::added("Email the landlord about the lease"));
  EXPECT_EQ(p.order.size(), 3u);  // filled to three with the next ranked task
  EXPECT_EQ(p.added(), (std::vector<std::string>{"Email the landlord about the lease"}));

  Plan later = plan(items, "taxes tomorrow", kPlanDay);
  EXPECT_EQ(later.deferred, (std::vector<int64_t>{2}));
  EXPECT_EQ(later.order, planItems({1, 3, 4}));

  Plan nothing = plan(items, "", kPlanDay);
  EXPECT_FALSE(nothing.fromSentence);
  EXPECT_EQ(nothing.order, planItems({1, 2, 3}));
  EXPECT_EQ(plan({}, "", kPlanDay).first(), std::nullopt);

  // A put-off clause that names nothing adds nothing.
  EXPECT_TRUE(plan({}, "skip the gym later", kPlanDay).order.empty());
}

TEST(WorkDayPlanTest, FillsPressingTasksUpToSeven) {
  std::vector<Item> items;
  for (int i = 1; i <= 10; ++i) items.push_back(dueItem(i, "Task " + std::to_string(i), 100 - i));
  Plan p = plan(items, "", kPlanDay);
  EXPECT_EQ(p.order, planItems({10, 9, 8, 7, 6, 5, 4}));
  EXPECT_TRUE(p.deferred.empty());

  std::string nine;
  std::vector<Item> named;
  for (int i = 1; i <= 9; ++i) {
    named.push_back(planItem(i, "Project" + std::string(1, static_cast<char>('a' + i))));
    nine += "project" + std::string(1, static_cast<char>('a' + i)) + ", ";
  }
  EXPECT_EQ(plan(named, nine, kPlanDay).order.size(), 9u);
}

TEST(WorkDayPlanTest, MatchesAndSplits) {
  std::vector<Item> items = {planItem(1, "Write budget memo"), planItem(2, "Budget memo review")};
  // One shared word of three is not enough; of two it is; ties take the higher ranked.
  EXPECT_EQ(bestMatch({"budget", "cats", "dogs"}, items, {}), std::nullopt);
  EXPECT_EQ(bestMatch({"budget", "cats"}, items, {})->id, 1);
  EXPECT_EQ(bestMatch({"budget", "review"}, items, {})->id, 2);
  EXPECT_EQ(bestMatch({"budget", "cats"}, items, {1})->id, 2);
  EXPECT_EQ(clauses("a AND THEN b, c; android"),
            (std::vector<std::string>{"a", "b", "c", "android"}));
  EXPECT_TRUE(defers("Not today please"));
  EXPECT_FALSE(defers("laterally"));
  EXPECT_EQ(newTask("please email the landlord about the lease"),
            "Email the landlord about the lease");
  EXPECT_EQ(newTask("email"), std::nullopt);
  EXPECT_EQ(newTask("budget review"), std::nullopt);
  EXPECT_EQ(words("Don’t stop"), (std::vector<std::string>{"don", "t", "stop"}));
  EXPECT_TRUE(isVerb("call"));
  EXPECT_TRUE(isVerb("renew"));
  EXPECT_FALSE(isVerb("Call"));
}

TEST(WorkDayPlanTest, LocalDayFollowsTheZone) {
  platform::ZoneCalendar berlin("Europe/Berlin");
  platform::ZoneDays days("Europe/Berlin");
  int64_t march10 = *days.localDayStart(2026, 3, 10, platform::WallTimeRule::earliest);
  Local late = local(march10 + 23 * 3'600'000 + 30 * 60'000, berlin);
  EXPECT_EQ(late.day.today, "2026-03-10");
  EXPECT_EQ(late.day.endOfDay, march10 + 24 * 3'600'000 - 1);
  EXPECT_EQ(late.tomorrow, "2026-03-11");
  EXPECT_EQ(late.startOfDay, march10);
  EXPECT_EQ(late.day.part, store::WorkPartOfDay::evening);
  // The spring-forward day lasts 23 hours, the autumn one 25.
  int64_t spring = *days.localDayStart(2026, 3, 29, platform::WallTimeRule::earliest);
  EXPECT_EQ(local(spring + 3'600'000, berlin).day.endOfDay, spring + 23 * 3'600'000 - 1);
  int64_t autumn = *days.localDayStart(2026, 10, 25, platform::WallTimeRule::earliest);
  EXPECT_EQ(local(autumn + 3'600'000, berlin).day.endOfDay, autumn + 25 * 3'600'000 - 1);
  store::WorkItemRecord record;
  EXPECT_EQ(Item::stored(record), std::nullopt);
}

}  // namespace
}  // namespace tavrel::memory::WorkPlan
