// Cue phrase tables and the cue finder of list commands.
#include "memory/work/said_cues.h"

#include "memory/work/work_completion.h"
#include "platform/icu_regex.h"
#include "platform/text.h"

namespace tavrel::memory::WorkSay {

Phrases::Phrases(std::vector<std::string> phrases) : text(std::move(phrases)) {
  chars.reserve(text.size());
  for (const std::string& p : text) chars.push_back(WorkText::characters(p));
}

std::optional<std::string> Phrases::firstIn(const WorkText::Characters& in) const {
  return firstIn(in, in.slice(0, in.size()));
}

std::optional<std::string> Phrases::firstIn(const WorkText::Characters& in,
                                            std::string_view joined) const {
  for (size_t i = 0; i < text.size(); ++i) {
    if (joined.find(text[i]) == std::string_view::npos) continue;
    if (WorkCompletion::contains(in, chars[i])) return text[i];
  }
  return std::nullopt;
}

namespace Words {

#define SAID_PHRASES(name, ...)                                        \
  const Phrases& name() {                                              \
    static const Phrases table(std::vector<std::string>{__VA_ARGS__}); \
    return table;                                                      \
  }

SAID_PHRASES(politeness, "пожалуйста", "таврел", "please", "tavrel", "hey")
SAID_PHRASES(leadIns, "а ещё", "а еще", "и ещё", "и еще", "ещё", "еще", "также", "потом", "затем",
             "а", "и", "and then", "after that", "and also", "then", "and", "also", "plus")
SAID_PHRASES(negations, "без", "не", "нет", "никогда", "no", "not", "without", "never", "won't",
             "wont", "can't", "cant", "cannot", "don't", "dont", "stop")
SAID_PHRASES(agreements, "ок", "окей", "да", "ага", "начать", "начни", "начинай", "поехали",
             "давай", "ok", "okay", "yes", "yeah", "yep", "start", "go")
SAID_PHRASES(undo, "отмени это", "отмени", "отменить", "верни как было", "верни назад", "undo that",
             "undo", "revert")
SAID_PHRASES(checkOutNouns, "вечернего итога", "вечерний итог", "итогов", "итоги", "итога", "итог",
             "evening check-out", "check-out", "checkout", "check out", "wrap-up", "wrap up")
SAID_PHRASES(checkOut, "подведи итоги", "подведи итог", "подвести итог", "вечерний итог",
             "итоги дня", "итог дня", "закрой день", "wrap up my day", "wrap up the day", "wrap-up",
             "wrap up", "check-out", "check out", "checkout", "close the day", "day's end")
SAID_PHRASES(showToday, "что там на сегодня", "что у меня на сегодня", "что на сегодня",
             "что сегодня", "покажи на сегодня", "покажи сегодня", "список на сегодня",
             "what's on for today", "whats on for today", "what is on today", "what's on today",
             "whats on today", "what is today", "what's today", "whats today", "show me today",
             "show today")
SAID_PHRASES(plan, "спланируй", "спланировать", "запланируй", "запланировать", "план", "plan")
SAID_PHRASES(dayNouns, "день", "дня", "днём", "днем", "day")
SAID_PHRASES(notATask, "это не задача", "не задача", "не задачи", "не дело", "is not a task",
             "isn't a task", "not a task")
SAID_PHRASES(add, "добавь", "добавьте", "добавить", "заведи", "создай", "запиши", "внеси", "add",
             "create", "note down", "put on the list")
SAID_PHRASES(done, "сделанным", "сделано", "сделан", "сделана", "сделал", "сделала", "сделали",
             "выполнено", "выполнена", "выполнил", "закончил", "закончила", "готово", "готов",
             "готова", "done", "finished", "completed", "complete")
SAID_PHRASES(mark, "отметь", "отметьте", "отметить", "пометь", "пометить", "mark")
SAID_PHRASES(close, "закрой", "закрыть", "закрыл", "close")
SAID_PHRASES(drop, "убери", "уберите", "убрать", "удали", "удалить", "выброси", "выкинь",
             "не нужна", "не нужно", "drop", "remove", "delete", "forget")
SAID_PHRASES(first, "в первую очередь", "сначала", "первой", "первым", "первую", "сперва", "first",
             "to start with")
SAID_PHRASES(move, "перенеси", "перенесите", "перенести", "переставь", "отложи", "сдвинь", "move",
             "push", "postpone", "reschedule", "shift")
SAID_PHRASES(showAndWrap, "подведи", "подвести", "покажи", "wrap", "check", "show", "list")
SAID_PHRASES(pastMarkers, "вчера", "позавчера", "раньше", "ранее", "прошлой", "прошлую", "прошлом",
             "yesterday", "earlier", "last week", "last month", "did", "was", "were", "had")

#undef SAID_PHRASES

const std::vector<std::string>& pastEndings() {
  static const std::vector<std::string> table = {"л", "ла", "ли", "ло"};
  return table;
}

const std::unordered_set<std::string>& questionOpeners() {
  static const std::unordered_set<std::string> table = {
      "что",   "чем",   "чего",  "кто",   "кого",   "где",   "когда",   "как",   "какой",
      "какая", "какое", "какие", "какую", "почему", "зачем", "сколько", "куда",  "откуда",
      "what",  "who",   "whom",  "where", "when",   "how",   "why",     "which", "did",
      "do",    "does",  "was",   "were",  "have",   "has",   "had",     "is",    "are"};
  return table;
}

const std::unordered_set<std::string>& listNouns() {
  static const std::unordered_set<std::string> table = {
      "задача", "задачу", "задачи", "задач", "задачей", "список", "списке", "списка",
      "дело",   "дела",   "task",   "tasks", "list",    "todo",   "to-do"};
  return table;
}

const std::unordered_set<std::string>& stop() {
  static const std::unordered_set<std::string> table = {
      "the",       "a",          "an",       "to",         "for",       "with",    "on",
      "of",        "in",         "at",       "by",         "from",      "into",    "about",
      "up",        "off",        "out",      "my",         "me",        "i",       "it",
      "its",       "this",       "that",     "these",      "those",     "your",    "you",
      "we",        "us",         "our",      "is",         "was",       "are",     "were",
      "be",        "been",       "am",       "do",         "does",      "did",     "have",
      "has",       "had",        "and",      "or",         "but",       "so",      "not",
      "no",        "yes",        "ok",       "okay",       "please",    "then",    "also",
      "plus",      "all",        "any",      "some",       "more",      "task",    "tasks",
      "list",      "todo",       "today",    "tomorrow",   "week",      "day",     "first",
      "one",       "second",     "next",     "mark",       "done",      "add",     "drop",
      "move",      "undo",       "start",    "plan",       "wrap",      "check",   "show",
      "сделай",    "в",          "во",       "на",         "по",        "до",      "от",
      "из",        "за",         "с",        "со",         "у",         "к",       "ко",
      "о",         "об",         "про",      "для",        "над",       "под",     "при",
      "и",         "а",          "но",       "или",        "же",        "ли",      "бы",
      "не",        "нет",        "да",       "это",        "эта",       "этот",    "эту",
      "эти",       "там",        "тут",      "я",          "мне",       "меня",    "мой",
      "моя",       "мою",        "мои",      "ты",         "тебе",      "тебя",    "мы",
      "нам",       "вы",         "вам",      "еще",        "также",     "потом",   "затем",
      "уже",       "задача",     "задачу",   "задачи",     "задач",     "задачей", "задаче",
      "список",    "списке",     "списка",   "дело",       "дела",      "сегодня", "завтра",
      "неделю",    "неделе",     "неделя",   "следующую",  "следующей", "день",    "дня",
      "днем",      "итог",       "итога",    "итоги",      "итогов",    "сначала", "сперва",
      "первой",    "первым",     "первую",   "пожалуйста", "таврел",    "tavrel",  "отметь",
      "отметить",  "добавь",     "добавить", "убери",      "убрать",    "удали",   "удалить",
      "перенеси",  "перенести",  "отмени",   "отменить",   "закрой",    "закрыть", "покажи",
      "спланируй", "запланируй", "подведи",  "подвести",   "сделанным", "сделано", "готово"};
  return table;
}

const std::vector<std::pair<WorkVerb, Phrases>>& days() {
  static const std::vector<std::pair<WorkVerb, Phrases>> table = {
      {WorkVerb::nextWeek, Phrases({"на следующую неделю", "на следующей неделе",
                                    "следующую неделю", "следующей неделе", "на будущей неделе",
                                    "to next week", "for next week", "next week"})},
      {WorkVerb::tomorrow,
       Phrases({"на завтра", "завтра", "to tomorrow", "for tomorrow", "tomorrow"})},
      {WorkVerb::today, Phrases({"на сегодня", "сегодня", "for today", "on today", "today"})},
  };
  return table;
}

const Phrases& openers() {
  static const Phrases table = [] {
    std::vector<std::string> all;
    for (const Phrases* p : {&add(), &mark(), &close(), &drop(), &move(), &first(), &undo(),
                             &plan(), &showAndWrap()}) {
      all.insert(all.end(), p->text.begin(), p->text.end());
    }
    return Phrases(std::move(all));
  }();
  return table;
}

}  // namespace Words

namespace {

// The day phrase the text contains first, with its day verb.
std::optional<std::pair<WorkVerb, std::string>> saidDay(const WorkText::Characters& text,
                                                        std::string_view joined) {
  for (const auto& [verb, phrases] : Words::days()) {
    if (auto p = phrases.firstIn(text, joined)) return std::make_pair(verb, *p);
  }
  return std::nullopt;
}

bool saidContainsDay(const WorkText::Characters& text) {
  return saidDay(text, text.slice(0, text.size())).has_value();
}

// Drops the words of `list` from the start of `text`, pass after pass, trimming both ends
// after each removal.
std::string saidDropping(const Phrases& list, std::string_view text) {
  std::string out(text);
  bool removed = true;
  while (removed) {
    removed = false;
    for (const std::string& word : list.text) {
      if (beginsWithWord(out, word)) {
        out = trimmedClause(std::string_view(out).substr(word.size()));
        removed = true;
      }
    }
  }
  return out;
}

}  // namespace

Cues cues(std::string_view text) { return cues(WorkText::characters(text)); }

Cues cues(const WorkText::Characters& text) {
  Cues out;
  std::string whole = text.slice(0, text.size());
  out.negated = Words::negations().firstIn(text, whole).has_value();
  auto day = saidDay(text, whole);
  auto withDay = [&](Cues c) {
    if (day) c.phrases.push_back(day->second);
    return c;
  };
  if (auto yes = firstAloneIn(Words::agreements(), whole)) {
    out.verb = WorkVerb::yes;
    out.phrases = {*yes};
    return out;
  }
  if (auto p = Words::undo().firstIn(text, whole)) {
    out.verb = WorkVerb::undo;
    out.phrases = {*p};
    return out;
  }
  if (out.negated) {
    if (auto p = Words::checkOutNouns().firstIn(text, whole)) {
      out.verb = WorkVerb::eveningOff;
      out.phrases = {*p};
      return out;
    }
  }
  if (auto p = Words::checkOut().firstIn(text, whole)) {
    out.minuteOfDay = minuteOfDay(whole);
    out.verb = out.minuteOfDay ? WorkVerb::eveningAt : WorkVerb::checkOut;
    out.phrases = {*p};
    return out;
  }
  if (auto p = Words::showToday().firstIn(text, whole)) {
    out.verb = WorkVerb::showToday;
    out.phrases = {*p};
    return out;
  }
  if (auto p = Words::plan().firstIn(text, whole)) {
    if (auto noun = Words::dayNouns().firstIn(text, whole)) {
      out.verb = WorkVerb::planDay;
      out.phrases = {*p, *noun};
      return out;
    }
  }
  if (auto p = Words::notATask().firstIn(text, whole)) {
    out.verb = WorkVerb::notATask;
    out.phrases = {*p};
    return withDay(out);
  }
  if (auto p = Words::add().firstIn(text, whole)) {
    out.verb = WorkVerb::add;
    if (day) out.day = day->first;
    out.phrases = {*p};
    return withDay(out);
  }
  if (auto p = Words::done().firstIn(text, whole)) {
    out.verb = WorkVerb::done;
    out.phrases = {*p};
    if (auto m = Words::mark().firstIn(text, whole)) out.phrases.push_back(*m);
    return withDay(out);
  }
  if (auto p = Words::close().firstIn(text, whole)) {
    out.verb = WorkVerb::done;
    out.phrases = {*p};
    return withDay(out);
  }
  if (auto p = Words::drop().firstIn(text, whole)) {
    out.verb = WorkVerb::drop;
    out.phrases = {*p};
    return withDay(out);
  }
  if (auto p = Words::first().firstIn(text, whole)) {
    out.verb = WorkVerb::first;
    out.phrases = {*p};
    return withDay(out);
  }
  if (auto p = Words::move().firstIn(text, whole)) {
    out.phrases = {*p};
    if (day) out.verb = day->first;
    return withDay(out);
  }
  if (day) {
    if (!out.negated) out.verb = day->first;
    out.phrases = {day->second};
  }
  return out;
}

std::optional<int> minuteOfDay(std::string_view text) {
  static const auto clock = platform::Regex::compile(R"(\b([01]?\d|2[0-3])[:.]([0-5]\d)\b)");
  static const auto meridiem = platform::Regex::compile(R"(\b(1?\d|2[0-3])\s*(am|pm)\b)");
  static const auto bare = platform::Regex::compile(R"((?<=\s)([01]?\d|2[0-3])(?=\s|$))");
  icu::UnicodeString subject = platform::toUTF16(text);
  auto number = [&](const platform::RegexMatch& m, size_t group) {
    return std::stoi(platform::toUTF8(m.text(subject, group)));
  };
  try {
    if (auto m = clock->findFirst(subject)) return number(*m, 1) * 60 + number(*m, 2);
    if (auto m = meridiem->findFirst(subject)) {
      int hour = number(*m, 1) % 12;
      if (platform::toUTF8(m->text(subject, 2)) == "pm") hour += 12;
      return hour * 60;
    }
    if (auto m = bare->findFirst(subject)) return number(*m, 1) * 60;
  } catch (const platform::RegexError&) {
    // A match ICU could not finish names no time.
  }
  return std::nullopt;
}

std::optional<std::string> firstOf(const Phrases& phrases, std::string_view text) {
  return phrases.firstIn(WorkText::characters(text));
}

std::optional<std::string> firstAloneIn(const Phrases& phrases, std::string_view text) {
  std::vector<std::string> words = tokens(text);
  if (words.size() != 1) return std::nullopt;
  for (const std::string& p : phrases.text) {
    if (fold(p) == words[0]) return p;
  }
  return std::nullopt;
}

bool isWeak(std::string_view text) {
  std::vector<std::string> words = tokens(text);
  if (words.empty() || words.size() > static_cast<size_t>(Limits::weakMaxWords)) return false;
  if (!text.empty() && text.back() == '?') return false;
  if (Words::questionOpeners().count(words[0])) return false;
  WorkText::Characters chars = WorkText::characters(text);
  if (saidContainsDay(chars) || Words::done().firstIn(chars) || Words::first().firstIn(chars)) {
    return true;
  }
  for (const std::string& w : words) {
    if (Words::listNouns().count(w)) return true;
  }
  return false;
}

bool isPastQuestion(std::string_view text) {
  std::vector<std::string> words = tokens(text);
  if (words.empty() || !Words::questionOpeners().count(words[0])) return false;
  if (firstOf(Words::pastMarkers(), text)) return true;
  for (const std::string& w : words) {
    if (platform::graphemeCount(w) < 5) continue;
    for (const std::string& e : Words::pastEndings()) {
      if (w.size() >= e.size() && w.compare(w.size() - e.size(), e.size(), e) == 0) return true;
    }
  }
  return false;
}

bool beginsWithWord(std::string_view text, std::string_view phrase) {
  if (phrase.empty() || text.substr(0, phrase.size()) != phrase) return false;
  if (text.size() == phrase.size()) return true;
  std::string rest(text.substr(phrase.size()));
  size_t offset = 0;
  char32_t c = platform::nextCodePoint(rest, offset);
  return !platform::isAlphabetic(c) && !platform::hasNumericType(c);
}

bool startsWithListCue(std::string_view text) {
  for (const std::string& p : Words::openers().text) {
    if (beginsWithWord(text, p)) return true;
  }
  return false;
}

std::string droppingPoliteness(std::string_view text) {
  return saidDropping(Words::politeness(), text);
}

std::string droppingLeadIns(std::string_view text) { return saidDropping(Words::leadIns(), text); }

}  // namespace tavrel::memory::WorkSay
