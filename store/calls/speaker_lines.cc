#include "store/calls/speaker_lines.h"

#include <algorithm>
#include <array>

#include "platform/text.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace tavrel::store::SpeakerModel {

namespace {

using Chars = std::vector<std::string_view>;

constexpr std::string_view kBoxSide = "\u2502";

std::string trim(std::string_view s) {
  return platform::trimmed(s, platform::TrimSet::whitespaces);
}

bool inSet(std::string_view c, std::initializer_list<std::string_view> set) {
  return std::find(set.begin(), set.end(), c) != set.end();
}

std::string_view firstChar(std::string_view s) { return platform::graphemePrefix(s, 1); }

bool isWhitespaceChar(std::string_view c) {
  return !c.empty() && platform::isWhiteSpace(platform::firstCodePoint(c));
}
bool isLetterChar(std::string_view c) {
  return !c.empty() && platform::isAlphabetic(platform::firstCodePoint(c));
}
bool isNumberChar(std::string_view c) {
  return !c.empty() && platform::hasNumericType(platform::firstCodePoint(c));
}
// A single scalar with the Uppercase property, or a character that upper-casing leaves as
// it is and lower-casing changes.
bool isUpperChar(std::string_view c) {
  const std::u32string scalars = platform::codePoints(c);
  if (scalars.size() == 1 &&
      u_hasBinaryProperty(static_cast<UChar32>(scalars[0]), UCHAR_UPPERCASE)) {
    return true;
  }
  icu::UnicodeString original =
      icu::UnicodeString::fromUTF8(icu::StringPiece(c.data(), static_cast<int32_t>(c.size())));
  icu::UnicodeString upper = original;
  icu::UnicodeString lower = original;
  upper.toUpper(icu::Locale::getRoot());
  lower.toLower(icu::Locale::getRoot());
  return upper == original && lower != original;
}

// `s` from its first character that is not horizontal whitespace.
std::string_view trimLeading(std::string_view s) {
  for (std::string_view c : platform::graphemes(s)) {
    if (!platform::inTrimSet(platform::firstCodePoint(c), platform::TrimSet::whitespaces)) {
      return s.substr(static_cast<size_t>(c.data() - s.data()));
    }
  }
  return s.substr(s.size());
}

const std::initializer_list<std::string_view> kSpinnerGlyphs = {
    "\u280B", "\u2819", "\u2839", "\u2838", "\u283C", "\u2834", "\u2826", "\u2827", "\u2807",
    "\u280F", "\u28FE", "\u28FD", "\u28FB", "\u28BF", "\u287F", "\u28DF", "\u28EF", "\u28F7",
    "\u25D0", "\u25D3", "\u25D1", "\u25D2", "\u273B", "\u273D", "\u2736", "\u2733", "\u2722"};
const std::initializer_list<std::string_view> kRulerGlyphs = {"\u2500", "\u2501", "\u2550",
                                                              "\u254C", "\u2504"};
const std::initializer_list<std::string_view> kBoxCorners = {"\u256D", "\u2570"};
const std::initializer_list<std::string_view> kBlockElements = {
    "\u2590", "\u259B", "\u259C", "\u258C", "\u259D", "\u2598", "\u2597", "\u2596", "\u2588"};
const std::initializer_list<std::string_view> kStatusGlyphs = {"\u23F5", "\u23F8", "\u203B",
                                                               "\u23CE"};
const std::initializer_list<std::string_view> kTodoGlyphs = {
    "\u2610", "\u2612", "\u25FB", "\u25FC", "\u25EF", "\u2714", "\u2713", "\u2718", "\u2717"};
const std::initializer_list<std::string_view> kAnswerBullets = {"\u23FA", "\u2022", "\u2726"};
const std::initializer_list<std::string_view> kQuoteMarks = {"\"",     "'",      "\u00AB", "\u00BB",
                                                             "\u201C", "\u201D", "\u2018", "\u2019",
                                                             "\u201E", "\u2039", "\u203A", "`"};
const std::array<std::array<std::string_view, 2>, 7> kSentenceBreaks = {
    {{".", " "}, {"!", " "}, {"?", " "}, {":", " "}, {";", " "}, {"\u2014", " "}, {"\u2013", " "}}};
const std::initializer_list<std::string_view> kStepVerbs = {
    "Ran ",    "Explored",     "Edited ",      "Read ",  "Searched ",
    "Called ", "Updated Plan", "Update Todos", "Working"};
const std::initializer_list<std::string_view> kInputPlaceholders = {
    "Try \"", "Ask Codex to do anything", "Type your message or @path/to/file"};
const std::initializer_list<std::string_view> kExpandPhrases = {"ctrl+o to expand",
                                                                "ctrl+r to expand"};
const std::initializer_list<std::string_view> kStatusPhrases = {
    "bypass permissions", "accept edits",  "plan mode",
    "context left",       "for shortcuts", "no sandbox"};

const std::array<Ask, 29> kAsks = {{
    {"ответь", true},
    {"напиши", true},
    {"answer", true},
    {"reply", true},
    {"скажи", false},
    {"реши", false},
    {"выбери", false},
    {"подтверди", false},
    {"дай знать", false},
    {"жми", false},
    {"нажми", false},
    {"твой ход", false},
    {"тебе решить", false},
    {"если хочешь", false},
    {"tell me", false},
    {"let me know", false},
    {"confirm", false},
    {"choose", false},
    {"pick", false},
    {"decide", false},
    {"your call", false},
    {"your move", false},
    {"next action is yours", false},
    {"up to you", false},
    {"should i", false},
    {"do you want", false},
    {"want me to", false},
    {"shall i", false},
    {"if you want", false},
}};

bool startsWithAny(std::string_view s, std::initializer_list<std::string_view> prefixes) {
  return std::any_of(prefixes.begin(), prefixes.end(),
                     [&](std::string_view p) { return s.starts_with(p); });
}

// `s` without trailing whitespace characters.
std::string_view trimmedTail(std::string_view s) {
  Chars chars = platform::graphemes(s);
  size_t end = chars.size();
  while (end > 0 && isWhitespaceChar(chars[end - 1])) --end;
  if (end == 0) return s.substr(0, 0);
  return s.substr(0, static_cast<size_t>(chars[end - 1].data() - s.data()) + chars[end - 1].size());
}

// What precedes a duration ("12s", "3m") at the end of `s`; none when there is none.
std::optional<std::string_view> leadingOfDuration(std::string_view s) {
  Chars chars = platform::graphemes(s);
  if (chars.empty() || !inSet(chars.back(), {"h", "m", "s"})) return std::nullopt;
  size_t end = chars.size() - 1;
  size_t digits = 0;
  while (end > 0 && isNumberChar(chars[end - 1])) {
    --end;
    ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (end == 0) return s.substr(0, 0);
  return s.substr(0, static_cast<size_t>(chars[end - 1].data() - s.data()) + chars[end - 1].size());
}

std::vector<size_t> sentenceStarts(const std::vector<std::string>& chars) {
  std::vector<size_t> starts{0};
  for (size_t j = 0; j + 1 < chars.size(); ++j) {
    for (const auto& brk : kSentenceBreaks) {
      if (chars[j] == brk[0] && chars[j + 1] == brk[1]) {
        starts.push_back(j + 2);
        break;
      }
    }
  }
  return starts;
}

bool matches(const Ask& ask, const std::vector<std::string>& chars, size_t j) {
  Chars p = platform::graphemes(ask.phrase);
  const size_t e = j + p.size();
  if (e >= chars.size()) return false;  // beyond the end, or nothing follows
  for (size_t k = 0; k < p.size(); ++k) {
    if (chars[j + k] != p[k]) return false;
  }
  const std::string& c = chars[e];
  if (c == ":" || isLetterChar(c) || isNumberChar(c)) return false;
  if (!ask.needsObject) return c == " " || c == "," || inSet(c, kQuoteMarks);
  size_t k = e;
  while (k < chars.size() && (chars[k] == " " || chars[k] == ",")) ++k;
  if (k == chars.size()) return false;
  std::vector<std::string> word;
  while (k < chars.size() && !isWhitespaceChar(chars[k])) word.push_back(chars[k++]);
  if (word.empty()) return false;
  if (inSet(word.front(), kQuoteMarks) || word.front() == "#") return true;
  const std::initializer_list<std::string_view> strip = {".", ",", ";",      ":",  "!", "?",
                                                         ")", "]", "\u00BB", "\"", "'"};
  size_t a = 0, b = word.size();
  while (a < b && inSet(word[a], strip)) ++a;
  while (b > a && inSet(word[b - 1], strip)) --b;
  std::string trimmedWord;
  for (size_t i = a; i < b; ++i) trimmedWord += word[i];
  return trimmedWord == "with" || trimmedWord == "me" || trimmedWord == "мне";
}

}  // namespace

const std::vector<std::string_view>& busyPhrases() {
  static const std::vector<std::string_view> phrases = {"esc to interrupt", "esc to cancel",
                                                        "ctrl+c to interrupt"};
  return phrases;
}

std::optional<std::string> promptText(std::string_view text, std::string_view raw, bool gemini) {
  if (text.empty()) return std::nullopt;
  const std::string_view first = firstChar(text);
  if (first == "\u276F" || first == "\u203A") return trim(text.substr(first.size()));
  if (!gemini || first != ">") return std::nullopt;
  std::string_view rest = trimLeading(raw);
  if (rest.starts_with(kBoxSide)) rest = trimLeading(rest.substr(kBoxSide.size()));
  if (!rest.starts_with("> ")) return std::nullopt;
  return trim(text.substr(1));
}

std::vector<Line> split(std::string_view text) {
  std::vector<std::string_view> pieces;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && !(i > 0 && text[i - 1] == '\r')) {
      pieces.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  pieces.push_back(text.substr(start));

  std::vector<Line> lines;
  lines.reserve(pieces.size());
  bool gemini = false;
  int64_t offset = 0;
  for (size_t j = 0; j < pieces.size(); ++j) {
    Line line;
    line.index = static_cast<int64_t>(j);
    line.offset = offset;
    line.length = static_cast<int64_t>(pieces[j].size());
    offset += line.length + 1;
    line.text = trim(pieces[j]);
    if (line.text.starts_with(kBoxSide)) {
      line.text = trim(std::string_view(line.text).substr(kBoxSide.size()));
    }
    line.isBlank = line.text.empty();
    if (line.text.starts_with("\u2726")) gemini = true;
    const std::string_view first = firstChar(line.text);
    if (!first.empty() && inSet(first, kAnswerBullets)) {
      line.bullet = std::string(first);
      line.bulletText = trim(std::string_view(line.text).substr(first.size()));
    } else {
      line.bulletText = line.text;
    }
    lines.push_back(std::move(line));
  }
  for (size_t j = 0; j < pieces.size(); ++j) {
    lines[j].promptText = promptText(lines[j].text, pieces[j], gemini);
  }
  return lines;
}

bool isRuler(std::string_view text) {
  if (text.empty() || !inSet(firstChar(text), kRulerGlyphs)) return false;
  int64_t n = 0, r = 0;
  for (std::string_view c : platform::graphemes(text)) {
    if (isWhitespaceChar(c)) continue;
    ++n;
    if (inSet(c, kRulerGlyphs)) ++r;
  }
  return n >= 1 && 100 * r >= 60 * n;
}

bool isSpinner(std::string_view text) {
  if (text.empty()) return false;
  const std::string_view first = firstChar(text);
  if (inSet(first, kSpinnerGlyphs)) return true;
  if (first != "\u00B7" && first != "*") return false;
  const std::string rest = trim(text.substr(first.size()));
  if (rest.empty()) return false;
  const std::string_view word = std::string_view(rest).substr(0, rest.find(' '));
  return word.ends_with("\u2026");
}

bool isEmptyOrPlaceholder(const Line& line) {
  if (!line.promptText) return false;
  return line.promptText->empty() || startsWithAny(*line.promptText, kInputPlaceholders);
}

bool isMarkerFurniture(const Line& line) {
  if (line.text.empty()) return false;
  const std::string_view first = firstChar(line.text);
  return isRuler(line.text) || inSet(first, kBoxCorners) || inSet(first, kBlockElements) ||
         isSpinner(line.text) || inSet(first, kStatusGlyphs) || isEmptyOrPlaceholder(line);
}

bool isToolCallShape(std::string_view s) {
  const size_t paren = s.find('(');
  if (paren == std::string_view::npos || paren == 0) return false;
  const std::string_view head = s.substr(0, paren);
  std::vector<std::string_view> words;
  size_t start = 0;
  for (size_t i = 0; i <= head.size(); ++i) {
    if (i == head.size() || head[i] == ' ') {
      words.push_back(head.substr(start, i - start));
      start = i + 1;
    }
  }
  if (words.size() > 3) return false;
  for (std::string_view w : words) {
    Chars chars = platform::graphemes(w);
    if (chars.empty() || !isUpperChar(chars.front())) return false;
    for (std::string_view c : chars) {
      if (!isLetterChar(c) && !isNumberChar(c)) return false;
    }
  }
  return true;
}

bool isStepTitle(const Line& line) {
  const std::string_view first = firstChar(line.text);
  if (!first.empty() && inSet(first, kTodoGlyphs)) return true;
  if (line.text.starts_with("\u251C") || line.text.starts_with("\u2514\u2500")) return true;
  if (!line.bullet) return false;
  return isToolCallShape(line.bulletText) || startsWithAny(line.bulletText, kStepVerbs);
}

bool isSoftFurniture(const Line& line) {
  const std::string lower = platform::lowercased(line.text);
  auto contains = [&](std::string_view p) { return lower.find(p) != std::string::npos; };
  for (std::string_view p : busyPhrases()) {
    if (contains(p)) return true;
  }
  for (std::string_view p : kExpandPhrases) {
    if (contains(p)) return true;
  }
  for (std::string_view p : kStatusPhrases) {
    if (contains(p)) return true;
  }
  return isTimerLine(line.text);
}

bool isTimerLine(std::string_view text) {
  if (platform::graphemeCount(text) > 80) return false;
  std::string_view s = trimmedTail(text);
  if (s.ends_with(")")) s = trimmedTail(s.substr(0, s.size() - 1));
  std::optional<std::string_view> lead = leadingOfDuration(s);
  if (!lead) return false;
  if (lead->empty()) return true;
  if (lead->ends_with(" ")) {
    if (std::optional<std::string_view> lead2 = leadingOfDuration(trimmedTail(*lead))) {
      lead = lead2;
      if (lead->empty()) return true;
    }
  }
  Chars chars = platform::graphemes(*lead);
  return !isLetterChar(chars.back()) && !isNumberChar(chars.back());
}

bool isNumberedCode(std::string_view text) {
  const std::u32string scalars = platform::codePoints(text);
  size_t digits = 0;
  for (char32_t c : scalars) {
    if (platform::hasNumericType(c)) {
      if (++digits > 5) return false;
      continue;
    }
    if (digits == 0 || (c != U'\t' && c != U' ')) return false;
    return platform::graphemeCount(text) > digits + 3;
  }
  return false;
}

bool startsWithMenuNumber(std::string_view text) {
  Chars chars = platform::graphemes(text);
  size_t k = 0;
  while (k < chars.size() && isNumberChar(chars[k])) ++k;
  return k > 0 && k + 1 < chars.size() && chars[k] == "." && chars[k + 1] == " ";
}

bool endsInQuestionMark(std::string_view text) {
  Chars chars = platform::graphemes(text);
  size_t end = chars.size();
  while (end > 0 && (isWhitespaceChar(chars[end - 1]) ||
                     inSet(chars[end - 1], {"\u00BB", "\"", "\u201D", "'", ")", "]"}))) {
    --end;
  }
  return end > 0 && chars[end - 1] == "?";
}

bool isAsk(std::string_view text) {
  const std::string lower = platform::lowercased(text);
  std::vector<std::string> chars;
  for (std::string_view c : platform::graphemes(lower)) chars.emplace_back(c);
  for (size_t start : sentenceStarts(chars)) {
    size_t j = start;
    while (j < chars.size() && chars[j] == " ") ++j;
    for (const Ask& ask : kAsks) {
      if (matches(ask, chars, j)) return true;
    }
  }
  return false;
}

}  // namespace tavrel::store::SpeakerModel
