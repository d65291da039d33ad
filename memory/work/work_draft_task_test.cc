#include "memory/work/work_draft_task.h"

#include <gtest/gtest.h>

#include "store/work/work_test_support.h"

namespace tavrel::memory {
namespace {

namespace T = WorkDraftTask;
using store::WorkState;

store::WorkItemRecord task(int64_t id, std::string title, WorkState state = WorkState::queued) {
  store::WorkItemRecord r;
  r.id = id;
  r.title = std::move(title);
  r.state = state;
  return r;
}

TEST(WorkDraftTaskTest, PicksOnlyAClearChoice) {
  const T::Window draft{"com.example.mail", std::nullopt,
                        "Hi Anna, attached is the quarterly budget forecast"};
  struct Case {
    const char* name;
    T::Window window;
    std::vector<store::WorkItemRecord> open;
    std::optional<int64_t> want;
  };
  const Case cases[] = {
      {"empty window", {"app", " ", " \n"}, {task(1, "anything")}, std::nullopt},
      {"one best", draft, {task(1, "Quarterly budget forecast"), task(2, "Budget forecast")}, 1},
      {"tie, one doing",
       draft,
       {task(1, "Quarterly budget"), task(2, "Budget forecast", WorkState::doing)},
       2},
      {"tie, none doing",
       draft,
       {task(1, "Quarterly budget"), task(2, "Budget forecast")},
       std::nullopt},
      {"closed tasks are not candidates",
       draft,
       {task(1, "Quarterly budget", WorkState::done), task(2, "Budget forecast")},
       2},
      {"first record of an id wins",
       draft,
       {task(1, "Quarterly budget"), task(1, "Something else entirely")},
       1},
      {"domain only",
       {"browser", "budget-forecast.example.org", ""},
       {task(3, "Check budget-forecast.example.org")},
       3},
      {"nothing matches", draft, {task(1, "Renew the passport")}, std::nullopt},
  };
  for (const Case& c : cases) {
    auto picked = T::pick(c.window, c.open);
    EXPECT_EQ(picked ? picked->id : std::nullopt, c.want) << c.name;
  }
  auto first = T::pick(draft, {task(1, "Quarterly budget"), task(1, "Something else entirely")});
  ASSERT_TRUE(first);
  EXPECT_EQ(first->title, "Quarterly budget");
}

TEST(WorkDraftTaskTest, WordsTheDueDate) {
  struct Case {
    std::optional<int64_t> dueAt;
    std::optional<std::string> precision;
    const char* zone;
    std::string want;
  };
  const int64_t march7At17Berlin = 1'741'363'200'000;  // 2025-03-07 16:00 UTC
  const int64_t march3Noon = 1'741'003'200'000;        // 2025-03-03 12:00 UTC
  const Case cases[] = {
      {std::nullopt, "minute", "UTC", "\"Send the deck\""},
      {march7At17Berlin, "minute", "Europe/Berlin",
       "\"Send the deck\", due Friday 7 March 2025, 17:00"},
      {march3Noon, "day", "America/New_York", "\"Send the deck\", due Monday 3 March 2025"},
      {march3Noon, "week", "UTC", "\"Send the deck\", due the week of Monday 3 March 2025"},
      {march3Noon, "fortnight", "UTC", "\"Send the deck\", due Monday 3 March 2025"},
      {march3Noon, std::nullopt, "Asia/Tokyo", "\"Send the deck\", due Monday 3 March 2025"},
  };
  for (const Case& c : cases) {
    auto item = task(1, "Send the deck");
    item.dueAt = c.dueAt;
    item.duePrecision = c.precision;
    EXPECT_EQ(T::line(item, c.zone), c.want) << c.zone;
  }
}

TEST(WorkDraftTaskTest, ReadsAwakeOpenTasksFromTheStore) {
  using namespace store::worktest;
  FileStore file;
  addItem(*file, {.key = "a", .title = "Quarterly budget forecast"});
  // A twin that would tie, were it awake.
  int64_t snoozed = addItem(*file, {.key = "b", .title = "Quarterly budget forecast"});
  exec(*file,
       "UPDATE work_items SET snoozed_until = 99999999 WHERE id = " + std::to_string(snoozed));
  T::Window draft{"com.example.mail", std::nullopt, "the quarterly budget forecast is attached"};
  EXPECT_EQ(T::line(draft, *file, 5'000, "UTC"), "\"Quarterly budget forecast\"");
  EXPECT_EQ(T::line({"app", std::nullopt, "unrelated words"}, *file, 5'000, "UTC"), std::nullopt);
}

}  // namespace
}  // namespace tavrel::memory
