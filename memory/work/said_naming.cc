// Naming a list command's task and matching it to the open tasks.
#include "memory/work/said_naming.h"

#include <algorithm>

#include "memory/work/said_cues.h"
#include "memory/work/work_completion.h"
#include "memory/work/work_day_plan.h"
#include "memory/work/work_text.h"
#include "platform/text.h"

namespace tavrel::memory::WorkSay {

namespace {

std::u32string namingWide(std::string_view word) { return platform::codePoints(word); }

std::vector<std::u32string> namingWideAll(const std::vector<std::string>& words) {
  std::vector<std::u32string> out;
  out.reserve(words.size());
  for (const std::string& w : words) out.push_back(namingWide(w));
  return out;
}

bool namingAlike(const std::u32string& a, const std::u32string& b) {
  if (a == b) return true;
  if (a.size() < 4 || b.size() < 4) return false;
  size_t common = 0;
  while (common < a.size() && common < b.size() && a[common] == b[common]) ++common;
  size_t longer = std::max(a.size(), b.size());
  return common >= std::max<size_t>(3, longer - 2);
}

bool namingHits(const std::u32string& word, const std::vector<std::u32string>& titleWords) {
  for (const std::u32string& t : titleWords) {
    if (namingAlike(word, t)) return true;
  }
  return false;
}

// Splits at white space (any code point with the property).
std::vector<std::string> namingSplit(std::string_view text) {
  std::vector<std::string> out;
  std::string piece;
  std::string s(text);
  size_t offset = 0;
  while (offset < s.size()) {
    size_t start = offset;
    char32_t c = platform::nextCodePoint(s, offset);
    if (platform::isWhiteSpace(c)) {
      if (!piece.empty()) out.push_back(std::move(piece));
      piece.clear();
    } else {
      piece.append(s, start, offset - start);
    }
  }
  if (!piece.empty()) out.push_back(std::move(piece));
  return out;
}

bool namingIsStopOrEmpty(const std::string& word) {
  std::string f = fold(word);
  return f.empty() || Words::stop().count(f) > 0;
}

}  // namespace

std::vector<std::string> distinctive(std::string_view text) {
  std::vector<std::string> out;
  for (std::string& t : tokens(text)) {
    if (platform::graphemeCount(t) < 4 || Words::stop().count(t)) continue;
    if (std::find(out.begin(), out.end(), t) == out.end()) out.push_back(std::move(t));
  }
  return out;
}

bool alike(std::string_view a, std::string_view b) {
  return namingAlike(namingWide(a), namingWide(b));
}

std::string replacing(std::string_view phrase, std::string_view text,
                      std::string_view replacement) {
  WorkText::Characters textChars = WorkText::characters(text);
  WorkText::Characters phraseChars = WorkText::characters(phrase);
  if (phraseChars.size() == 0 || textChars.size() < phraseChars.size()) return std::string(text);
  auto lowText = comparable(textChars.chars);
  auto lowPhrase = comparable(phraseChars.chars);
  if (!lowText || !lowPhrase) return std::string(text);
  const std::vector<std::string>& t = *lowText;
  const std::vector<std::string>& p = *lowPhrase;
  size_t n = t.size(), m = p.size();
  std::string out;
  size_t i = 0;
  while (i < n) {
    bool match = i + m <= n;
    for (size_t k = 0; match && k < m; ++k) match = t[i + k] == p[k];
    if (match) {
      bool before = i > 0 && WorkText::isLetterOrNumber(textChars[i - 1]);
      bool after = i + m < n && WorkText::isLetterOrNumber(textChars[i + m]);
      if (!before && !after) {
        out += replacement;
        i += m;
        continue;
      }
    }
    out += textChars[i];
    ++i;
  }
  return out;
}

std::string naming(std::string_view clause, const std::vector<std::string>& phrases) {
  std::vector<std::string> sorted = phrases;
  std::stable_sort(sorted.begin(), sorted.end(), [](const std::string& a, const std::string& b) {
    return platform::graphemeCount(a) > platform::graphemeCount(b);
  });
  std::string text(clause);
  for (const std::string& p : sorted) text = replacing(p, text, " ");
  std::vector<std::string> words = namingSplit(text);
  while (!words.empty() && namingIsStopOrEmpty(words.back())) words.pop_back();
  return trimmedClause(platform::join(words, " "));
}

std::string title(std::string_view name) {
  std::vector<std::string> words = namingSplit(name);
  size_t from = 0;
  while (from < words.size() && namingIsStopOrEmpty(words[from])) ++from;
  words.erase(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(from));
  std::string out = trimmedClause(platform::join(words, " "));
  if (platform::graphemeCount(out) > static_cast<size_t>(Limits::maxTitleChars)) {
    out = trimmedClause(platform::graphemePrefix(out, Limits::maxTitleChars));
  }
  if (out.empty()) return out;
  return upperFirst(out);
}

TitleIndex::TitleIndex(const std::vector<Task>& tasks) {
  entries.reserve(tasks.size());
  for (const Task& t : tasks) entries.push_back({t.id, namingWideAll(distinctive(t.title))});
}

int TitleIndex::overlap(const std::vector<std::u32string>& words, size_t entry) const {
  const auto& titleWords = entries[entry].words;
  if (titleWords.empty()) return 0;
  int hits = 0;
  for (const std::u32string& w : words) {
    if (namingHits(w, titleWords)) ++hits;
  }
  return hits;
}

std::optional<int64_t> TitleIndex::settled(const std::vector<std::string>& words) const {
  if (words.empty()) return std::nullopt;
  std::vector<std::u32string> wide = namingWideAll(words);
  int all = static_cast<int>(words.size());
  int full = 0;
  std::optional<int64_t> fullID;
  int best = 0, bestCount = 0;
  std::optional<int64_t> bestID;
  for (size_t i = 0; i < entries.size(); ++i) {
    int hits = overlap(wide, i);
    if (hits == all) {
      ++full;
      if (!fullID) fullID = entries[i].id;
    }
    if (hits > best) {
      best = hits;
      bestCount = 1;
      bestID = entries[i].id;
    } else if (hits == best && hits > 0) {
      ++bestCount;
    }
  }
  if (full == 1) return fullID;
  if (full >= 2) return std::nullopt;
  if (bestCount == 1 && best >= 2 && 3 * best >= 2 * all) return bestID;
  return std::nullopt;
}

std::vector<int64_t> TitleIndex::candidates(const std::vector<std::string>& words) const {
  if (words.empty()) return {};
  std::vector<std::u32string> wide = namingWideAll(words);
  std::vector<std::pair<int, size_t>> scored;
  for (size_t i = 0; i < entries.size(); ++i) {
    int hits = overlap(wide, i);
    if (hits > 0) scored.emplace_back(hits, i);
  }
  std::stable_sort(scored.begin(), scored.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<int64_t> out;
  for (const auto& [hits, i] : scored) {
    if (out.size() == static_cast<size_t>(Limits::maxCandidates)) break;
    out.push_back(entries[i].id);
  }
  return out;
}

std::optional<int64_t> TitleIndex::sameTask(const std::vector<std::string>& words) const {
  std::vector<std::u32string> wide = namingWideAll(words);
  for (const Entry& e : entries) {
    if (e.words.size() != wide.size()) continue;
    bool every = true;
    for (const auto& w : wide) every = every && namingHits(w, e.words);
    for (const auto& t : e.words) every = every && namingHits(t, wide);
    if (every) return e.id;
  }
  return std::nullopt;
}

std::optional<int64_t> settled(const std::vector<std::string>& words,
                               const std::vector<Task>& tasks) {
  if (words.empty()) return std::nullopt;
  return TitleIndex(tasks).settled(words);
}

int overlap(const std::vector<std::string>& words, const Task& task) {
  TitleIndex index({task});
  return index.overlap(namingWideAll(words), 0);
}

std::vector<int64_t> candidates(const std::vector<std::string>& words,
                                const std::vector<Task>& tasks) {
  if (words.empty()) return {};
  return TitleIndex(tasks).candidates(words);
}

std::optional<int64_t> sameTask(const std::vector<std::string>& words,
                                const std::vector<Task>& tasks) {
  return TitleIndex(tasks).sameTask(words);
}

bool startsWithDoingWord(std::string_view name) {
  std::vector<std::string> t = tokens(name);
  if (t.empty()) return false;
  const std::string& first = t[0];
  if (platform::graphemeCount(first) >= 4) {
    for (std::string_view ending : {"ть", "ти", "чь"}) {
      if (first.size() >= ending.size() &&
          std::string_view(first).substr(first.size() - ending.size()) == ending) {
        return true;
      }
    }
  }
  return WorkPlan::isVerb(first);
}

std::optional<int> ordinal(std::string_view text) {
  static const std::vector<std::string> stems = {"перв", "втор", "трет",  "четверт",
                                                 "пят",  "шест", "седьм", "восьм"};
  static const std::vector<std::string> english = {"first", "second", "third",   "fourth",
                                                   "fifth", "sixth",  "seventh", "eighth"};
  for (const std::string& token : tokens(text)) {
    if (!token.empty() && token.size() <= 2 &&
        std::all_of(token.begin(), token.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      int n = std::stoi(token);
      if (n >= 1 && n <= 8) return n - 1;
    }
    for (size_t i = 0; i < stems.size(); ++i) {
      if (token.rfind(stems[i], 0) == 0) return static_cast<int>(i);
    }
    for (size_t i = 0; i < english.size(); ++i) {
      if (token == english[i]) return static_cast<int>(i);
    }
  }
  return std::nullopt;
}

std::optional<int64_t> choose(std::string_view answer, const std::vector<Task>& offered) {
  std::string text = normalized(answer);
  if (text.empty() || offered.empty()) return std::nullopt;
  if (auto position = ordinal(text)) {
    if (static_cast<size_t>(*position) < offered.size()) return offered[*position].id;
    return std::nullopt;
  }
  if (firstOf(Words::agreements(), text)) {
    if (offered.size() == 1) return offered[0].id;
    return std::nullopt;
  }
  static const Phrases refusals({"нет", "неа", "не надо", "no", "nope", "nah"});
  if (firstOf(refusals, text)) return std::nullopt;
  std::vector<std::string> words = distinctive(text);
  if (words.empty()) return std::nullopt;
  TitleIndex index(offered);
  std::vector<std::u32string> wide = namingWideAll(words);
  std::optional<int64_t> only;
  int count = 0;
  for (size_t i = 0; i < index.entries.size(); ++i) {
    if (index.overlap(wide, i) == static_cast<int>(words.size())) {
      ++count;
      only = index.entries[i].id;
    }
  }
  if (count == 1) return only;
  return std::nullopt;
}

}  // namespace tavrel::memory::WorkSay
