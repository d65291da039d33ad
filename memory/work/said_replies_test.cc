#include "memory/work/said_replies.h"

#include <gtest/gtest.h>

namespace tavrel::memory::WorkSayReply {
namespace {

constexpr WorkLanguage kEn = WorkLanguage::en;
constexpr WorkLanguage kRu = WorkLanguage::ru;

TEST(SaidRepliesTest, EveryReplyInBothLanguages) {
  struct Case {
    std::string en;
    std::string ru;
    std::string wantEn;
    std::string wantRu;
  };
  const Case cases[] = {
      {added("Молоко", WorkVerb::today, kEn), added("Молоко", WorkVerb::today, kRu),
       "Added for today: «Молоко».", "Добавил на сегодня: «Молоко»."},
      {added("Milk", WorkVerb::tomorrow, kEn), added("Milk", WorkVerb::tomorrow, kRu),
       "Added for tomorrow: «Milk».", "Добавил на завтра: «Milk»."},
      {added("Milk", WorkVerb::nextWeek, kEn), added("Milk", WorkVerb::nextWeek, kRu),
       "Added for next week: «Milk».", "Добавил на следующую неделю: «Milk»."},
      {added("Milk", std::nullopt, kEn), added("Milk", WorkVerb::drop, kRu), "Added: «Milk».",
       "Добавил: «Milk»."},
      {alreadyOnList("A", kEn), alreadyOnList("A", kRu), "Already on the list: «A».",
       "Уже в списке: «A»."},
      {done("A", kEn), done("A", kRu), "Marked done: «A».", "Отметил сделанным: «A»."},
      {moved("A", WorkVerb::tomorrow, true, kEn), moved("A", WorkVerb::tomorrow, true, kRu),
       "Moved to tomorrow: «A». It is still due today.",
       "Перенёс на завтра: «A». Срок всё ещё сегодня."},
      {moved("A", WorkVerb::tomorrow, false, kEn), moved("A", WorkVerb::tomorrow, false, kRu),
       "Moved to tomorrow: «A».", "Перенёс на завтра: «A»."},
      {moved("A", WorkVerb::nextWeek, true, kEn), moved("A", WorkVerb::nextWeek, true, kRu),
       "Moved to next week: «A».", "Перенёс на следующую неделю: «A»."},
      {moved("A", WorkVerb::first, false, kEn), moved("A", WorkVerb::first, false, kRu),
       "First today: «A».", "Первой сегодня: «A»."},
      {moved("A", WorkVerb::today, true, kEn), moved("A", WorkVerb::today, true, kRu),
       "On today: «A».", "На сегодня: «A»."},
      {dropped("A", kEn), dropped("A", kRu), "Dropped, no longer needed: «A».",
       "Убрал, больше не нужна: «A»."},
      {notATask("A", kEn), notATask("A", kRu), "Not a task: «A» is off the list.",
       "Не задача: «A» убрал из списка."},
      {which("A", "B", kEn), which("A", "B", kRu), "Which one: «A» or «B»?", "Какую: «A» или «B»?"},
      {doYouMean("A", kEn), doYouMean("A", kRu), "Do you mean «A»?", "Ты про «A»?"},
      {noMatch("x", kEn), noMatch("x", kRu), "No task like «x» on the list. Nothing changed.",
       "Не нашёл в списке «x». Ничего не менял."},
      {undone("A", kEn), undone("A", kRu), "Undone: «A» is back as it was.",
       "Вернул как было: «A»."},
      {nothingToUndo(kEn), nothingToUndo(kRu), "Nothing to undo.", "Нечего отменять."},
      {today({}, 4, 1, kEn), today({}, 4, 1, kRu), "Nothing planned for today. 1 task on the list.",
       "На сегодня ничего не запланировано. В списке 1 задача."},
      {today({"Call the bank", "Send the invoice"}, 3, 9, kEn),
       today({"Call the bank", "Send the invoice"}, 3, 9, kRu),
       "Today: 1. «Call the bank» 2. «Send the invoice». And 3 more.",
       "На сегодня: 1. «Call the bank» 2. «Send the invoice». И ещё 3."},
      {today({"A"}, 0, 9, kEn), today({"A"}, 0, 9, kRu), "Today: 1. «A».", "На сегодня: 1. «A»."},
      {eveningAt(1110, kEn), eveningAt(1110, kRu), "Day's end check-out at 18:30.",
       "Итог дня — в 18:30."},
      {eveningAt(5, kEn), eveningAt(5, kRu), "Day's end check-out at 00:05.",
       "Итог дня — в 00:05."},
      {eveningOff(kEn), eveningOff(kRu), "No evening check-out until you set a time.",
       "Вечерний итог выключен, пока не назовёшь время."},
      {movedAll(1, kEn), movedAll(21, kRu), "Moved 1 task to tomorrow.",
       "Перенёс 21 задача на завтра."},
      {movedAll(3, kEn), movedAll(-5, kRu), "Moved 3 tasks to tomorrow.",
       "Перенёс -5 задач на завтра."},
      {notApplied({"a", "b"}, kEn), notApplied({"a", "b"}, kRu), "Didn't apply: «a», «b».",
       "Не понял и не менял: «a», «b»."},
      {notApplied({}, kEn), notApplied({}, kRu), "Didn't apply: .", "Не понял и не менял: ."},
      {couldNotChange(kEn), couldNotChange(kRu), "Could not change the list.",
       "Не получилось изменить список."},
      {done("«Q» report", kEn), done("", kRu), "Marked done: ««Q» report».",
       "Отметил сделанным: «»."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.en, c.wantEn);
    EXPECT_EQ(c.ru, c.wantRu);
  }
}

}  // namespace
}  // namespace tavrel::memory::WorkSayReply
