// Reading a sentence about the task list into commands and open clauses.
#include "memory/work/said_reader.h"

#include <algorithm>
#include <variant>

#include "memory/work/said_cues.h"
#include "memory/work/said_naming.h"
#include "memory/work/work_completion.h"
#include "memory/work/work_text.h"
#include "platform/text.h"

namespace tavrel::memory::WorkSay {

namespace {

using ReaderPart = std::variant<std::monostate, Command, Open>;

bool readerCarries(std::string_view piece, const TitleIndex& open) {
  WorkText::Characters chars = WorkText::characters(piece);
  Cues c = cues(chars);
  if (c.verb) return true;
  for (const auto& [verb, phrases] : Words::days()) {
    if (phrases.firstIn(chars)) return true;
  }
  return open.settled(distinctive(naming(piece, c.phrases))).has_value();
}

std::vector<std::string> readerSplitOnAnd(const std::string& clause, const TitleIndex& open) {
  WorkText::Characters chars = WorkText::characters(clause);
  auto lowered = comparable(chars.chars);
  if (!lowered) return {clause};
  const std::vector<std::string>& low = *lowered;
  for (std::string_view conjunction : {"и", "а", "and"}) {
    WorkText::Characters conj = WorkText::characters(conjunction);
    size_t m = conj.size();
    for (size_t i = 0; i + m <= low.size(); ++i) {
      bool match = true;
      for (size_t k = 0; match && k < m; ++k) match = low[i + k] == conj[k];
      if (!match) continue;
      if (i > 0 && WorkText::isLetterOrNumber(chars[i - 1])) continue;
      if (i + m < low.size() && WorkText::isLetterOrNumber(chars[i + m])) continue;
      std::string left = trimmedClause(chars.slice(0, i));
      std::string right = trimmedClause(chars.slice(i + m, chars.size()));
      if (left.empty() || right.empty()) continue;
      if (!readerCarries(left, open) || !readerCarries(right, open)) continue;
      std::vector<std::string> out = readerSplitOnAnd(left, open);
      for (std::string& r : readerSplitOnAnd(right, open)) out.push_back(std::move(r));
      return out;
    }
  }
  return {clause};
}

std::vector<std::string> readerClauses(std::string_view text, const TitleIndex& open) {
  std::string s(text);
  for (std::string_view sequence :
       {"после этого", "а потом", "а затем", "затем", "потом", "and then", "after that", "then"}) {
    s = replacing(sequence, s, "|");
  }
  std::vector<std::string> pieces;
  std::string piece;
  auto flush = [&] {
    std::string t = platform::trimmed(piece, platform::TrimSet::whitespacesAndNewlines);
    if (!t.empty()) pieces.push_back(std::move(t));
    piece.clear();
  };
  for (char c : s) {
    if (c == ',' || c == ';' || c == '.' || c == '|' || c == '\n') {
      flush();
    } else {
      piece += c;
    }
  }
  flush();
  std::vector<std::string> out;
  for (const std::string& p : pieces) {
    for (std::string& c : readerSplitOnAnd(p, open)) out.push_back(std::move(c));
  }
  return out;
}

ReaderPart readerRead(std::string_view raw, const std::string& key, const TitleIndex& open) {
  std::string clause = platform::trimmed(raw, platform::TrimSet::whitespacesAndNewlines);
  clause = droppingLeadIns(droppingPoliteness(clause));
  if (clause.empty()) return std::monostate{};
  Cues c = cues(normalized(clause));
  if (c.verb &&
      (*c.verb == WorkVerb::undo || *c.verb == WorkVerb::yes || *c.verb == WorkVerb::showToday ||
       *c.verb == WorkVerb::planDay || *c.verb == WorkVerb::checkOut ||
       *c.verb == WorkVerb::eveningAt || *c.verb == WorkVerb::eveningOff)) {
    std::optional<int> minute;
    if (*c.verb == WorkVerb::eveningAt) minute = c.minuteOfDay;
    return Command{*c.verb, Target::nothing(), std::nullopt, minute, clause};
  }
  std::string name = naming(clause, c.phrases);
  std::vector<std::string> words = distinctive(name);
  if (!c.verb) {
    if (!c.negated) {
      if (auto id = open.settled(words)) {
        return Command{WorkVerb::today, Target::task(*id), std::nullopt, std::nullopt, clause};
      }
      if (!words.empty() && startsWithDoingWord(name)) {
        return Command{WorkVerb::add, Target::added(title(name)), std::nullopt, std::nullopt,
                       clause};
      }
    }
    if (!words.empty()) return Open{key, clause, std::nullopt, name, open.candidates(words)};
    return std::monostate{};
  }
  if (*c.verb == WorkVerb::add) {
    std::string t = title(name);
    std::vector<std::string> titleWords = distinctive(t);
    if (!titleWords.empty()) {
      if (auto id = open.sameTask(titleWords)) {
        return Command{WorkVerb::add, Target::task(*id), c.day, std::nullopt, clause};
      }
    }
    return Command{WorkVerb::add, Target::added(t), c.day, std::nullopt, clause};
  }
  if (auto id = open.settled(words)) {
    return Command{*c.verb, Target::task(*id), std::nullopt, std::nullopt, clause};
  }
  return Open{key, clause, c.verb, name, open.candidates(words)};
}

Reading readerReading(std::string_view whole, const std::vector<std::string>& parts,
                      const TitleIndex& open) {
  Reading out;
  out.language = languageOf(whole).value_or(WorkLanguage::en);
  size_t limit = std::min(parts.size(), static_cast<size_t>(Limits::maxClauses));
  for (size_t j = 0; j < limit; ++j) {
    ReaderPart part = readerRead(parts[j], "c" + std::to_string(j + 1), open);
    if (auto* cmd = std::get_if<Command>(&part)) out.commands.push_back(std::move(*cmd));
    if (auto* o = std::get_if<Open>(&part)) out.open.push_back(std::move(*o));
  }
  return out;
}

}  // namespace

std::vector<std::string> clauses(std::string_view text, const std::vector<Task>& open) {
  return readerClauses(text, TitleIndex(open));
}

bool carries(std::string_view piece, const std::vector<Task>& open) {
  return readerCarries(piece, TitleIndex(open));
}

Reading sentence(std::string_view text, const std::vector<Task>& tasks, int64_t now) {
  TitleIndex open(openTasks(tasks, now));
  return readerReading(text, readerClauses(text, open), open);
}

Reading command(std::string_view text, const std::vector<Task>& tasks, int64_t now) {
  TitleIndex open(openTasks(tasks, now));
  return readerReading(text, {std::string(text)}, open);
}

std::optional<Shape> shape(std::string_view raw) {
  std::string text = normalized(raw);
  if (text.empty()) return std::nullopt;
  static const Phrases reminders({"напомни", "напомните", "напоминай", "напомнить", "напоминание",
                                  "remind", "reminder", "remind me"});
  if (firstOf(reminders, text)) return std::nullopt;
  if (isPastQuestion(text)) return std::nullopt;
  text = droppingLeadIns(droppingPoliteness(text));
  if (text.empty()) return std::nullopt;
  if (startsWithListCue(text)) return Shape::command;
  Cues c = cues(text);
  if (c.verb && (*c.verb == WorkVerb::undo || *c.verb == WorkVerb::showToday ||
                 *c.verb == WorkVerb::planDay || *c.verb == WorkVerb::checkOut ||
                 *c.verb == WorkVerb::eveningAt || *c.verb == WorkVerb::eveningOff)) {
    return Shape::command;
  }
  if (isWeak(text)) return Shape::weak;
  return std::nullopt;
}

}  // namespace tavrel::memory::WorkSay
