// Window-to-task matching by counterpart, identifier, shared words and project.
#include "memory/work/work_context_matcher.h"

#include <algorithm>
#include <set>

#include "memory/work/work_text.h"
#include "platform/text.h"

namespace tavrel::memory::WorkContextMatcher {

namespace {

// Characters of the window text searched, counted as grapheme clusters.
constexpr size_t kWindowTextChars = 4'000;
constexpr std::string_view kFieldSeparator = " \n ";

bool isTokenCharacter(const std::string& c) {
  return WorkText::isLetterOrNumber(c) || c == "." || c == "/" || c == "-" || c == "_";
}

// The pieces of `text` lower-cased and split where `keep` says no, each with its length in
// characters.
template <typename Keep>
std::vector<std::pair<std::string, size_t>> lowerPieces(std::string_view text, Keep keep) {
  std::vector<std::pair<std::string, size_t>> out;
  WorkText::Characters chars = WorkText::characters(platform::lowercased(text));
  std::string piece;
  size_t length = 0;
  for (const std::string& c : chars.chars) {
    if (keep(c)) {
      piece += c;
      ++length;
    } else if (length > 0) {
      out.emplace_back(std::move(piece), length);
      piece.clear();
      length = 0;
    }
  }
  if (length > 0) out.emplace_back(std::move(piece), length);
  return out;
}

// Whether a token names a file or a domain: it holds "." but does not end with one, its
// non-empty parts at "." number two or more, and the last has one to five letters.
bool looksLikeFileOrDomain(const std::string& token) {
  if (token.find('.') == std::string::npos || token.back() == '.') return false;
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= token.size()) {
    size_t dot = token.find('.', start);
    if (dot == std::string::npos) dot = token.size();
    if (dot > start) parts.push_back(token.substr(start, dot - start));
    start = dot + 1;
  }
  if (parts.size() < 2) return false;
  WorkText::Characters last = WorkText::characters(parts.back());
  if (last.size() == 0 || last.size() > 5) return false;
  return std::all_of(last.chars.begin(), last.chars.end(),
                     [](const std::string& c) { return WorkText::isLetter(c); });
}

bool looksLikeTicketKey(const std::string& token) {
  if (token.find('-') == std::string::npos) return false;
  bool number = false, letter = false;
  for (const std::string& c : WorkText::characters(token).chars) {
    number = number || WorkText::isNumber(c);
    letter = letter || WorkText::isLetter(c);
  }
  return number && letter;
}

bool isIdentifier(const std::string& token, size_t length) {
  return length >= 4 && (looksLikeFileOrDomain(token) || token.find('/') != std::string::npos ||
                         looksLikeTicketKey(token));
}

std::unordered_set<std::string> makeSet(std::initializer_list<const char*> words) {
  std::unordered_set<std::string> out;
  for (const char* w : words) out.insert(w);
  return out;
}

// The search state of one window shared by all targets: the text, its simple case fold
// (made on first need) and its token set.
struct Haystack {
  std::string_view text;
  const std::unordered_set<std::string>& tokens;
  std::string folded;
  bool isFolded = false;

  bool containsIgnoringCase(std::string_view part) {
    if (!isFolded) {
      folded = platform::simpleCaseFolded(text);
      isFolded = true;
    }
    if (part.empty()) return true;
    return folded.find(platform::simpleCaseFolded(part)) != std::string::npos;
  }
};

std::optional<Match> matchIn(Haystack& hay, Kind kind, int64_t snapshotID, const Target& target) {
  Match m;
  m.workItemID = target.workItemID;
  m.snapshotID = snapshotID;
  m.kind = kind;

  // 1. Counterpart: every name part of the person is a token of the window.
  if (target.counterpart) {
    std::string name =
        platform::trimmed(*target.counterpart, platform::TrimSet::whitespacesAndNewlines);
    std::vector<std::string> parts = names(name);
    if (platform::graphemeCount(name) >= 2 && !parts.empty() &&
        std::all_of(parts.begin(), parts.end(),
                    [&](const std::string& p) { return hay.tokens.count(p) > 0; })) {
      m.rule = Rule::counterpart;
      m.why = name + " is here, and this is owed to them.";
      m.confidence = 0.9;
      m.terms = std::move(parts);
      return m;
    }
  }

  // The title's tokens serve both the identifier and the words rule.
  auto titleTokens = lowerPieces(target.title, isTokenCharacter);

  // 2. Identifier: one of the title's identifiers is on screen.
  for (const auto& [identifier, length] : titleTokens) {
    if (isIdentifier(identifier, length) && hay.containsIgnoringCase(identifier)) {
      m.rule = Rule::identifier;
      m.why = identifier + " is on screen, and the task names it.";
      m.confidence = 0.85;
      m.terms = {identifier};
      return m;
    }
  }

  // 3. Words: distinctive title words that are tokens of the window.
  const auto& stop = stopWords();
  const auto& vocabulary = taskVocabulary();
  std::set<std::string> shared;
  for (const auto& [word, length] : titleTokens) {
    if (length > 3 && !stop.count(word) && !vocabulary.count(word) && hay.tokens.count(word)) {
      shared.insert(word);
    }
  }
  std::vector<std::string> sorted(shared.begin(), shared.end());
  if (sorted.size() >= 2) {
    std::vector<std::string> firstThree(sorted.begin(),
                                        sorted.begin() + std::min<size_t>(3, sorted.size()));
    m.rule = Rule::words;
    m.why = "Shares " + platform::join(firstThree, ", ") + " with the task.";
    m.confidence = std::min(0.45 + 0.1 * static_cast<double>(sorted.size()), 0.8);
    m.terms = std::move(sorted);
    return m;
  }

  // 4. Project: one shared word, and the project is named on screen.
  if (sorted.size() == 1 && target.project) {
    std::string p = platform::nfc(platform::lowercased(*target.project));
    if (!p.empty() && (hay.tokens.count(p) || hay.containsIgnoringCase(p))) {
      m.rule = Rule::project;
      m.why = "In " + p + ", and shares " + sorted[0] + ".";
      m.confidence = 0.5;
      m.terms = {sorted[0]};
      return m;
    }
  }
  return std::nullopt;
}

Kind kindOf(const Window& window) {
  if (window.isTerminal) return Kind::terminal;
  if (window.isMessaging) return Kind::message;
  if (window.documentPath) return Kind::file;
  if (window.url) return Kind::page;
  return Kind::document;
}

}  // namespace

const std::unordered_set<std::string>& stopWords() {
  static const auto words = makeSet(
      {"about", "after", "again", "also",    "before", "being", "between", "both",  "does",
       "doing", "down",  "each",  "from",    "have",   "here",  "into",    "just",  "like",
       "more",  "most",  "much",  "must",    "only",   "other", "over",    "same",  "should",
       "some",  "such",  "than",  "that",    "their",  "them",  "then",    "there", "these",
       "they",  "this",  "those", "through", "under",  "until", "very",    "were",  "what",
       "when",  "where", "which", "while",   "will",   "with",  "would",   "your",  "http",
       "https", "www",   "com",   "org",     "net"});
  return words;
}

const std::unordered_set<std::string>& taskVocabulary() {
  static const auto words = makeSet(
      {"send",   "sends",   "sending",  "reply",   "replies",  "answer", "finish",  "finished",
       "start",  "started", "make",     "makes",   "write",    "writes", "writing", "read",
       "check",  "checks",  "review",   "update",  "updates",  "fix",    "fixes",   "call",
       "calls",  "email",   "emails",   "message", "messages", "ask",    "asks",    "todo",
       "task",   "tasks",   "note",     "notes",   "plan",     "plans",  "need",    "needs",
       "please", "today",   "tomorrow", "week",    "deadline", "morning"});
  return words;
}

std::string searchable(const Window& window) {
  std::vector<std::string_view> fields;
  if (window.title) fields.push_back(*window.title);
  if (window.url) fields.push_back(*window.url);
  if (window.documentPath) fields.push_back(*window.documentPath);
  if (!window.text.empty())
    fields.push_back(platform::graphemePrefix(window.text, kWindowTextChars));
  return platform::join(fields, kFieldSeparator);
}

std::vector<std::string> tokens(std::string_view text) {
  std::vector<std::string> out;
  for (auto& [piece, length] : lowerPieces(text, isTokenCharacter)) out.push_back(std::move(piece));
  return out;
}

std::vector<std::string> names(std::string_view text) {
  std::vector<std::string> out;
  for (auto& [piece, length] :
       lowerPieces(text, [](const std::string& c) { return WorkText::isLetterOrNumber(c); })) {
    if (length >= 2) out.push_back(std::move(piece));
  }
  return out;
}

std::vector<std::string> identifiers(std::string_view text) {
  std::vector<std::string> out;
  for (auto& [token, length] : lowerPieces(text, isTokenCharacter)) {
    if (isIdentifier(token, length)) out.push_back(std::move(token));
  }
  return out;
}

std::optional<Match> match(const Window& window, Kind kind, std::string_view haystack,
                           const std::unordered_set<std::string>& tokens, const Target& target) {
  Haystack hay{haystack, tokens, {}, false};
  return matchIn(hay, kind, window.snapshotID, target);
}

std::vector<Match> matches(const Window& window, const std::vector<Target>& targets) {
  std::vector<Match> out;
  std::string haystack = searchable(window);
  if (haystack.empty()) return out;
  std::vector<std::string> list = tokens(haystack);
  std::unordered_set<std::string> tokenSet(list.begin(), list.end());
  Kind kind = kindOf(window);
  Haystack hay{haystack, tokenSet, {}, false};
  for (const Target& target : targets) {
    if (auto m = matchIn(hay, kind, window.snapshotID, target)) out.push_back(std::move(*m));
  }
  return out;
}

}  // namespace tavrel::memory::WorkContextMatcher
