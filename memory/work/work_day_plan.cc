// The plan of the day from the open tasks and the person's sentence.
#include "memory/work/work_day_plan.h"

#include <algorithm>
#include <cctype>

#include "memory/work/said_types.h"
#include "memory/work/work_completion.h"
#include "memory/work/work_rhythm.h"
#include "memory/work/work_text.h"
#include "platform/text.h"

namespace tavrel::memory::WorkPlan {

namespace {

int planTier(const Item& item, const Day& day) {
  if (item.state == store::WorkState::doing) return 0;
  if (item.dueAt && *item.dueAt <= day.endOfDay) return 1;
  if (item.scheduledFor && *item.scheduledFor == day.today) return 2;
  if (item.partOfDay && *item.partOfDay == day.part) return 3;
  return 4;
}

bool planPresses(const Item& item, const Day& day) {
  return item.state == store::WorkState::doing || (item.dueAt && *item.dueAt <= day.endOfDay) ||
         (item.scheduledFor && *item.scheduledFor == day.today);
}

// Splits at everything but letters, numbers and "'", keeping case.
std::vector<std::string> planPieces(std::string_view text) {
  std::vector<std::string> out;
  std::string piece;
  for (const std::string& c : WorkText::characters(text).chars) {
    if (WorkText::isLetterOrNumber(c) || c == "'") {
      piece += c;
    } else if (!piece.empty()) {
      out.push_back(std::move(piece));
      piece.clear();
    }
  }
  if (!piece.empty()) out.push_back(std::move(piece));
  return out;
}

std::string planTrimBlanks(std::string_view s) {
  size_t from = 0, to = s.size();
  while (from < to && (s[from] == ' ' || s[from] == '\t')) ++from;
  while (to > from && (s[to - 1] == ' ' || s[to - 1] == '\t')) --to;
  return std::string(s.substr(from, to - from));
}

// The position in `ranked` of the item the words name best, over the items' distinctive
// title words computed once.
std::optional<size_t> planBestMatch(const std::vector<std::string>& clauseWords,
                                    const std::vector<Item>& ranked,
                                    const std::vector<std::unordered_set<std::string>>& titles,
                                    const std::unordered_set<int64_t>& used) {
  std::unordered_set<std::string> wordSet(clauseWords.begin(), clauseWords.end());
  std::optional<size_t> taken;
  size_t takenScore = 0;
  for (size_t i = 0; i < ranked.size(); ++i) {
    if (used.count(ranked[i].id)) continue;
    size_t score = 0;
    for (const std::string& w : titles[i]) score += wordSet.count(w);
    if (score == 0) continue;
    if (score == 1 && wordSet.size() >= 3) continue;
    if (!taken || score > takenScore) {
      taken = i;
      takenScore = score;
    }
  }
  return taken;
}

}  // namespace

std::optional<Item> Item::stored(const store::WorkItemRecord& record) {
  if (!record.id) return std::nullopt;
  return Item{*record.id,          record.title,     record.state,   record.dueAt,
              record.scheduledFor, record.partOfDay, record.priority};
}

std::optional<store::WorkPlanEntry> Plan::first() const {
  if (order.empty()) return std::nullopt;
  return order.front();
}

std::vector<std::string> Plan::added() const {
  std::vector<std::string> out;
  for (const store::WorkPlanEntry& e : order) {
    if (const auto* a = std::get_if<store::WorkPlanEntry::Added>(&e.value)) out.push_back(a->title);
  }
  return out;
}

const std::unordered_set<std::string>& filler() {
  static const std::unordered_set<std::string> table = {
      "the",      "a",          "an",       "to",       "for",    "with",     "on",
      "of",       "in",         "at",       "by",       "my",     "me",       "i",
      "it",       "is",         "be",       "this",     "that",   "these",    "those",
      "today",    "first",      "then",     "focus",    "start",  "starting", "want",
      "wanna",    "need",       "needs",    "have",     "has",    "do",       "get",
      "finish",   "work",       "working",  "try",      "let",    "lets",     "let's",
      "go",       "going",      "gonna",    "will",     "i'll",   "should",   "must",
      "can",      "and",        "or",       "but",      "so",     "just",     "also",
      "please",   "up",         "off",      "tomorrow", "later",  "not",      "skip",
      "next",     "week",       "postpone", "push",     "defer",  "another",  "day",
      "ok",       "okay",       "yes",      "no",       "sure",   "fine",     "good",
      "all",      "everything", "stuff",    "things",   "thing",  "some",     "any",
      "morning",  "afternoon",  "evening",  "tonight",  "monday", "tuesday",  "wednesday",
      "thursday", "friday"};
  return table;
}

const std::unordered_set<std::string>& extraVerbs() {
  static const std::unordered_set<std::string> table = {
      "finish",   "prepare", "plan",    "clean",  "buy",    "order", "update", "follow", "ask",
      "tell",     "answer",  "respond", "email",  "text",   "ping",  "set",    "setup",  "organize",
      "research", "test",    "design",  "record", "cancel", "renew", "print"};
  return table;
}

bool isVerb(std::string_view word) {
  std::string w(word);
  if (extraVerbs().count(w)) return true;
  for (const WorkRhythm::Kind& k : WorkRhythm::kinds()) {
    if (k.verbs.count(w)) return true;
  }
  return false;
}

std::vector<Item> rank(const std::vector<Item>& items, const Day& day) {
  std::vector<Item> out = items;
  std::sort(out.begin(), out.end(), [&](const Item& a, const Item& b) {
    int ta = planTier(a, day), tb = planTier(b, day);
    if (ta != tb) return ta < tb;
    if (ta == 1 && *a.dueAt != *b.dueAt) return *a.dueAt < *b.dueAt;
    if (a.priority != b.priority) return a.priority > b.priority;
    return a.id < b.id;
  });
  return out;
}

std::vector<std::string> clauses(std::string_view sentence) {
  std::string s = " " + std::string(sentence) + " ";
  for (std::string_view joiner :
       {" and then ", " after that ", " then ", " and ", " also ", " plus "}) {
    std::string out;
    size_t i = 0;
    while (i < s.size()) {
      bool match = i + joiner.size() <= s.size();
      for (size_t k = 0; match && k < joiner.size(); ++k) {
        match = std::tolower(static_cast<unsigned char>(s[i + k])) == joiner[k];
      }
      if (match) {
        out += " | ";
        i += joiner.size();
      } else {
        out += s[i++];
      }
    }
    s = std::move(out);
  }
  std::vector<std::string> out;
  std::string piece;
  auto flush = [&] {
    std::string t = planTrimBlanks(piece);
    if (!t.empty()) out.push_back(std::move(t));
    piece.clear();
  };
  for (char c : s) {
    if (c == ',' || c == '.' || c == ';' || c == '|' || c == '\n') {
      flush();
    } else {
      piece += c;
    }
  }
  flush();
  return out;
}

bool defers(std::string_view clause) {
  static const std::vector<std::string> phrases = {
      "tomorrow", "later",       "not today", "skip",    "next week", "postpone", "push",
      "defer",    "another day", "monday",    "tuesday", "wednesday", "thursday", "friday"};
  static const std::vector<WorkText::Characters> split = [] {
    std::vector<WorkText::Characters> out;
    for (const std::string& p : phrases) out.push_back(WorkText::characters(p));
    return out;
  }();
  WorkText::Characters text = WorkText::characters(platform::lowercased(clause));
  for (const WorkText::Characters& p : split) {
    if (WorkCompletion::contains(text, p)) return true;
  }
  return false;
}

std::vector<std::string> words(std::string_view text) {
  return planPieces(platform::lowercased(text));
}

std::unordered_set<std::string> distinctive(std::string_view text) {
  std::unordered_set<std::string> out;
  for (std::string& w : words(text)) {
    if (platform::graphemeCount(w) >= 2 && !filler().count(w)) out.insert(std::move(w));
  }
  return out;
}

std::optional<Item> bestMatch(const std::vector<std::string>& clauseWords,
                              const std::vector<Item>& ranked,
                              const std::unordered_set<int64_t>& used) {
  std::vector<std::unordered_set<std::string>> titles;
  titles.reserve(ranked.size());
  for (const Item& item : ranked) titles.push_back(distinctive(item.title));
  auto at = planBestMatch(clauseWords, ranked, titles, used);
  if (!at) return std::nullopt;
  return ranked[*at];
}

std::optional<std::string> newTask(std::string_view clause) {
  std::vector<std::string> tokens = planPieces(clause);
  size_t from = 0;
  while (from < tokens.size()) {
    std::string lower = platform::lowercased(tokens[from]);
    if (!filler().count(lower) || isVerb(lower)) break;
    ++from;
  }
  tokens.erase(tokens.begin(), tokens.begin() + static_cast<std::ptrdiff_t>(from));
  if (tokens.size() < 2 || !isVerb(platform::lowercased(tokens[0]))) return std::nullopt;
  std::vector<std::string> rest(tokens.begin() + 1, tokens.end());
  if (distinctive(platform::join(rest, " ")).empty()) return std::nullopt;
  return WorkSay::upperFirst(platform::join(tokens, " "));
}

Plan plan(const std::vector<Item>& items, std::string_view sentence, const Day& day) {
  std::vector<Item> ranked = rank(items, day);
  std::vector<std::unordered_set<std::string>> titles;
  titles.reserve(ranked.size());
  for (const Item& item : ranked) titles.push_back(distinctive(item.title));
  Plan out;
  std::unordered_set<int64_t> used;
  for (const std::string& clause : clauses(sentence)) {
    bool putOff = defers(clause);
    std::unordered_set<std::string> set = distinctive(clause);
    if (set.empty()) continue;
    std::vector<std::string> clauseWords(set.begin(), set.end());
    if (auto at = planBestMatch(clauseWords, ranked, titles, used)) {
      int64_t id = ranked[*at].id;
      used.insert(id);
      if (putOff) {
        out.deferred.push_back(id);
      } else {
        out.order.push_back(store::WorkPlanEntry::item(id));
      }
    } else if (!putOff) {
      if (auto title = newTask(clause)) out.order.push_back(store::WorkPlanEntry::added(*title));
    }
  }
  out.fromSentence = !out.order.empty() || !out.deferred.empty();
  for (const Item& item : ranked) {
    if (out.order.size() >= dayLength) break;
    if (used.count(item.id)) continue;
    if (planPresses(item, day) || out.order.size() < minimumDay) {
      out.order.push_back(store::WorkPlanEntry::item(item.id));
      used.insert(item.id);
    }
  }
  return out;
}

Local local(int64_t at, const platform::ZoneCalendar& calendar) {
  Local out;
  auto interval = calendar.interval(platform::CalendarUnit::day, at);
  int64_t start = interval ? interval->first : at;
  int64_t next = interval ? interval->second : at;
  out.day.today = calendar.format(at, "yyyy-MM-dd");
  out.day.endOfDay = next - 1;
  out.day.part = WorkRhythm::part(at, calendar);
  out.tomorrow = calendar.format(next, "yyyy-MM-dd");
  out.startOfDay = start;
  return out;
}

}  // namespace tavrel::memory::WorkPlan
