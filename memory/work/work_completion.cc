// Completion reading in English and Russian window text.
#include "memory/work/work_completion.h"

#include <algorithm>
#include <set>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "memory/work/work_text.h"
#include "platform/text.h"

namespace tavrel::memory::WorkCompletion {

namespace {

using WorkText::Characters;

constexpr size_t kSentenceReach = 160;
constexpr size_t kTermReach = 200;
constexpr size_t kQuotedWords = 5;
constexpr std::string_view kRightSingleQuote = "\u2019";

std::unordered_set<std::string> completionSet(std::initializer_list<const char*> words) {
  std::unordered_set<std::string> out;
  for (const char* w : words) out.insert(platform::nfc(w));
  return out;
}

// `text` with every right single quotation mark read as an apostrophe.
std::string withApostrophes(std::string text) {
  size_t at = 0;
  while ((at = text.find(kRightSingleQuote, at)) != std::string::npos) {
    text.replace(at, kRightSingleQuote.size(), "'");
    ++at;
  }
  return text;
}

// Occurrences of `phrase` in the characters [from, to) of `text` at word boundaries of that
// stretch; with `firstOnly`, stops at the first.
std::vector<Range> phraseRanges(const Characters& text, size_t from, size_t to,
                                const Characters& phrase, bool firstOnly) {
  std::vector<Range> out;
  size_t m = phrase.size();
  if (m == 0 || to < from || to - from < m) return out;
  size_t i = from;
  while (i + m <= to) {
    bool equal = true;
    for (size_t k = 0; k < m; ++k) {
      if (text[i + k] != phrase[k]) {
        equal = false;
        break;
      }
    }
    if (!equal) {
      ++i;
      continue;
    }
    bool before = i > from && WorkText::isLetterOrNumber(text[i - 1]);
    bool after = i + m < to && WorkText::isLetterOrNumber(text[i + m]);
    if (!before && !after) {
      out.push_back({i, i + m});
      if (firstOnly) return out;
    }
    i += m;
  }
  return out;
}

size_t startOfSentence(size_t i, const Characters& text) {
  i = std::min(i, text.size());
  size_t lower = i > kSentenceReach ? i - kSentenceReach : 0;
  for (size_t p = i; p > lower; --p) {
    const std::string& c = text[p - 1];
    if (c == "\n" || c == "!" || c == "?") return p;
    if (c == "." && p != text.size() && WorkText::isWhitespace(text[p])) return p;
  }
  return lower;
}

size_t endOfSentence(size_t i, const Characters& text) {
  i = std::min(i, text.size());
  size_t upper = std::min(text.size(), i + kSentenceReach);
  for (size_t p = i; p < upper; ++p) {
    const std::string& c = text[p];
    if (c == "\n" || c == "!" || c == "?") return p;
    if (c == "." && (p + 1 == text.size() || WorkText::isWhitespace(text[p + 1]))) return p;
  }
  return upper;
}

bool notYetIn(Range range, const Characters& text) {
  size_t s = startOfSentence(range.lower, text);
  std::vector<std::string> w = words(text.slice(s, range.lower));
  size_t first = w.size() > 4 ? w.size() - 4 : 0;
  const auto& cues = notYetCues();
  for (size_t k = first; k < w.size(); ++k) {
    if (cues.count(w[k])) return true;
    if (w[k].size() >= 3 && w[k].compare(w[k].size() - 3, 3, "n't") == 0) return true;
  }
  return false;
}

bool otherPartyIn(Range range, const Characters& text) {
  size_t e = endOfSentence(range.upper, text);
  std::vector<std::string> w = words(text.slice(range.upper, std::max(e, range.upper)));
  if (w.empty()) return false;
  if (otherPartyCues().count(w[0])) return true;
  return w[0] == "you" || (w.size() > 1 && w[1] == "you");
}

std::optional<std::string> termIn(Range range, const std::vector<std::string>& terms,
                                  const Characters& text) {
  size_t from = range.lower > kTermReach ? range.lower - kTermReach : 0;
  size_t to = std::min(text.size(), range.upper + kTermReach);
  for (const std::string& t : terms) {
    if (!phraseRanges(text, from, to, WorkText::characters(t), true).empty()) return t;
  }
  return std::nullopt;
}

// The letters, blanks and apostrophes of `s`, trimmed of blanks and tabs.
std::string labelForm(const std::string& s) {
  std::string kept;
  for (const std::string& c : WorkText::characters(s).chars) {
    if (WorkText::isLetter(c) || c == " " || c == "'") kept += c;
  }
  return platform::trimmed(kept, platform::TrimSet::whitespaces);
}

bool labelIn(Range range, std::string_view marker, const Characters& text) {
  size_t start = std::min(range.lower, text.size());
  while (start > 0 && text[start - 1] != "\n") --start;
  size_t end = std::min(range.upper, text.size());
  while (end < text.size() && text[end] != "\n") ++end;
  return labelForm(text.slice(start, end)) == labelForm(std::string(marker));
}

std::optional<std::pair<std::string, std::string>> confirmationIn(
    const std::unordered_set<std::string>& markers, const Characters& text,
    const std::vector<std::string>& terms) {
  std::vector<std::pair<size_t, std::string>> ordered;
  for (const std::string& marker : markers) {
    ordered.emplace_back(platform::graphemeCount(marker), marker);
  }
  std::sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first > b.first;
    return a.second < b.second;
  });
  for (const auto& [length, marker] : ordered) {
    Characters phrase = WorkText::characters(marker);
    bool mayBeLabel = marker.find(' ') == std::string::npos;
    for (Range range : phraseRanges(text, 0, text.size(), phrase, false)) {
      if (mayBeLabel && labelIn(range, marker, text)) continue;
      if (notYetIn(range, text)) continue;
      if (otherPartyIn(range, text)) continue;
      if (auto t = termIn(range, terms, text)) return std::make_pair(marker, *t);
    }
  }
  return std::nullopt;
}

// `s` with its first code point upper-cased (the markers are Latin and Cyrillic words, whose
// first letters map one to one).
std::string capitalised(const std::string& s) {
  if (s.empty()) return s;
  size_t offset = 0;
  char32_t first = platform::nextCodePoint(s, offset);
  UChar32 upper = u_toupper(static_cast<UChar32>(first));
  char buffer[U8_MAX_LENGTH];
  int32_t length = 0;
  UBool error = false;
  U8_APPEND(buffer, length, U8_MAX_LENGTH, upper, error);
  if (error) return s;
  return std::string(buffer, static_cast<size_t>(length)) + s.substr(offset);
}

}  // namespace

const std::vector<Family>& families() {
  static const std::vector<Family> table = {
      {"send",
       completionSet({"send", "email", "mail", "forward", "reply", "message", "text", "dm",
                      "отправить", "отправь", "написать", "напиши", "ответить", "ответь",
                      "переслать", "перешли", "выслать", "вышли"}),
       completionSet({"sent", "delivered", "message sent", "replied", "forwarded", "отправлено",
                      "отправлен", "отправлена", "сообщение отправлено", "письмо отправлено",
                      "доставлено", "переслано", "отвечено"})},
      {"upload",
       completionSet({"upload", "attach", "загрузить", "загрузи", "прикрепить", "прикрепи",
                      "приложить", "приложи"}),
       completionSet({"uploaded", "upload complete", "attached", "загружено", "загрузка завершена",
                      "прикреплено", "приложено"})},
      {"submit",
       completionSet({"submit", "file", "apply", "register", "fill", "заполнить", "заполни",
                      "подать", "подай", "зарегистрировать", "зарегистрируй", "записаться", "сдать",
                      "сдай"}),
       completionSet({"submitted",
                      "submission received",
                      "application received",
                      "registered",
                      "filed",
                      "response has been recorded",
                      "your response has been recorded",
                      "registration complete",
                      "registration successful",
                      "registration confirmed",
                      "successfully registered",
                      "thanks for registering",
                      "thank you for registering",
                      "you're registered",
                      "you are registered",
                      "form submitted",
                      "application submitted",
                      "successfully submitted",
                      "подано",
                      "заявка принята",
                      "заявка отправлена",
                      "форма отправлена",
                      "ответ записан",
                      "зарегистрировано",
                      "регистрация завершена",
                      "сдано"})},
      {"publish",
       completionSet({"publish", "post", "share", "tweet", "опубликовать", "опубликуй", "выложить",
                      "выложи", "запостить"}),
       completionSet({"published", "posted", "shared", "is live", "now live", "опубликовано",
                      "выложено", "размещено"})},
      {"ship",
       completionSet({"merge", "ship", "deploy", "release", "land", "влить", "влей", "смержить",
                      "задеплоить", "зарелизить", "выпустить"}),
       completionSet({"merged", "deployed", "released", "shipped",
                      "pull request successfully merged", "влито", "смержено", "задеплоено",
                      "развёрнуто", "развернуто", "выпущено"})},
      {"book",
       completionSet({"book", "reserve", "schedule", "забронировать", "забронируй",
                      "зарезервировать", "записать", "запиши", "назначить", "назначь"}),
       completionSet({"booked", "reservation confirmed", "booking confirmed", "scheduled",
                      "confirmed", "забронировано", "бронирование подтверждено",
                      "запись подтверждена", "зарезервировано", "назначено", "подтверждено"})},
      {"pay",
       completionSet({"pay", "invoice", "transfer", "оплатить", "оплати", "заплатить", "заплати",
                      "перевести", "переведи", "счёт", "счет"}),
       completionSet({"paid", "payment successful", "payment received", "transfer complete",
                      "оплачено", "оплачен", "оплачена", "платёж выполнен", "платеж выполнен",
                      "платёж принят", "платеж принят", "оплата прошла", "перевод выполнен"})},
      {"sign",
       completionSet({"sign", "approve", "подписать", "подпиши", "согласовать", "согласуй",
                      "утвердить", "утверди"}),
       completionSet({"signed", "approved", "completed signing", "подписано", "подписан",
                      "подписана", "согласовано", "утверждено"})},
  };
  return table;
}

const std::unordered_set<std::string>& generic() {
  static const auto words =
      completionSet({"done", "completed", "complete", "finished", "resolved", "closed", "готово",
                     "выполнено", "завершено", "закрыто", "сделано"});
  return words;
}

const std::unordered_set<std::string>& notYetCues() {
  static const auto words = completionSet(
      {"not",        "never",     "must",          "should",  "need",   "needs",    "be",
       "will",       "would",     "can",           "cannot",  "can't",  "won't",    "didn't",
       "hasn't",     "haven't",   "isn't",         "wasn't",  "aren't", "don't",    "doesn't",
       "if",         "once",      "until",         "unless",  "before", "after",    "when",
       "yet",        "pending",   "awaiting",      "please",  "failed", "unable",   "draft",
       "unsent",     "не",        "нет",           "ещё",     "еще",    "нужно",    "надо",
       "необходимо", "требуется", "следует",       "должен",  "должна", "должно",   "должны",
       "будет",      "буду",      "будут",         "если",    "пока",   "когда",    "перед",
       "после",      "прежде",    "чтобы",         "удалось", "ошибка", "черновик", "ожидает",
       "ожидается",  "никогда",   "неотправленное"});
  return words;
}

const std::unordered_set<std::string>& otherPartyCues() {
  static const auto words =
      completionSet({"you", "from", "by", "вам", "вас", "тебе", "тобой", "вами", "от"});
  return words;
}

std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> out;
  Characters chars = WorkText::characters(withApostrophes(platform::lowercased(text)));
  std::string piece;
  bool hasLetter = false;
  auto flush = [&] {
    if (!piece.empty() && hasLetter) out.push_back(piece);
    piece.clear();
    hasLetter = false;
  };
  for (const std::string& c : chars.chars) {
    bool letter = WorkText::isLetter(c);
    if (letter || WorkText::isNumber(c) || c == "'") {
      piece += c;
      hasLetter = hasLetter || letter;
    } else {
      flush();
    }
  }
  flush();
  return out;
}

size_t sentenceStart(size_t before, std::string_view text) {
  return startOfSentence(before, WorkText::characters(text));
}

size_t sentenceEnd(size_t after, std::string_view text) {
  return endOfSentence(after, WorkText::characters(text));
}

std::vector<Range> occurrences(std::string_view phrase, std::string_view text) {
  Characters chars = WorkText::characters(text);
  return phraseRanges(chars, 0, chars.size(), WorkText::characters(phrase), false);
}

bool contains(std::string_view text, std::string_view phrase) {
  Characters chars = WorkText::characters(text);
  return !phraseRanges(chars, 0, chars.size(), WorkText::characters(phrase), true).empty();
}

bool contains(const Characters& text, const Characters& phrase) {
  return !phraseRanges(text, 0, text.size(), phrase, true).empty();
}

std::optional<std::string> term(Range range, const std::vector<std::string>& terms,
                                std::string_view text) {
  return termIn(range, terms, WorkText::characters(text));
}

bool isNotYet(Range range, std::string_view text) {
  return notYetIn(range, WorkText::characters(text));
}

bool isOtherParty(Range range, std::string_view text) {
  return otherPartyIn(range, WorkText::characters(text));
}

bool isLabel(Range range, std::string_view marker, std::string_view text) {
  return labelIn(range, marker, WorkText::characters(text));
}

bool quotes(std::string_view title, std::string_view text) {
  std::vector<std::string> t = words(title);
  if (t.size() < 3) return false;
  if (t.size() > kQuotedWords) t.resize(kQuotedWords);
  std::vector<std::string> w = words(text);
  return std::search(w.begin(), w.end(), t.begin(), t.end()) != w.end();
}

std::vector<std::string> objectTerms(const WorkContextMatcher::Match& match) {
  static const std::unordered_set<std::string> notObjects = [] {
    std::unordered_set<std::string> all = generic();
    for (const Family& f : families()) {
      all.insert(f.actionWords.begin(), f.actionWords.end());
      all.insert(f.doneMarkers.begin(), f.doneMarkers.end());
    }
    return all;
  }();
  std::vector<std::string> out;
  for (const std::string& t : match.terms) {
    std::string lower = platform::nfc(platform::lowercased(t));
    if (lower.empty() || notObjects.count(lower)) continue;
    out.push_back(std::move(lower));
  }
  return out;
}

std::optional<std::pair<std::string, std::string>> confirmation(
    const std::unordered_set<std::string>& markers, std::string_view text,
    const std::vector<std::string>& terms) {
  return confirmationIn(markers, WorkText::characters(text), terms);
}

std::optional<Proposal> propose(std::string_view taskTitle, int64_t workItemID, int64_t snapshotID,
                                std::string_view windowText,
                                const std::optional<WorkContextMatcher::Match>& object) {
  using WorkContextMatcher::Rule;
  if (!object) return std::nullopt;
  std::vector<std::string> terms = objectTerms(*object);
  if (terms.empty()) return std::nullopt;
  switch (object->rule) {
    case Rule::counterpart:
    case Rule::identifier:
      break;
    case Rule::words:
      if (std::set<std::string>(terms.begin(), terms.end()).size() < 2) return std::nullopt;
      break;
    case Rule::project:
      return std::nullopt;
  }
  std::string text = withApostrophes(platform::lowercased(windowText));
  auto titleTokenList = WorkContextMatcher::tokens(taskTitle);
  std::unordered_set<std::string> titleTokens(titleTokenList.begin(), titleTokenList.end());
  if (quotes(taskTitle, text)) return std::nullopt;
  Characters chars = WorkText::characters(text);
  for (const Family& family : families()) {
    bool belongs = std::any_of(titleTokens.begin(), titleTokens.end(),
                               [&](const std::string& t) { return family.actionWords.count(t); });
    if (!belongs) continue;
    if (auto found = confirmationIn(family.doneMarkers, chars, terms)) {
      Proposal p;
      p.workItemID = workItemID;
      p.snapshotID = snapshotID;
      p.confidence = object->rule == Rule::words ? 0.68 : 0.85;
      p.rule = WorkCompletion::Rule::verb;
      p.why = "\"" + capitalised(found->first) + "\" is on screen, next to \"" + found->second +
              "\". " + object->why;
      return p;
    }
  }
  return std::nullopt;
}

}  // namespace tavrel::memory::WorkCompletion
