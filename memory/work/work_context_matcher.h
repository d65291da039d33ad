// Window-to-task matching: whether a captured window belongs to an open task of the work
// list, and why.
//
// One window (title, URL, document path, text) is compared with targets (a task's title, the
// person it is owed to, its project) by four rules, strongest first:
//   counterpart  every name part of the counterpart is a token of the window      (0.9)
//   identifier   an identifier of the title (a file name, path, ticket key) is on
//                screen, compared without case                                    (0.85)
//   words        two or more distinctive title words are tokens of the window      (0.65-0.8)
//   project      one distinctive word is shared and the project is named          (0.5)
// The first rule that fires gives the match, with a kind (what sort of window it is), a
// sentence for the person and the terms that made it.
//
// The window's text is cut to its first 4,000 characters (grapheme clusters) before any
// search; its tokens are computed once per window and shared by all targets. Case is folded
// without regard to the process locale. Pure and thread-safe.
//
//   auto found = WorkContextMatcher::matches(window, targets);  // at most one per target
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/enum_texts.h"

namespace tavrel::memory::WorkContextMatcher {

// What sort of window matched. The matcher yields only page, message, file, document and
// terminal; call and person are kinds of context rows made elsewhere.
enum class Kind { page, message, file, document, call, person, terminal };
TAVREL_ENUM_TEXTS(Kind, "page", "message", "file", "document", "call", "person", "terminal");

// Which rule made a match.
enum class Rule { counterpart, identifier, words, project };
TAVREL_ENUM_TEXTS(Rule, "counterpart", "identifier", "words", "project");

// One captured window.
struct Window {
  int64_t snapshotID = 0;
  std::string appBundleID;
  std::optional<std::string> title;
  std::optional<std::string> url;
  std::optional<std::string> documentPath;
  std::string text;
  bool isMessaging = false;
  bool isTerminal = false;
  bool operator==(const Window&) const = default;
};

// One open task to look for.
struct Target {
  int64_t workItemID = 0;
  std::string title;
  // The person the task is owed to or comes from.
  std::optional<std::string> counterpart;
  std::optional<std::string> project;
  bool operator==(const Target&) const = default;
};

// One window matched to one task.
struct Match {
  int64_t workItemID = 0;
  int64_t snapshotID = 0;
  Kind kind = Kind::page;
  Rule rule = Rule::words;
  // One sentence for the person.
  std::string why;
  double confidence = 0;
  // The names, identifier or words that matched.
  std::vector<std::string> terms;
  bool operator==(const Match&) const = default;
};

// Title words too common to tell tasks apart (59), and words every task title may hold (46).
const std::unordered_set<std::string>& stopWords();
const std::unordered_set<std::string>& taskVocabulary();

// Every target the window matches, at most one match per target, in target order.
std::vector<Match> matches(const Window& window, const std::vector<Target>& targets);

// The match of one target, given the window's kind, searchable text and token set.
std::optional<Match> match(const Window& window, Kind kind, std::string_view haystack,
                           const std::unordered_set<std::string>& tokens, const Target& target);

// The text the rules search: title, URL and document path (each when present) and the first
// 4,000 characters of the text (when not empty), joined with " \n ".
std::string searchable(const Window& window);

// The text's lower-cased tokens, split at every character that is not a letter, a number,
// ".", "/", "-" or "_"; order and duplicates kept.
std::vector<std::string> tokens(std::string_view text);

// The text's lower-cased name parts: split at every character that is not a letter or a
// number, pieces of at least two characters, in order.
std::vector<std::string> names(std::string_view text);

// The tokens of the text, in order, that look like identifiers: at least four characters and
// a file name or domain ("notes.txt"), a path piece ("docs/guide") or a ticket key
// ("proj-42").
std::vector<std::string> identifiers(std::string_view text);

}  // namespace tavrel::memory::WorkContextMatcher
