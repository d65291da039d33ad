#include "memory/followups/followup_text_tests.h"

#include <unicode/uchar.h>

#include <array>
#include <unordered_set>
#include <vector>

#include "memory/digest/text_lines.h"
#include "memory/followups/followup_due.h"
#include "memory/followups/followup_sentences.h"
#include "platform/text.h"

namespace tavrel::memory::FollowupAdmission {

namespace {

using WordSet = std::unordered_set<std::string_view>;

constexpr std::array<char32_t, 14> kBullets = {
    U'\u2022', U'\u25E6', U'\u25AA', U'\u2023', U'\u00B7', U'*',      U'-',
    U'\u2013', U'\u2014', U'\u25A1', U'\u2610', U'\u2713', U'\u2717', U'\u2611'};
constexpr std::array<char32_t, 23> kCannotOpen = {U')', U']', U'}', U',',  U'.', U';', U':', U'!',
                                                  U'?', U'%', U'/', U'\\', U'*', U'=', U'+', U'&',
                                                  U'|', U'@', U'#', U'^',  U'~', U'<', U'>'};
constexpr std::array<char32_t, 12> kLeavesOpen = {U',', U':',      U';',      U'(', U'[', U'{',
                                                  U'-', U'\u2014', U'\u2013', U'/', U'+', U'='};
constexpr std::array<char32_t, 18> kReportSeparators = {
    U',',      U';',      U':', U'!', U'?', U'"', U'\'', U'\u201C', U'\u201D',
    U'\u00AB', U'\u00BB', U'(', U')', U'[', U']', U'{',  U'}',      U'`'};

constexpr std::array<std::string_view, 5> kDeadlinePhrases = {"no later than", "last day",
                                                              "end of day", "cut-off", "cutoff"};
constexpr std::array<std::string_view, 5> kListRowMarkers = {
    ", incomplete task,", ", completed task,", ", from tasks,", ", received in ", ", sent in "};
constexpr std::array<std::string_view, 20> kNarrationPrefixes = {
    "tried:",       "response:",   "running ",         "ran ",           "result:",
    "output:",      "error:",      "i cannot ",        "i can't ",       "i can\u2019t ",
    "i could not ", "i couldn't ", "i couldn\u2019t ", "cannot ",        "can't ",
    "can\u2019t ",  "could not ",  "couldn't ",        "couldn\u2019t ", "unable to "};
constexpr std::array<std::string_view, 12> kAgentNarrationPrefixes = {
    "i'm ",  "i am ",   "i\u2019m ",  "i'll ",   "i will ", "i\u2019ll ",
    "i've ", "i have ", "i\u2019ve ", "i then ", "i also ", "i next "};

const WordSet& danglingWords() {
  static const WordSet set = {
      "a",     "an",    "the",  "and",  "or",    "but",       "so",     "if",    "of",
      "to",    "in",    "on",   "at",   "by",    "for",       "with",   "from",  "into",
      "onto",  "than",  "then", "is",   "are",   "was",       "were",   "be",    "been",
      "am",    "as",    "its",  "my",   "our",   "your",      "their",  "his",   "her",
      "not",   "no",    "via",  "per",  "about", "after",     "before", "while", "when",
      "where", "which", "who",  "whom", "whose", "including", "also",   "just"};
  return set;
}

const WordSet& deadlineCues() {
  static const WordSet set = {"by",        "before", "until",  "till",     "due",    "deadline",
                              "deadlines", "close",  "closes", "closing",  "expire", "expires",
                              "expiring",  "latest", "must",   "required", "eod"};
  return set;
}

constexpr std::array<std::string_view, 39> kDeadlineWords = {
    "before",  "by",       "until",    "till",      "tomorrow", "tonight", "eod",      "upcoming",
    "soon",    "monday",   "tuesday",  "wednesday", "thursday", "friday",  "saturday", "sunday",
    "january", "february", "march",    "april",     "june",     "july",    "august",   "september",
    "october", "november", "december", "jan",       "feb",      "mar",     "apr",      "jun",
    "jul",     "aug",      "sep",      "sept",      "oct",      "nov",     "dec"};

const WordSet& obligationWords() {
  static const WordSet set = [] {
    WordSet out = {"must",     "need",     "needs", "needed", "should", "shall", "require",
                   "requires", "required", "todo",  "to-do",  "please", "asap",  "deadline",
                   "due",      "owe",      "owes",  "send",   "sends"};
    out.insert(kDeadlineWords.begin(), kDeadlineWords.end());
    return out;
  }();
  return set;
}

const WordSet& determiners() {
  static const WordSet set = {"the", "this",  "that", "these", "those", "my",   "our",
                              "its", "their", "a",    "an",    "if",    "step", "no"};
  return set;
}

const WordSet& reportingVerbs() {
  static const WordSet set = {
      "shows",  "show",      "confirms",  "confirm",  "reports",    "report",   "names",
      "name",   "contains",  "contain",   "is",       "are",        "was",      "were",
      "has",    "have",      "exists",    "exist",    "verifies",   "verify",   "proves",
      "prove",  "indicates", "indicate",  "reflects", "reflect",    "includes", "include",
      "lists",  "list",      "records",   "record",   "identifies", "identify", "could",
      "cannot", "failed",    "succeeded", "returned"};
  return set;
}

const WordSet& emptyWords() {
  static const WordSet set = {
      "i",      "we",     "you",       "he",       "she",        "they",    "me",    "us",
      "him",    "her",    "them",      "my",       "our",        "your",    "his",   "their",
      "its",    "myself", "ourselves", "it",       "this",       "that",    "these", "those",
      "there",  "here",   "something", "anything", "everything", "nothing", "stuff", "thing",
      "things", "one",    "some",      "a",        "an",         "the",     "to",    "of",
      "in",     "on",     "at",        "by",       "for",        "with",    "from",  "and",
      "or",     "but",    "so",        "if",       "then",       "than",    "as",    "about",
      "into",   "up",     "out",       "over",     "all",        "any",     "more",  "also",
      "just",   "too",    "very",      "back",     "should",     "shall",   "would", "will",
      "can",    "could",  "may",       "might",    "must",       "need",    "needs", "have",
      "has",    "had",    "be",        "is",       "are",        "was",     "were",  "been",
      "am",     "let",    "lets",      "let's",    "gonna",      "going",   "want",  "wanna",
      "not",    "no",     "do",        "does",     "did",        "doing",   "done",  "make",
      "makes",  "made",   "get",       "gets",     "got",        "take",    "takes", "took",
      "sort",   "handle", "deal",      "work",     "fix"};
  return set;
}

template <size_t N>
bool among(const std::array<char32_t, N>& set, char32_t c) {
  for (char32_t member : set) {
    if (member == c) return true;
  }
  return false;
}

bool isMarkCodePoint(char32_t c) {
  return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_M_MASK) != 0;
}

enum class WordRule { letters, plain, hyphenated };

bool inWord(char32_t c, WordRule rule) {
  if (platform::isAlphabetic(c)) return true;
  if (rule == WordRule::letters) return false;
  if (platform::hasNumericType(c) || c == U'\'' || c == U'\u2019') return true;
  return rule == WordRule::hyphenated && c == U'-';
}

// The words of `text` by `rule`, lower-cased; a combining mark stays with its character.
std::vector<std::string> wordsBy(std::string_view text, WordRule rule) {
  const std::string lower = platform::lowercased(text);
  std::vector<std::string> out;
  std::string current;
  size_t at = 0;
  while (at < lower.size()) {
    const size_t start = at;
    const char32_t c = platform::nextCodePoint(lower, at);
    if (inWord(c, rule) || (!current.empty() && isMarkCodePoint(c))) {
      current.append(std::string_view(lower).substr(start, at - start));
    } else if (!current.empty()) {
      out.push_back(std::move(current));
      current.clear();
    }
  }
  if (!current.empty()) out.push_back(std::move(current));
  return out;
}

template <size_t N>
bool beginsWithAny(std::string_view text, const std::array<std::string_view, N>& prefixes) {
  for (std::string_view prefix : prefixes) {
    if (startsWith(text, prefix)) return true;
  }
  return false;
}

template <size_t N>
bool holdsAny(std::string_view text, const std::array<std::string_view, N>& parts) {
  for (std::string_view part : parts) {
    if (contains(text, part)) return true;
  }
  return false;
}

// An optional sign, then ASCII digits only, within the signed 64-bit range.
bool isSignedInteger(std::string_view text) {
  const bool negative = !text.empty() && text.front() == '-';
  if (!text.empty() && (text.front() == '+' || negative)) text.remove_prefix(1);
  // The 64-bit minimum's magnitude is one past the maximum.
  return FollowupDue::decimalInteger(text).has_value() ||
         (negative && text == "9223372036854775808");
}

bool datedAtOrAfter(std::string_view text, int64_t createdAt) {
  const std::optional<FollowupDue::Resolution> due =
      FollowupDue::scan(text, createdAt, calendar(), std::nullopt);
  return due && due->at >= createdAt;
}

}  // namespace

const platform::ZoneCalendar& calendar() {
  static const platform::ZoneCalendar utc("UTC");
  return utc;
}

std::string strippingBullet(std::string_view text) {
  std::string s = platform::trimmed(text, platform::TrimSet::whitespacesAndNewlines);
  while (!s.empty() && among(kBullets, platform::firstCodePoint(s))) {
    const std::string_view first = platform::graphemePrefix(s, 1);
    s = platform::trimmed(std::string_view(s).substr(first.size()),
                          platform::TrimSet::whitespacesAndNewlines);
  }
  // One numbered-list marker: one or two number characters, "." or ")", then a space.
  const std::vector<std::string_view> characters = platform::graphemes(s);
  size_t digits = 0;
  size_t bytes = 0;
  while (digits < characters.size() &&
         platform::hasNumericType(platform::firstCodePoint(characters[digits]))) {
    bytes += characters[digits].size();
    ++digits;
  }
  if (digits >= 1 && digits <= 2 && digits + 1 < characters.size() &&
      (characters[digits] == "." || characters[digits] == ")") && characters[digits + 1] == " ") {
    s = platform::trimmed(std::string_view(s).substr(bytes + 1),
                          platform::TrimSet::whitespacesAndNewlines);
  }
  return s;
}

bool isFragment(std::string_view text) {
  const std::string s = strippingBullet(text);
  if (s.empty()) return true;
  const std::vector<std::string_view> characters = platform::graphemes(s);
  const char32_t first = platform::firstCodePoint(characters.front());
  if (among(kCannotOpen, first)) return true;
  if (first == U'(' && characters.size() > 1 &&
      platform::hasNumericType(platform::firstCodePoint(characters[1])))
    return true;
  const char32_t last = platform::firstCodePoint(characters.back());
  if (among(kLeavesOpen, last)) return true;
  if (among(terminal, last)) return false;
  const std::vector<std::string> words = wordsBy(s, WordRule::plain);
  if (!words.empty() && danglingWords().count(words.back()) > 0) return true;
  return characters.size() >= kMinFragmentChars;
}

bool hasTrailingPosition(std::string_view text) {
  for (std::string_view piece : lineBreakPieces(text)) {
    const std::string line = platform::trimmed(piece, platform::TrimSet::whitespaces);
    const size_t comma = line.rfind(',');
    if (comma == std::string::npos) continue;
    const std::string after =
        platform::trimmed(std::string_view(line).substr(comma + 1), platform::TrimSet::whitespaces);
    const std::vector<std::string_view> pieces = spaceWords(after);
    if (pieces.size() == 3 && pieces[1] == "of" && isSignedInteger(pieces[0]) &&
        isSignedInteger(pieces[2]))
      return true;
  }
  return false;
}

bool looksLikeListRow(std::string_view text) {
  const std::string lower = platform::lowercased(text);
  return holdsAny(lower, kListRowMarkers) || hasTrailingPosition(lower);
}

bool hasDeadline(std::string_view text, const std::optional<std::string>& hint, int64_t createdAt) {
  if (hint && !platform::trimmed(*hint, platform::TrimSet::whitespaces).empty() &&
      datedAtOrAfter(*hint, createdAt))
    return true;
  if (!datedAtOrAfter(text, createdAt)) return false;
  if (holdsAny(platform::lowercased(text), kDeadlinePhrases)) return true;
  for (const std::string& word : wordsBy(text, WordRule::letters)) {
    if (deadlineCues().count(word) > 0) return true;
  }
  return false;
}

bool isNarration(std::string_view text, bool inAgentSession) {
  const std::string s = platform::lowercased(strippingBullet(text));
  if (beginsWithAny(s, kNarrationPrefixes)) return true;
  if (endsWith(s, "try again.") || endsWith(s, "try again")) return true;
  return inAgentSession && beginsWithAny(s, kAgentNarrationPrefixes);
}

bool isStateDescription(std::string_view text) {
  const std::vector<std::string> words = wordsBy(strippingBullet(text), WordRule::hyphenated);
  if (words.empty() || determiners().count(words.front()) == 0) return false;
  for (const std::string& word : words) {
    if (obligationWords().count(word) > 0) return false;
  }
  for (size_t i = 1; i < words.size() && i < 7; ++i) {
    if (reportingVerbs().count(words[i]) > 0) return true;
  }
  return false;
}

bool isSnakeIdentifier(std::string_view token) {
  size_t pieces = 1;
  size_t pieceLength = 0;
  for (char c : token) {
    if (c == '_') {
      if (pieceLength == 0) return false;
      ++pieces;
      pieceLength = 0;
    } else if (c >= 'a' && c <= 'z') {
      ++pieceLength;
    } else {
      return false;
    }
  }
  return pieces >= 2 && pieceLength > 0;
}

bool isToolReport(std::string_view text) {
  std::string piece;
  auto test = [&piece] {
    if (piece.find('_') == std::string::npos) return false;
    std::string_view token = piece;
    while (!token.empty() && token.back() == '.') token.remove_suffix(1);
    return isSnakeIdentifier(token);
  };
  size_t at = 0;
  while (at < text.size()) {
    const size_t start = at;
    const char32_t c = platform::nextCodePoint(text, at);
    if (platform::inTrimSet(c, platform::TrimSet::whitespacesAndNewlines) ||
        among(kReportSeparators, c)) {
      if (test()) return true;
      piece.clear();
    } else {
      piece.append(text.substr(start, at - start));
    }
  }
  return test();
}

bool isGeneric(std::string_view text) {
  for (const std::string& word : wordsBy(strippingBullet(text), WordRule::plain)) {
    if (emptyWords().count(word) == 0) return false;
  }
  return true;
}

}  // namespace tavrel::memory::FollowupAdmission
