// The language of a list command, counts in words and the reader's word primitives.
#include "memory/work/said_types.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <cstdlib>

#include "memory/work/work_text.h"
#include "platform/text.h"

namespace tavrel::memory {

namespace {

bool saidAllCyrillic(std::string_view character) {
  for (char32_t c : platform::codePoints(character)) {
    if (c < 0x0400 || c > 0x052F) return false;
  }
  return true;
}

void saidReplaceAll(std::string& s, std::string_view from, std::string_view to) {
  size_t at = 0;
  while ((at = s.find(from, at)) != std::string::npos) {
    s.replace(at, from.size(), to);
    at += to.size();
  }
}

}  // namespace

std::optional<WorkLanguage> languageOf(std::string_view text) {
  int depth = 0;
  int letters = 0;
  int cyrillic = 0;
  for (std::string_view c : platform::graphemes(text)) {
    if (c == "«" || c == "“") {
      ++depth;
      continue;
    }
    if (c == "»" || c == "”") {
      if (depth > 0) --depth;
      continue;
    }
    if (depth > 0 || !WorkText::isLetter(c)) continue;
    ++letters;
    if (saidAllCyrillic(c)) ++cyrillic;
  }
  if (letters == 0) return std::nullopt;
  return static_cast<double>(cyrillic) / static_cast<double>(letters) >= 0.3 ? WorkLanguage::ru
                                                                             : WorkLanguage::en;
}

std::string taskCount(WorkLanguage language, int64_t count) {
  // The absolute value as unsigned, so the most negative count needs no special case.
  uint64_t n = count < 0 ? 0 - static_cast<uint64_t>(count) : static_cast<uint64_t>(count);
  std::string out = std::to_string(count);
  if (language == WorkLanguage::en) return out + (n == 1 ? " task" : " tasks");
  uint64_t mod100 = n % 100, mod10 = n % 10;
  if (mod100 >= 11 && mod100 <= 14) return out + " задач";
  if (mod10 == 1) return out + " задача";
  if (mod10 >= 2 && mod10 <= 4) return out + " задачи";
  return out + " задач";
}

namespace WorkSay {

std::optional<Task> Task::from(const store::WorkItemRecord& record) {
  if (!record.id) return std::nullopt;
  return Task{*record.id,          record.title,   record.state,        record.dueAt,
              record.scheduledFor, record.dayRank, record.snoozedUntil, record.doneAt};
}

bool isOpenState(store::WorkState state) {
  return state == store::WorkState::queued || state == store::WorkState::doing ||
         state == store::WorkState::waiting;
}

bool isOpen(const Task& task, int64_t now) {
  return isOpenState(task.state) && (!task.snoozedUntil || *task.snoozedUntil <= now);
}

std::vector<Task> openTasks(const std::vector<Task>& tasks, int64_t now) {
  std::vector<Task> out;
  for (const Task& t : tasks) {
    if (isOpen(t, now)) out.push_back(t);
  }
  return out;
}

std::string normalized(std::string_view text) {
  std::string lower = platform::lowercased(text);
  saidReplaceAll(lower, "ё", "е");
  saidReplaceAll(lower, "’", "'");
  std::string out;
  std::string piece;
  size_t offset = 0;
  auto flush = [&] {
    if (piece.empty()) return;
    if (!out.empty()) out += ' ';
    out += piece;
    piece.clear();
  };
  while (offset < lower.size()) {
    size_t start = offset;
    char32_t c = platform::nextCodePoint(lower, offset);
    if (platform::isWhiteSpace(c)) {
      flush();
    } else {
      piece.append(lower, start, offset - start);
    }
  }
  flush();
  return out;
}

std::string fold(std::string_view word) {
  std::string lower = platform::lowercased(word);
  saidReplaceAll(lower, "’", "'");
  if (lower.size() >= 2 && lower.compare(lower.size() - 2, 2, "'s") == 0) {
    lower.resize(lower.size() - 2);
  }
  std::string out;
  for (const std::string& c : WorkText::characters(lower).chars) {
    if (!WorkText::isLetterOrNumber(c)) continue;
    out += c == "ё" ? std::string("е") : c;
  }
  return out;
}

std::vector<std::string> tokens(std::string_view text) {
  std::vector<std::string> out;
  std::string piece;
  auto flush = [&] {
    if (piece.empty()) return;
    std::string folded = fold(piece);
    if (!folded.empty()) out.push_back(std::move(folded));
    piece.clear();
  };
  for (const std::string& c : WorkText::characters(text).chars) {
    if (WorkText::isLetterOrNumber(c) || c == "'") {
      piece += c;
    } else {
      flush();
    }
  }
  flush();
  return out;
}

std::optional<std::vector<std::string>> comparable(const std::vector<std::string>& chars) {
  std::string whole;
  for (const std::string& c : chars) whole += c;
  std::string lower = platform::lowercased(whole);
  WorkText::Characters lowered = WorkText::characters(lower);
  if (lowered.size() != chars.size()) return std::nullopt;
  for (std::string& c : lowered.chars) {
    if (c == "ё") c = "е";
  }
  return std::move(lowered.chars);
}

std::string upperFirst(std::string_view text) {
  auto clusters = platform::graphemes(text);
  if (clusters.empty()) return std::string(text);
  std::string_view first = clusters.front();
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(
      icu::StringPiece(first.data(), static_cast<int32_t>(first.size())));
  u.toUpper(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  out.append(text.substr(first.size()));
  return out;
}

std::string trimmedClause(std::string_view text) {
  static const std::u32string kTrim = U":;,.!?—–-«»\"'()[]";
  std::u32string cps = platform::codePoints(text);
  auto trims = [](char32_t c) {
    return platform::inTrimSet(c, platform::TrimSet::whitespacesAndNewlines) ||
           kTrim.find(c) != std::u32string::npos;
  };
  size_t from = 0, to = cps.size();
  while (from < to && trims(cps[from])) ++from;
  while (to > from && trims(cps[to - 1])) --to;
  // Rebuild from the code points so the text's own bytes between stay as they were.
  size_t offset = 0, index = 0, startByte = 0, endByte = text.size();
  std::string bytes(text);
  while (offset < bytes.size()) {
    if (index == from) startByte = offset;
    platform::nextCodePoint(bytes, offset);
    ++index;
    if (index == to) endByte = offset;
  }
  if (from >= to) return {};
  return bytes.substr(startByte, endByte - startByte);
}

}  // namespace WorkSay
}  // namespace tavrel::memory
