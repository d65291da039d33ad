#include "memory/work/work_day_change.h"

#include <gtest/gtest.h>

namespace tavrel::memory {
namespace {

using store::WorkPlanEntry;
using store::WorkState;
using WorkSay::Command;
using WorkSay::Target;

std::vector<WorkSay::Task> changeTasks() {
  std::vector<WorkSay::Task> out;
  for (int64_t id : {3, 5, 7, 9}) out.push_back(WorkSay::Task{id, "T" + std::to_string(id)});
  out.push_back(WorkSay::Task{12, "Closed", WorkState::done});
  return out;
}

Command changeCmd(WorkVerb verb, Target target, std::optional<WorkVerb> day = std::nullopt) {
  return Command{verb, std::move(target), day, std::nullopt, "clause"};
}

std::vector<WorkPlanEntry> changeItems(std::initializer_list<int64_t> ids) {
  std::vector<WorkPlanEntry> out;
  for (int64_t id : ids) out.push_back(WorkPlanEntry::item(id));
  return out;
}

TEST(WorkDayChangeTest, ChangesTheProposedDay) {
  privacy::Masker masker({}, true, true);
  std::vector<int64_t> proposal = {3, 5, 9};
  struct Case {
    const char* name;
    std::vector<Command> commands;
    std::vector<WorkPlanEntry> today;
    std::optional<int64_t> start;
    std::vector<int64_t> done, tomorrow;
  };
  const Case cases[] = {
      {"no commands", {}, changeItems({3, 5, 9}), 3, {}, {}},
      {"first", {changeCmd(WorkVerb::first, Target::task(9))}, changeItems({9, 3, 5}), 9, {}, {}},
      {"done", {changeCmd(WorkVerb::done, Target::task(5))}, changeItems({3, 9}), 3, {5}, {}},
      {"first move wins",
       {changeCmd(WorkVerb::tomorrow, Target::task(5)), changeCmd(WorkVerb::done, Target::task(5))},
       changeItems({3, 9}),
       3,
       {},
       {5}},
      {"first then done",
       {changeCmd(WorkVerb::first, Target::task(5)), changeCmd(WorkVerb::done, Target::task(5))},
       changeItems({3, 9}),
       3,
       {5},
       {}},
      {"today",
       {changeCmd(WorkVerb::today, Target::task(7))},
       changeItems({7, 3, 5, 9}),
       7,
       {},
       {}},
      {"add after first",
       {changeCmd(WorkVerb::first, Target::task(9)),
        changeCmd(WorkVerb::add, Target::added("call the bank"))},
       {WorkPlanEntry::item(9), WorkPlanEntry::added("call the bank"), WorkPlanEntry::item(3),
        WorkPlanEntry::item(5)},
       9,
       {},
       {}},
      {"add for tomorrow",
       {changeCmd(WorkVerb::add, Target::added("x"), WorkVerb::tomorrow)},
       changeItems({3, 5, 9}),
       3,
       {},
       {}},
      {"closed or unknown ids",
       {changeCmd(WorkVerb::done, Target::task(12)), changeCmd(WorkVerb::done, Target::task(40))},
       changeItems({3, 5, 9}),
       3,
       {},
       {}},
      {"everything moved and one added",
       {changeCmd(WorkVerb::done, Target::task(3)), changeCmd(WorkVerb::drop, Target::task(5)),
        changeCmd(WorkVerb::nextWeek, Target::task(9)),
        changeCmd(WorkVerb::add, Target::added("New"))},
       {WorkPlanEntry::added("New")},
       std::nullopt,
       {3},
       {}},
  };
  for (const Case& c : cases) {
    WorkSay::Reading reading;
    reading.commands = c.commands;
    WorkDayChange got = WorkDayChange::from(reading, proposal, changeTasks(), masker);
    EXPECT_EQ(got.today, c.today) << c.name;
    EXPECT_EQ(got.start, c.start) << c.name;
    EXPECT_EQ(got.done, c.done) << c.name;
    EXPECT_EQ(got.tomorrow, c.tomorrow) << c.name;
  }
}

TEST(WorkDayChangeTest, MasksNewTitlesAndReportsOpenClauses) {
  privacy::Masker masker({}, true, true);
  WorkSay::Reading reading;
  reading.commands = {changeCmd(WorkVerb::add, Target::added("write to anna@example.com"))};
  reading.open = {WorkSay::Open{"c2", "first clause", {}, "", {}},
                  WorkSay::Open{"c3", "second clause", {}, "", {}}};
  std::vector<WorkSay::Task> tasks = changeTasks();
  tasks[1].state = WorkState::dropped;  // a proposed task that is no longer open
  WorkDayChange got = WorkDayChange::from(reading, {3, 5}, tasks, masker);
  ASSERT_EQ(got.today.size(), 2u);
  const auto* added = std::get_if<WorkPlanEntry::Added>(&got.today[0].value);
  ASSERT_TRUE(added);
  EXPECT_EQ(added->title.find("anna@example.com"), std::string::npos) << added->title;
  EXPECT_EQ(got.today[1], WorkPlanEntry::item(3));
  EXPECT_EQ(got.notApplied, (std::vector<std::string>{"first clause", "second clause"}));
}

}  // namespace
}  // namespace tavrel::memory
