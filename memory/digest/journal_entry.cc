#include "memory/digest/journal_entry.h"

#include <vector>

#include "memory/digest/line_stop_list.h"
#include "memory/digest/text_lines.h"
#include "platform/text.h"

namespace tavrel::memory {

namespace {

// A prefix of a sought line must be longer than this to stand for it.
constexpr size_t kMinPrefixMatchChars = 11;
// Sentences of more words than this are no intention by their day word.
constexpr size_t kMaxIntentionWords = 8;

}  // namespace

const std::array<std::string_view, 11> JournalEntry::intentionOpeners = {
    "today will be",    "today is going to be", "today's going to be",
    "today i will",     "today i'm going to",   "today i am going to",
    "this day will be", "tomorrow will be",     "сегодня будет",
    "сегодня я",        "завтра будет"};

const std::array<std::string_view, 5> JournalEntry::futureMarkers = {
    "will be", "going to be", "will have", "gonna be", "будет"};

bool JournalEntry::isIntention(std::string_view text) {
  const std::vector<std::string_view> lines = lineBreakPieces(text);
  if (lines.size() >= 2) {
    for (std::string_view line : lines) {
      if (isIntention(line)) return true;
    }
    return false;
  }
  const std::string t =
      platform::lowercased(platform::trimmed(text, platform::TrimSet::whitespacesAndNewlines));
  for (std::string_view opener : intentionOpeners) {
    if (startsWith(t, opener)) return true;
  }
  // The first sentence: up to the first "!", "." or line feed.
  std::string_view s = t;
  size_t start = 0;
  while (start < t.size() && (t[start] == '!' || t[start] == '.' || t[start] == '\n')) ++start;
  if (start < t.size()) {
    const size_t end = t.find_first_of("!.\n", start);
    s = std::string_view(t).substr(start,
                                   end == std::string::npos ? std::string::npos : end - start);
  }
  const std::vector<std::string> words = lettersAndApostropheWords(s);
  if (words.empty() || words.size() > kMaxIntentionWords) return false;
  if (words.back() != "day" && words.back() != "день") return false;
  for (std::string_view marker : futureMarkers) {
    if (contains(s, marker)) return true;
  }
  return false;
}

std::string JournalEntry::bare(std::string_view text) {
  std::string out(trimSpacesAndTabs(text));
  while (true) {
    if (endsWith(out, ":") || endsWith(out, "-") || endsWith(out, " ")) {
      out.pop_back();
    } else if (endsWith(out, "—")) {
      out.resize(out.size() - std::string_view("—").size());
    } else {
      return out;
    }
  }
}

std::optional<std::string> JournalEntry::heading(std::string_view text,
                                                 std::string_view windowText) {
  const std::vector<std::string_view> pieces = lineBreakPieces(text);
  if (pieces.empty()) return std::nullopt;
  const std::string_view needle = trimSpacesAndTabs(pieces.front());
  if (needle.empty()) return std::nullopt;
  const std::vector<std::string_view> lines = trimmedLines(windowText);
  size_t at = lines.size();
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    if (line == needle || startsWith(line, needle) ||
        (startsWith(needle, line) && platform::graphemeCount(line) > kMinPrefixMatchChars)) {
      at = i;
      break;
    }
  }
  if (at == lines.size() || at == 0) return std::nullopt;
  for (size_t back = 1; back <= kMaxHeadingDistance && back <= at; ++back) {
    const std::string_view above = lines[at - back];
    const std::string bareAbove = bare(above);
    if (!bareAbove.empty() && LineStopList::isTimestampOnly(bareAbove)) return std::string(above);
  }
  return std::nullopt;
}

}  // namespace tavrel::memory
