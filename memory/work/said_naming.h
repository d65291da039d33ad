// Naming and matching the task of a list command: the words of a clause that name a task,
// the open task they settle on (or the candidates they leave), the title of a new task, and
// the choice among offered tasks from the person's answer.
//
// People name tasks loosely, so words match by likeness: two folded words are alike when
// equal, or when both have at least 4 characters and share a beginning of at least
// max(3, longer length - 2) characters ("reports" ~ "report", "отчета" ~ "отчет", but not
// "reporting" ~ "report").
//
//   WorkSay::naming("add milk and bread for tomorrow please", {"add", "for tomorrow"})
//       // "milk and bread"
//   WorkSay::title("the quarterly report")   // "Quarterly report"
//
// All pure and thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "memory/work/said_types.h"

namespace tavrel::memory::WorkSay {

// The tokens of at least 4 characters that are not stop words, each once, first occurrence
// first.
std::vector<std::string> distinctive(std::string_view text);

// Every whole-word occurrence of `phrase` in `text` (compared lower-cased, "ё" as "е")
// replaced by `replacement`; other characters keep their case.
std::string replacing(std::string_view phrase, std::string_view text, std::string_view replacement);

// The clause with the phrases (longest first) cut out and trailing stop words dropped.
std::string naming(std::string_view clause, const std::vector<std::string>& phrases);
// A new task's title from a name: leading stop words dropped, at most 140 characters, the
// first character upper-cased.
std::string title(std::string_view name);

bool alike(std::string_view a, std::string_view b);

// The one open task the words settle on, if any.
std::optional<int64_t> settled(const std::vector<std::string>& words,
                               const std::vector<Task>& tasks);
// How many of the words are alike to a distinctive word of the task's title.
int overlap(const std::vector<std::string>& words, const Task& task);
// Up to 8 ids of tasks sharing words, most shared first, ties in list order.
std::vector<int64_t> candidates(const std::vector<std::string>& words,
                                const std::vector<Task>& tasks);
// The first task whose title's distinctive words are exactly the given ones (by likeness).
std::optional<int64_t> sameTask(const std::vector<std::string>& words,
                                const std::vector<Task>& tasks);

bool startsWithDoingWord(std::string_view name);
// A 0-based position the text names ("2", "третью", "second"), if any.
std::optional<int> ordinal(std::string_view text);
// The offered task the answer picks, if it picks one clearly.
std::optional<int64_t> choose(std::string_view answer, const std::vector<Task>& candidates);

// The distinctive words of many task titles, computed once for a reading.
struct TitleIndex {
  struct Entry {
    int64_t id = 0;
    std::vector<std::u32string> words;
  };
  std::vector<Entry> entries;

  explicit TitleIndex(const std::vector<Task>& tasks);
  std::optional<int64_t> settled(const std::vector<std::string>& words) const;
  std::vector<int64_t> candidates(const std::vector<std::string>& words) const;
  std::optional<int64_t> sameTask(const std::vector<std::string>& words) const;
  int overlap(const std::vector<std::u32string>& words, size_t entry) const;
};

}  // namespace tavrel::memory::WorkSay
