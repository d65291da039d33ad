#include "memory/digest/journal_entry.h"

#include <vector>

#include "memory/digest/line_stop_list.h"
#include "memory/digest/text_lines.h"
#include "memory/followups/followup_due.h"
#include "platform/saturating.h"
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

std::optional<int64_t> JournalEntry::day(std::string_view heading, int64_t readAt,
                                         const platform::ZoneCalendar& calendar) {
  const std::optional<FollowupDue::Resolution> due =
      FollowupDue::scan(heading, readAt, calendar, std::nullopt);
  if (!due) return std::nullopt;
  int64_t at = due->at;
  // Runs of number characters: does one of them write a year?
  bool yearWritten = false;
  std::string run;
  size_t offset = 0;
  auto endRun = [&] {
    if (!run.empty() && FollowupDue::writtenYear(run)) yearWritten = true;
    run.clear();
  };
  while (offset < heading.size()) {
    const size_t start = offset;
    const char32_t c = platform::nextCodePoint(heading, offset);
    if (platform::hasNumericType(c)) {
      run.append(heading.substr(start, offset - start));
    } else {
      endRun();
    }
  }
  endRun();
  if (!yearWritten && platform::saturatingSub(at, readAt) > kFarFutureMs) {
    at = calendar.adding(platform::CalendarUnit::year, -1, at).value_or(at);
  }
  const auto dayOf = calendar.interval(platform::CalendarUnit::day, at);
  if (!dayOf) return std::nullopt;
  return dayOf->first;
}

bool JournalEntry::isPast(std::string_view text, std::string_view windowText, int64_t readAt,
                          const platform::ZoneCalendar& calendar) {
  const std::optional<std::string> above = heading(text, windowText);
  if (!above) return false;
  const std::optional<int64_t> headingDay = day(bare(*above), readAt, calendar);
  if (!headingDay) return false;
  const auto readDay = calendar.interval(platform::CalendarUnit::day, readAt);
  return readDay && *headingDay < readDay->first;
}

}  // namespace tavrel::memory
