#include "memory/work/said_types.h"

#include <gtest/gtest.h>

#include "platform/enum_texts.h"

namespace tavrel::memory {
namespace {

TEST(SaidTypesTest, LanguageCountsLettersOutsideQuotes) {
  struct Case {
    const char* text;
    std::optional<WorkLanguage> want;
  };
  const Case cases[] = {
      {"перенеси «Budget review and planning» на завтра", WorkLanguage::ru},
      {"move «Отчёт для клиента по проекту» to tomorrow", WorkLanguage::en},
      {"12345 !!! 🎉🎉", std::nullopt},
      {"«unclosed quote hides everything", std::nullopt},
      {"done «Отчёт", WorkLanguage::en},
      {"» отчёт", WorkLanguage::ru},
      {"“quoted” abc", WorkLanguage::en},
      {"абвabcdefg", WorkLanguage::ru},        // 3 of 10: the bound is inclusive
      {"абabcdefgh", WorkLanguage::en},        // 2 of 10
      {"\"отчёт\" report", WorkLanguage::ru},  // straight quotes hide nothing
  };
  for (const Case& c : cases) EXPECT_EQ(languageOf(c.text), c.want) << c.text;
}

TEST(SaidTypesTest, CountsTasksInWords) {
  struct Case {
    int64_t n;
    const char* en;
    const char* ru;
  };
  const Case cases[] = {
      {1, "1 task", "1 задача"},        {0, "0 tasks", "0 задач"},
      {3, "3 tasks", "3 задачи"},       {11, "11 tasks", "11 задач"},
      {22, "22 tasks", "22 задачи"},    {-1, "-1 task", "-1 задача"},
      {104, "104 tasks", "104 задачи"}, {111, "111 tasks", "111 задач"},
      {21, "21 tasks", "21 задача"},    {5, "5 tasks", "5 задач"},
      {12, "12 tasks", "12 задач"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(taskCount(WorkLanguage::en, c.n), c.en);
    EXPECT_EQ(taskCount(WorkLanguage::ru, c.n), c.ru);
  }
}

TEST(SaidTypesTest, VerbTextsAreExact) {
  EXPECT_EQ(enumFromText<WorkVerb>("nextWeek"), std::nullopt);
  EXPECT_EQ(enumFromText<WorkVerb>("next_week"), WorkVerb::nextWeek);
  EXPECT_EQ(enumText(WorkVerb::notATask), "not_a_task");
  EXPECT_EQ(enumText(WorkVerb::eveningOff), "evening_off");
  EXPECT_EQ(enumCases<WorkVerb>().size(), 15u);
  EXPECT_EQ(enumFromText<WorkLanguage>("RU"), std::nullopt);
}

TEST(SaidTypesTest, FoldsAndTokenizes) {
  EXPECT_EQ(WorkSay::fold("Mike’s"), "mike");
  EXPECT_EQ(WorkSay::fold("ёлка"), "елка");
  EXPECT_EQ(WorkSay::fold("ЁЛКА"), "елка");
  EXPECT_EQ(WorkSay::fold("--"), "");
  EXPECT_EQ(WorkSay::tokens("don’t-stop"), (std::vector<std::string>{"don", "t", "stop"}));
  EXPECT_EQ(WorkSay::tokens("don't"), (std::vector<std::string>{"dont"}));
  EXPECT_EQ(WorkSay::tokens("Отчёт, отчёт!"), (std::vector<std::string>{"отчет", "отчет"}));
  EXPECT_EQ(WorkSay::normalized("  Ёлка’s \n\t ДОМ "), "елка's дом");
  // A lower-case mapping that changes length does not break folding.
  EXPECT_EQ(WorkSay::fold("İstanbul"), "i̇stanbul");
}

TEST(SaidTypesTest, OpenTasksIgnoreSnoozedAndClosed) {
  using store::WorkState;
  std::vector<WorkSay::Task> tasks = {
      {1, "a", WorkState::queued},
      {2, "b", WorkState::done},
      {3, "c", WorkState::waiting, {}, {}, {}, 2000},
      {4, "d", WorkState::doing, {}, {}, {}, 1000},
  };
  auto open = WorkSay::openTasks(tasks, 1000);
  ASSERT_EQ(open.size(), 2u);
  EXPECT_EQ(open[0].id, 1);
  EXPECT_EQ(open[1].id, 4);
  store::WorkItemRecord record;
  EXPECT_FALSE(WorkSay::Task::from(record));
  record.id = 7;
  record.title = "x";
  record.dayRank = 3;
  EXPECT_EQ(WorkSay::Task::from(record)->dayRank, 3);
}

TEST(SaidTypesTest, UpperFirstAndClauseTrim) {
  EXPECT_EQ(WorkSay::upperFirst("ёлка"), "Ёлка");
  EXPECT_EQ(WorkSay::upperFirst(""), "");
  EXPECT_EQ(WorkSay::trimmedClause(" «Отчёт»!, "), "Отчёт");
  EXPECT_EQ(WorkSay::trimmedClause("—–-"), "");
}

}  // namespace
}  // namespace tavrel::memory
