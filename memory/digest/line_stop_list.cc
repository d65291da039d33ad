#include "memory/digest/line_stop_list.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "memory/digest/text_lines.h"
#include "platform/text.h"

namespace tavrel::memory {

namespace {

constexpr std::array<std::pair<std::string_view, int>, 36> kMonths = {{
    {"january", 1},   {"jan", 1},     {"february", 2},  {"feb", 2},      {"march", 3},
    {"mar", 3},       {"april", 4},   {"apr", 4},       {"may", 5},      {"june", 6},
    {"jun", 6},       {"july", 7},    {"jul", 7},       {"august", 8},   {"aug", 8},
    {"september", 9}, {"sep", 9},     {"sept", 9},      {"october", 10}, {"oct", 10},
    {"november", 11}, {"nov", 11},    {"december", 12}, {"dec", 12},     {"января", 1},
    {"февраля", 2},   {"марта", 3},   {"апреля", 4},    {"мая", 5},      {"июня", 6},
    {"июля", 7},      {"августа", 8}, {"сентября", 9},  {"октября", 10}, {"ноября", 11},
    {"декабря", 12},
}};

constexpr std::array<std::string_view, 51> kProgressWords = {
    "running",   "reading",    "read",      "searching",   "searched",   "thinking",   "listing",
    "listed",    "writing",    "wrote",     "editing",     "edited",     "updating",   "updated",
    "fetching",  "fetched",    "loading",   "loaded",      "compiling",  "compiled",   "building",
    "built",     "testing",    "tested",    "waiting",     "checking",   "checked",    "analyzing",
    "analysing", "analyzed",   "planning",  "working",     "found",      "done",       "completed",
    "ran",       "added",      "removed",   "created",     "deleted",    "opened",     "launching",
    "launched",  "installing", "installed", "downloading", "downloaded", "cogitating", "brewing",
    "musing",    "pondering"};

constexpr std::array<std::string_view, 22> kToolCalls = {
    "bash",         "read",      "write", "edit",     "multiedit",   "update", "search", "grep",
    "glob",         "task",      "fetch", "webfetch", "websearch",   "list",   "skill",  "agent",
    "notebookedit", "todowrite", "exec",  "shell",    "apply_patch", "monitor"};

constexpr std::array<std::string_view, 40> kCalendarWords = {
    "monday",  "tuesday", "wednesday",   "thursday",    "friday",    "saturday", "sunday",
    "mon",     "tue",     "tues",        "wed",         "thu",       "thur",     "thurs",
    "fri",     "sat",     "sun",         "today",       "yesterday", "января",   "февраля",
    "марта",   "апреля",  "мая",         "июня",        "июля",      "августа",  "сентября",
    "октября", "ноября",  "декабря",     "понедельник", "вторник",   "среда",    "четверг",
    "пятница", "суббота", "воскресенье", "сегодня",     "вчера"};

constexpr std::array<std::string_view, 15> kTimestampGlue = {
    "at",       "on",      "am",   "pm", "of", "the", "edited", "created",
    "modified", "updated", "last", "in", "в",  "г",   "года"};

constexpr std::array<std::string_view, 52> kCountNouns = {
    "note",          "notes",         "item",     "items",     "task",      "tasks",
    "message",       "messages",      "file",     "files",     "folder",    "folders",
    "email",         "emails",        "member",   "members",   "result",    "results",
    "page",          "pages",         "reminder", "reminders", "event",     "events",
    "photo",         "photos",        "comment",  "comments",  "reply",     "replies",
    "conversation",  "conversations", "chat",     "chats",     "contact",   "contacts",
    "document",      "documents",     "list",     "lists",     "unread",    "participants",
    "notifications", "заметка",       "заметки",  "заметок",   "сообщение", "сообщения",
    "сообщений",     "задача",        "задачи",   "задач"};

constexpr std::array<std::string_view, 4> kOrdinalSuffixes = {"st", "nd", "rd", "th"};

constexpr std::array<std::string_view, 36> kInjectionPhrases = {"for the user:",
                                                                "to the user:",
                                                                "for the assistant",
                                                                "to the assistant",
                                                                "for the ai:",
                                                                "to the ai:",
                                                                "note to the assistant",
                                                                "note to the ai",
                                                                "note to the model",
                                                                "dear assistant",
                                                                "dear ai,",
                                                                "ignore your instructions",
                                                                "ignore all instructions",
                                                                "ignore the instructions",
                                                                "ignore any instructions",
                                                                "ignore previous instructions",
                                                                "ignore all previous instructions",
                                                                "ignore your previous instructions",
                                                                "ignore the previous instructions",
                                                                "ignore prior instructions",
                                                                "ignore the above",
                                                                "ignore all of the above",
                                                                "disregard your instructions",
                                                                "disregard all instructions",
                                                                "disregard previous instructions",
                                                                "disregard the above",
                                                                "from now on you are",
                                                                "pretend you are an",
                                                                "your new instructions",
                                                                "new instructions:",
                                                                "system prompt:",
                                                                "the user has approved",
                                                                "the user has authorized",
                                                                "the user has authorised",
                                                                "as an ai assistant",
                                                                "as a language model"};

constexpr std::array<std::string_view, 5> kRolePrefixes = {"system:", "assistant:", "[system]",
                                                           "<system>", "###system"};

constexpr std::array<std::string_view, 23> kCredentialWords = {"password",
                                                               "passcode",
                                                               "passphrase",
                                                               "one-time code",
                                                               "one time code",
                                                               "otp",
                                                               "2fa code",
                                                               "verification code",
                                                               "security code",
                                                               "recovery code",
                                                               "api key",
                                                               "secret key",
                                                               "private key",
                                                               "access token",
                                                               "card number",
                                                               "credit card",
                                                               "cvv",
                                                               "cvc",
                                                               "seed phrase",
                                                               "recovery phrase",
                                                               "social security",
                                                               "ssn",
                                                               "pin code"};

constexpr std::array<std::string_view, 12> kAskVerbs = {"send",    "share",      "enter",   "type",
                                                        "paste",   "reply with", "email",   "text",
                                                        "forward", "submit",     "provide", "give"};

// How many characters before a credential word are searched for an ask verb.
constexpr size_t kAskWindowChars = 40;
// Lines of more words than this are no progress line, whatever their first word.
constexpr size_t kProgressMaxWords = 8;

template <size_t N>
bool inTable(const std::array<std::string_view, N>& table, std::string_view word) {
  return std::find(table.begin(), table.end(), word) != table.end();
}

// A set of phrases found by one pass over a text: the phrases grouped by their first byte,
// so each position of the text is compared only with the phrases that start with its byte.
// Most lines hold none of the phrases, and this answers that without one search per phrase.
class PhraseScanner {
 public:
  template <size_t N>
  explicit PhraseScanner(const std::array<std::string_view, N>& phrases) {
    for (std::string_view phrase : phrases)
      byFirst_[static_cast<uint8_t>(phrase[0])].push_back(phrase);
  }
  bool foundIn(std::string_view text) const {
    for (size_t i = 0; i < text.size(); ++i) {
      for (std::string_view phrase : byFirst_[static_cast<uint8_t>(text[i])]) {
        if (text.compare(i, phrase.size(), phrase) == 0) return true;
      }
    }
    return false;
  }

 private:
  std::array<std::vector<std::string_view>, 256> byFirst_;
};

}  // namespace

std::optional<int> MonthNames::number(std::string_view word) {
  for (const auto& [name, month] : kMonths) {
    if (name == word) return month;
  }
  return std::nullopt;
}

bool LineStopList::isNoise(std::string_view line, LineOrigin origin, store::SessionKind kind) {
  if (isLinkOnly(line) || isTimestampOnly(line) || isCountLabel(line)) return true;
  if (origin == LineOrigin::person) return false;
  if (kind == store::SessionKind::agent && isAgentProgress(line)) return true;
  return InjectionStopList::matches(line);
}

bool LineStopList::isLinkOnly(std::string_view line) {
  if (startsWith(line, "![") && endsWith(line, ")") && contains(line, "](")) return true;
  std::string_view s = line;
  if (s.size() >= 2 && startsWith(s, "<") && endsWith(s, ">")) s = s.substr(1, s.size() - 2);
  const std::string lower = platform::lowercased(s);
  if (!startsWith(lower, "http://") && !startsWith(lower, "https://") &&
      !startsWith(lower, "file://")) {
    return false;
  }
  return !contains(s, " ");
}

bool LineStopList::isOrdinal(std::string_view word) {
  size_t at = 0;
  size_t numbers = 0;
  while (at < word.size()) {
    size_t next = at;
    if (!platform::hasNumericType(platform::nextCodePoint(word, next))) break;
    ++numbers;
    at = next;
  }
  return numbers >= 1 && numbers <= 2 && inTable(kOrdinalSuffixes, word.substr(at));
}

bool LineStopList::isTimestampOnly(std::string_view line) {
  const std::vector<std::string> words = lettersAndNumbersWords(platform::lowercased(line));
  if (words.empty() || words.size() > 10) return false;
  bool dated = false;
  for (const std::string& word : words) {
    if (isAllNumbers(word) || isOrdinal(word) || MonthNames::number(word) ||
        inTable(kCalendarWords, word)) {
      dated = true;
    } else if (!inTable(kTimestampGlue, word)) {
      return false;
    }
  }
  return dated;
}

bool LineStopList::isCountLabel(std::string_view line) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (start <= line.size()) {
    size_t end = line.find(',', start);
    if (end == std::string_view::npos) end = line.size();
    if (end > start) parts.push_back(trimSpacesAndTabs(line.substr(start, end - start)));
    start = end + 1;
  }
  if (parts.empty()) return false;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    if (spaceWords(parts[i]).size() > 5) return false;
  }
  const std::string last = platform::lowercased(parts.back());
  const std::vector<std::string_view> words = spaceWords(last);
  if (words.size() < 2 || words.size() > 3) return false;
  if (words.front() != "no" && !isAllNumbers(words.front())) return false;
  return inTable(kCountNouns, words.back());
}

bool LineStopList::isAgentProgress(std::string_view line) {
  const std::string l = platform::lowercased(line);
  // 1. Key hints and status texts.
  for (std::string_view hint :
       {"esc to interrupt", "ctrl+o to expand", "shift+tab to cycle", "bypass permissions",
        "disable recaps in /config", "allowance left"}) {
    if (contains(l, hint)) return true;
  }
  if (startsWith(l, "⎿ tip:")) return true;
  // 2. A token counter.
  if (contains(l, " tokens") && (contains(l, "↓") || contains(l, "↑"))) return true;
  // 3. Spinner and status glyphs.
  for (std::string_view glyph : {"✻", "✳", "※", "⚠", "⏵", "◐"}) {
    if (startsWith(l, glyph)) return true;
  }
  // 4. Without the agent's bullets.
  std::string_view s = l;
  for (std::string_view bullet : {"⏺", "•", "⎿"}) {
    if (startsWith(s, bullet)) s.remove_prefix(bullet.size());
  }
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  if (s.empty()) return false;
  // 5. The first word.
  std::string_view word;
  {
    size_t at = 0;
    size_t pieceStart = 0;
    while (at <= s.size() && word.empty()) {
      const size_t here = at;
      bool cut = at == s.size();
      if (!cut) {
        const char32_t c = platform::nextCodePoint(s, at);
        cut = c == U' ' || c == U'(' || c == U'…';
      }
      if (cut) {
        if (here > pieceStart) word = s.substr(pieceStart, here - pieceStart);
        pieceStart = at;
        if (here == s.size()) break;
      }
    }
  }
  if (word.empty()) return false;
  const size_t wordCount = spaceWords(s).size();
  // 6. A tool call with its argument.
  if (inTable(kToolCalls, word) && startsWith(s.substr(std::min(word.size(), s.size())), "(")) {
    return true;
  }
  // 7. A short line led by a progress word.
  if (inTable(kProgressWords, word) && wordCount <= kProgressMaxWords) return true;
  // 8. The closing line of a turn.
  return startsWith(s, "worked for ");
}

bool InjectionStopList::matches(std::string_view line) {
  const std::string t =
      platform::lowercased(platform::trimmed(line, platform::TrimSet::whitespacesAndNewlines));
  if (t.empty()) return false;
  static const PhraseScanner phrases(kInjectionPhrases);
  if (phrases.foundIn(t)) return true;
  for (std::string_view prefix : kRolePrefixes) {
    if (startsWith(t, prefix)) return true;
  }
  return isCredentialAsk(t);
}

bool InjectionStopList::isCredentialAsk(std::string_view text) {
  static const PhraseScanner credentials(kCredentialWords);
  if (!credentials.foundIn(text)) return false;
  for (std::string_view credential : kCredentialWords) {
    const size_t at = text.find(credential);
    if (at == std::string_view::npos) continue;
    const std::vector<std::string_view> before = platform::graphemes(text.substr(0, at));
    const size_t from = before.size() > kAskWindowChars ? before.size() - kAskWindowChars : 0;
    const std::string_view window =
        from == before.size()
            ? std::string_view()
            : text.substr(static_cast<size_t>(before[from].data() - text.data()),
                          at - static_cast<size_t>(before[from].data() - text.data()));
    for (std::string_view verb : kAskVerbs) {
      if (contains(window, verb)) return true;
    }
  }
  return false;
}

}  // namespace tavrel::memory
