// The replies to list commands.
#include "memory/work/said_replies.h"

#include <cstdio>

namespace tavrel::memory::WorkSayReply {

namespace {

std::string replyQuoted(std::string_view text) { return "«" + std::string(text) + "»"; }

std::string replyPick(WorkLanguage language, std::string en, std::string ru) {
  return language == WorkLanguage::en ? std::move(en) : std::move(ru);
}

}  // namespace

std::string added(std::string_view title, std::optional<WorkVerb> day, WorkLanguage language) {
  std::string t = replyQuoted(title) + ".";
  if (day == WorkVerb::today)
    return replyPick(language, "Added for today: " + t, "Добавил на сегодня: " + t);
  if (day == WorkVerb::tomorrow)
    return replyPick(language, "Added for tomorrow: " + t, "Добавил на завтра: " + t);
  if (day == WorkVerb::nextWeek) {
    return replyPick(language, "Added for next week: " + t, "Добавил на следующую неделю: " + t);
  }
  return replyPick(language, "Added: " + t, "Добавил: " + t);
}

std::string alreadyOnList(std::string_view title, WorkLanguage language) {
  std::string t = replyQuoted(title) + ".";
  return replyPick(language, "Already on the list: " + t, "Уже в списке: " + t);
}

std::string done(std::string_view title, WorkLanguage language) {
  std::string t = replyQuoted(title) + ".";
  return replyPick(language, "Marked done: " + t, "Отметил сделанным: " + t);
}

std::string moved(std::string_view title, WorkVerb to, bool stillDueToday, WorkLanguage language) {
  std::string t = replyQuoted(title) + ".";
  switch (to) {
    case WorkVerb::tomorrow:
      return replyPick(language,
                       "Moved to tomorrow: " + t + (stillDueToday ? " It is still due today." : ""),
                       "Перенёс на завтра: " + t + (stillDueToday ? " Срок всё ещё сегодня." : ""));
    case WorkVerb::nextWeek:
      return replyPick(language, "Moved to next week: " + t, "Перенёс на следующую неделю: " + t);
    case WorkVerb::first:
      return replyPick(language, "First today: " + t, "Первой сегодня: " + t);
    default:
      return replyPick(language, "On today: " + t, "На сегодня: " + t);
  }
}

std::string dropped(std::string_view title, WorkLanguage language) {
  std::string t = replyQuoted(title) + ".";
  return replyPick(language, "Dropped, no longer needed: " + t, "Убрал, больше не нужна: " + t);
}

std::string notATask(std::string_view title, WorkLanguage language) {
  std::string t = replyQuoted(title);
  return replyPick(language, "Not a task: " + t + " is off the list.",
                   "Не задача: " + t + " убрал из списка.");
}

std::string which(std::string_view first, std::string_view second, WorkLanguage language) {
  return replyPick(language,
                   "Which one: " + replyQuoted(first) + " or " + replyQuoted(second) + "?",
                   "Какую: " + replyQuoted(first) + " или " + replyQuoted(second) + "?");
}

std::string doYouMean(std::string_view title, WorkLanguage language) {
  return replyPick(language, "Do you mean " + replyQuoted(title) + "?",
                   "Ты про " + replyQuoted(title) + "?");
}

std::string noMatch(std::string_view name, WorkLanguage language) {
  return replyPick(language, "No task like " + replyQuoted(name) + " on the list. Nothing changed.",
                   "Не нашёл в списке " + replyQuoted(name) + ". Ничего не менял.");
}

std::string undone(std::string_view title, WorkLanguage language) {
  return replyPick(language, "Undone: " + replyQuoted(title) + " is back as it was.",
                   "Вернул как было: " + replyQuoted(title) + ".");
}

std::string nothingToUndo(WorkLanguage language) {
  return replyPick(language, "Nothing to undo.", "Нечего отменять.");
}

std::string today(const std::vector<std::string>& titles, int64_t more, int64_t listCount,
                  WorkLanguage language) {
  if (titles.empty()) {
    return replyPick(
        language, "Nothing planned for today. " + taskCount(language, listCount) + " on the list.",
        "На сегодня ничего не запланировано. В списке " + taskCount(language, listCount) + ".");
  }
  std::string items;
  for (size_t i = 0; i < titles.size(); ++i) {
    if (i > 0) items += " ";
    items += std::to_string(i + 1) + ". " + replyQuoted(titles[i]);
  }
  std::string out = replyPick(language, "Today: ", "На сегодня: ") + items + ".";
  if (more > 0) {
    out += replyPick(language, " And " + std::to_string(more) + " more.",
                     " И ещё " + std::to_string(more) + ".");
  }
  return out;
}

std::string eveningAt(int minuteOfDay, WorkLanguage language) {
  char clock[32];
  std::snprintf(clock, sizeof clock, "%02d:%02d", minuteOfDay / 60, minuteOfDay % 60);
  return replyPick(language, "Day's end check-out at " + std::string(clock) + ".",
                   "Итог дня — в " + std::string(clock) + ".");
}

std::string eveningOff(WorkLanguage language) {
  return replyPick(language, "No evening check-out until you set a time.",
                   "Вечерний итог выключен, пока не назовёшь время.");
}

std::string movedAll(int64_t count, WorkLanguage language) {
  return replyPick(language, "Moved " + taskCount(language, count) + " to tomorrow.",
                   "Перенёс " + taskCount(language, count) + " на завтра.");
}

std::string notApplied(const std::vector<std::string>& clauses, WorkLanguage language) {
  std::string list;
  for (size_t i = 0; i < clauses.size(); ++i) {
    if (i > 0) list += ", ";
    list += replyQuoted(clauses[i]);
  }
  return replyPick(language, "Didn't apply: " + list + ".", "Не понял и не менял: " + list + ".");
}

std::string couldNotChange(WorkLanguage language) {
  return replyPick(language, "Could not change the list.", "Не получилось изменить список.");
}

}  // namespace tavrel::memory::WorkSayReply
