// What a person typed into a field, from two successive captures of its text: the pure text
// rules behind typed text, edit regions and the sends that rest on them.
//
// The change between the old and the new text is first narrowed to the part between their
// common prefix and suffix (textDiff). A short change grows to whole words (widen). A long
// change on both sides is compared word by word (tokens, then a difflib SequenceMatcher over
// the words); the words the new text replaced or inserted are the typed ranges, unless the
// two sides share too little (a ratio below 0.3: "replaced"). A change that leaves nothing
// but blanks is "deleted".
//
//   TypedImpl::typedRanges(PyStr("I like cats"), PyStr("I like dogs"));  // {{7, 11}}, none
//   TypedImpl::editRegion(PyStr("cat"), PyStr("cats"));                    // "cats"
//
// Every position and length counts code points; white space is Python's str.isspace and a
// word character is what Python's \w matches. The two compiled expressions are built once
// per process; everything else is stateless and may run on any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "engine-core/py_regex.h"
#include "engine-core/py_str.h"

namespace tavrel::ingest::TypedImpl {

// A half-open range of code points.
using Range = std::pair<int64_t, int64_t>;

// One line of a text that an edited range touches.
struct TouchedLine {
  engine::PyStr line;  // the line stripped
  int64_t lo = 0;      // the touched range within the unstripped line (half-open)
  int64_t hi = 0;
  engine::PyStr raw;  // the line unstripped
  friend bool operator==(const TouchedLine&, const TouchedLine&) = default;
};

// The typed ranges of a change in the new text, or none with the reason why ("deleted",
// "replaced").
struct TypedRanges {
  std::vector<Range> ranges;
  std::optional<std::string> reason;
  friend bool operator==(const TypedRanges&, const TypedRanges&) = default;
};

// Labels of search fields: "search|find|filter|query|поиск|найти|искать", IGNORECASE.
const engine::PyRegex& searchLabel();
// Blank runs around a line feed: "[ \t]*\n\s*"; every use replaces each match by one "\n".
const engine::PyRegex& blanks();

// (start, end in a, end in b): the common prefix length, and the ends before the common
// suffix, which never overlaps the prefix.
std::tuple<int64_t, int64_t, int64_t> textDiff(const engine::PyStr& a, const engine::PyStr& b);

// The range grown to whole words at both ends.
Range widen(const engine::PyStr& text, int64_t lo, int64_t hi);

// The maximal runs of non-white-space characters, in order.
std::vector<Range> tokens(const engine::PyStr& text);

// The ranges of the new text that were typed (none counts as the empty text).
TypedRanges typedRanges(const std::optional<engine::PyStr>& oldText,
                        const std::optional<engine::PyStr>& newText);

// The lines of the text (split at "\n", empty lines kept) that the range touches with
// something other than blanks.
std::vector<TouchedLine> touchedLines(const engine::PyStr& text, int64_t lo, int64_t hi);

// The typed ranges cut from the new text, stripped, joined with " … ", stripped, and blank
// runs around line feeds made one "\n". No length cap, no first-seen check.
engine::PyStr editRegion(const std::optional<engine::PyStr>& oldText, const engine::PyStr& newText);

// Joins pieces with " … ", strips the result and makes blank runs around line feeds one
// "\n" (the shared tail of editRegion and typed text).
engine::PyStr joinPieces(const std::vector<engine::PyStr>& pieces);

}  // namespace tavrel::ingest::TypedImpl
