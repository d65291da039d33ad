// Completion reading: whether captured window text says that a task's action happened.
//
// A task belongs to an action family by the words of its title ("Send the invoice" to send,
// "Pay rent" to pay); each family has done markers that a window shows once the action
// happened ("sent", "payment received", "отправлено"). A marker counts when it stands in a
// sentence that neither negates, postpones nor conditions it ("not sent", "will be sent"),
// that does not point to someone else ("sent to you", "paid by"), is not a bare label (a
// mail folder called "Sent"), and when a term of the window's match to the task stands
// within 200 characters of it. The result is a `Proposal`, stored by the context writer as
// screen evidence for the done rule to weigh.
//
// Positions and ranges count characters (grapheme clusters); a range is half-open. Phrase
// search is case-sensitive, has no locale, treats canonically equivalent text as equal, and
// counts only occurrences standing at word boundaries (no letter or number on either side).
// English and Russian wording. All word tables are built once; everything is thread-safe.
//
//   WorkCompletion::contains("re-sent today", "sent")  // true: "-" is a boundary
//   WorkCompletion::contains("resent", "sent")         // false
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "memory/work/work_context_matcher.h"
#include "memory/work/work_text.h"
#include "platform/enum_texts.h"

namespace tavrel::memory::WorkCompletion {

// How a proposal was read: a done marker of an action family, or a generic done word.
enum class Rule { verb, generic };
TAVREL_ENUM_TEXTS(Rule, "verb", "generic");

// This window shows that this task is done.
struct Proposal {
  int64_t workItemID = 0;
  int64_t snapshotID = 0;
  // 0.85 for a match by counterpart or identifier, 0.68 for one by words.
  double confidence = 0;
  Rule rule = Rule::verb;
  // One or two sentences for the person.
  std::string why;
  bool operator==(const Proposal&) const = default;
};

// A half-open range of character positions.
struct Range {
  size_t lower = 0;
  size_t upper = 0;
  bool operator==(const Range&) const = default;
};

// An action family: the title words that put a task in it, and what a window says once the
// action happened.
struct Family {
  std::string name;
  std::unordered_set<std::string> actionWords;
  std::unordered_set<std::string> doneMarkers;
};

// The eight families in the order they are tried: send, upload, submit, publish, ship, book,
// pay, sign.
const std::vector<Family>& families();
// Generic done words ("done", "готово", ...).
const std::unordered_set<std::string>& generic();
// Words that make a marker a negation, a plan or a condition.
const std::unordered_set<std::string>& notYetCues();
// Words that show the action was done to or by someone else.
const std::unordered_set<std::string>& otherPartyCues();

// The proposal that `windowText` shows the task done, from the window's match to the task
// (nothing without one): the match's object terms must be near a confirmed done marker of a
// family the title belongs to, and the window must not merely quote the title. A match by the
// project rule never proposes; one by words needs two distinct object terms.
std::optional<Proposal> propose(std::string_view taskTitle, int64_t workItemID, int64_t snapshotID,
                                std::string_view windowText,
                                const std::optional<WorkContextMatcher::Match>& object);

// The first marker (longest first, then in string order) that stands at word boundaries in
// an admissible sentence with one of `terms` near it, with that term.
std::optional<std::pair<std::string, std::string>> confirmation(
    const std::unordered_set<std::string>& markers, std::string_view text,
    const std::vector<std::string>& terms);

// The match's terms, lower-cased, without empty ones and without the words that cannot name
// an object (generic done words, action words and done markers); order and duplicates kept.
std::vector<std::string> objectTerms(const WorkContextMatcher::Match& match);

// Whether the words of `text` hold the first five (at most) words of a title of three or
// more words in a row.
bool quotes(std::string_view title, std::string_view text);

// Every occurrence of `phrase` in `text` at word boundaries, in text order.
std::vector<Range> occurrences(std::string_view phrase, std::string_view text);

// Whether `phrase` occurs in `text` at word boundaries. An empty phrase is never found.
bool contains(std::string_view text, std::string_view phrase);
// The same over texts already split into characters, for callers that test one text against
// many phrases.
bool contains(const WorkText::Characters& text, const WorkText::Characters& phrase);

// The first of `terms` found (as by `contains`) within 200 characters before and after
// `range`.
std::optional<std::string> term(Range range, const std::vector<std::string>& terms,
                                std::string_view text);

// Whether one of the last four words before `range`, within its sentence, is a not-yet cue
// or ends with "n't".
bool isNotYet(Range range, std::string_view text);

// Whether the first word after `range`, within its sentence, is an other-party cue, or "you"
// is among the first two.
bool isOtherParty(Range range, std::string_view text);

// Where the sentence around position `i` starts (at most 160 characters back) and ends (at
// most 160 characters on). A line feed, "!" and "?" end a sentence; "." does when whitespace
// or the end of the text follows it.
size_t sentenceStart(size_t before, std::string_view text);
size_t sentenceEnd(size_t after, std::string_view text);

// The lower-cased words of the text (runs of letters, numbers and apostrophes holding a
// letter; a right single quotation mark reads as an apostrophe), in order.
std::vector<std::string> words(std::string_view text);

// Whether the line of the occurrence holds nothing but the marker (letters, blanks and
// apostrophes compared): a folder or button name, not a confirmation.
bool isLabel(Range range, std::string_view marker, std::string_view text);

}  // namespace tavrel::memory::WorkCompletion
