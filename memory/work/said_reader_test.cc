#include "memory/work/said_reader.h"

#include <gtest/gtest.h>

namespace tavrel::memory::WorkSay {
namespace {

using store::WorkState;

constexpr int64_t kReaderNow = 1'760'000'000'000;

Task readerTask(int64_t id, std::string title, WorkState state = WorkState::queued,
                std::optional<int64_t> snoozedUntil = std::nullopt) {
  Task t{id, std::move(title), state};
  t.snoozedUntil = snoozedUntil;
  return t;
}

Command readerCmd(WorkVerb verb, Target target, std::string clause,
                  std::optional<WorkVerb> day = std::nullopt) {
  return Command{verb, std::move(target), day, std::nullopt, std::move(clause)};
}

TEST(SaidReaderTest, ReadsTheWorkedExample) {
  std::vector<Task> tasks = {readerTask(1, "Отчёт для клиента"),
                             readerTask(2, "Созвон с командой")};
  Reading r =
      sentence("добавь купить хлеб на завтра, отчёт сделал и перенеси созвон на следующую неделю",
               tasks, kReaderNow);
  EXPECT_EQ(r.language, WorkLanguage::ru);
  EXPECT_TRUE(r.open.empty());
  ASSERT_EQ(r.commands.size(), 3u);
  EXPECT_EQ(r.commands[0], readerCmd(WorkVerb::add, Target::added("Купить хлеб"),
                                     "добавь купить хлеб на завтра", WorkVerb::tomorrow));
  EXPECT_EQ(r.commands[1], readerCmd(WorkVerb::done, Target::task(1), "отчёт сделал"));
  EXPECT_EQ(r.commands[2],
            readerCmd(WorkVerb::nextWeek, Target::task(2), "перенеси созвон на следующую неделю"));
}

TEST(SaidReaderTest, KeysFollowClausePositions) {
  std::vector<Task> tasks = {readerTask(1, "Budget review"), readerTask(2, "Budget planning")};
  Reading r = sentence("done budget, ..., потом drop budget", tasks, kReaderNow);
  ASSERT_EQ(r.open.size(), 2u);
  EXPECT_EQ(r.open[0].key, "c1");
  EXPECT_EQ(r.open[0].verb, WorkVerb::done);
  EXPECT_EQ(r.open[0].candidates, (std::vector<int64_t>{1, 2}));
  EXPECT_EQ(r.open[1].key, "c2");
  EXPECT_EQ(r.open[1].verb, WorkVerb::drop);
  // A clause that reads as nothing leaves a gap.
  Reading gap = sentence("done budget, hey, drop budget", tasks, kReaderNow);
  ASSERT_EQ(gap.open.size(), 2u);
  EXPECT_EQ(gap.open[1].key, "c3");
}

TEST(SaidReaderTest, ReadsSingleClauses) {
  std::vector<Task> tasks = {readerTask(1, "Quarterly report"), readerTask(2, "Call the bank"),
                             readerTask(3, "Invoice Acme", WorkState::queued, kReaderNow + 1),
                             readerTask(4, "Old invoice", WorkState::done)};
  struct Case {
    const char* text;
    std::vector<Command> commands;
    size_t open;
  };
  const Case cases[] = {
      {"quarterly report", {readerCmd(WorkVerb::today, Target::task(1), "quarterly report")}, 0},
      {"not the quarterly report", {}, 1},
      {"add the quarterly reports",
       {readerCmd(WorkVerb::add, Target::task(1), "add the quarterly reports")},
       0},
      {"добавь молоко на завтра",
       {readerCmd(WorkVerb::add, Target::added("Молоко"), "добавь молоко на завтра",
                  WorkVerb::tomorrow)},
       0},
      {"позвонить маме",
       {readerCmd(WorkVerb::add, Target::added("Позвонить маме"), "позвонить маме")},
       0},
      {"call mom", {readerCmd(WorkVerb::today, Target::task(2), "call mom")}, 0},
      {"please undo", {readerCmd(WorkVerb::undo, Target::nothing(), "undo")}, 0},
      {"ok", {readerCmd(WorkVerb::yes, Target::nothing(), "ok")}, 0},
      {"wrap up at 18:30",
       {Command{WorkVerb::eveningAt, Target::nothing(), std::nullopt, 1110, "wrap up at 18:30"}},
       0},
      {"invoice done", {}, 1},  // the only invoice tasks are snoozed or done
      {"!!! 🙂 «»", {}, 0},
  };
  for (const Case& c : cases) {
    Reading r = command(c.text, tasks, kReaderNow);
    EXPECT_EQ(r.commands, c.commands) << c.text;
    EXPECT_EQ(r.open.size(), c.open) << c.text;
  }
  Reading invoice = command("invoice done", tasks, kReaderNow);
  ASSERT_EQ(invoice.open.size(), 1u);
  EXPECT_EQ(invoice.open[0].verb, WorkVerb::done);
  EXPECT_TRUE(invoice.open[0].candidates.empty());
}

TEST(SaidReaderTest, SplitsOnAndOnlyWhenBothHalvesCarry) {
  std::vector<Task> open = {readerTask(1, "Quarterly report")};
  EXPECT_EQ(clauses("add milk and bread for tomorrow", open),
            (std::vector<std::string>{"add milk", "bread for tomorrow"}));
  EXPECT_EQ(clauses("add salt and pepper", open),
            (std::vector<std::string>{"add salt and pepper"}));
  EXPECT_EQ(clauses("a, b потом c", open), (std::vector<std::string>{"a", "b", "c"}));
  Reading r = sentence("add milk and bread for tomorrow", open, kReaderNow);
  ASSERT_EQ(r.commands.size(), 1u);
  EXPECT_EQ(r.commands[0], readerCmd(WorkVerb::add, Target::added("Milk"), "add milk"));
  // "bread" names no open task: the clause stays open with its day as the verb.
  ASSERT_EQ(r.open.size(), 1u);
  EXPECT_EQ(r.open[0].key, "c2");
  EXPECT_EQ(r.open[0].verb, WorkVerb::tomorrow);
  EXPECT_EQ(r.open[0].name, "bread");
}

TEST(SaidReaderTest, ReadsAtMostTwelveClauses) {
  std::string text;
  for (int i = 1; i <= 13; ++i) text += "add item" + std::to_string(i) + "x, ";
  Reading r = sentence(text, {}, kReaderNow);
  ASSERT_EQ(r.commands.size(), 12u);
  EXPECT_EQ(r.commands.back().target, Target::added("Item12x"));
}

TEST(SaidReaderTest, Shapes) {
  struct Case {
    const char* text;
    std::optional<Shape> want;
  };
  const Case cases[] = {
      {"remind me to add milk", std::nullopt},
      {"напомни добавить задачу", std::nullopt},
      {"what did i do yesterday", std::nullopt},
      {"ok", std::nullopt},
      {"Please add milk", Shape::command},
      {"show today", Shape::command},
      {"plan the day", Shape::command},
      {"сегодня", Shape::weak},
      {"report done", Shape::weak},
      {"how are you", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(shape(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace tavrel::memory::WorkSay
