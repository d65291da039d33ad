// Python's own matching algorithm, for the patterns ICU's loops cannot run as Python does.
//
// Python ends a loop after an optional iteration that matched empty text: a greedy or lazy
// repeat does not try another iteration where the previous optional one started, and a
// possessive repeat stops after an iteration that matched empty. ICU applies such a rule
// only to its unbounded greedy loops. Its counted loops ("{0,61}", "{1,3}") iterate again
// after an empty iteration, so a repeated group that can match empty text inside another
// repeat backtracks through every way of spreading empty iterations over the loops (a
// ten-character subject then takes minutes where Python takes a millisecond), and its lazy
// unbounded loops over such a group never end.
//
// Patterns holding such a repeat run here instead: a backtracking matcher that follows
// CPython's sre engine step by step. The pattern tree is compiled into sre's opcode layout
// (after the same rewriting of alternations that Python's parser does), and the matcher
// keeps sre's context stack, repeat contexts and rules for saving and restoring group
// marks, so that matches, groups and the amount of backtracking are Python's. Classes are
// the translation's code-point sets (regex_translate.h), read on the subject the ICU
// programs would see (lowered when the translation lowers it).
//
// The context stack lives on the heap: a match that needs more than the process-wide
// backtracking limit (PyRegexEngine::stackLimit) fails with PyRegexError::engine.
//
// Immutable after construction; any number of threads may run one program at once (each
// run has its own machine).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "engine-core/regex_input.h"
#include "engine-core/regex_translate.h"
#include "engine-core/regex_tree.h"

namespace tavrel::engine {

class PyClassTable;

class PyBacktrackProgram {
 public:
  // Whether a parsed pattern needs this matcher: it holds a repeat whose body can match
  // empty text and whose loop ICU would run otherwise than Python (anything but "*", "?",
  // "{0,1}" and an exact count, greedy or possessive; anything but "??" and an exact count,
  // lazy).
  static bool needed(const std::vector<PyNode>& nodes);

  PyBacktrackProgram(const PyParsed& parsed, bool isText, PyRegexLowering lowering);
  ~PyBacktrackProgram();
  PyBacktrackProgram(const PyBacktrackProgram&) = delete;
  PyBacktrackProgram& operator=(const PyBacktrackProgram&) = delete;

  enum class Mode {
    search,     // the first match at or after `from`
    match,      // a match starting at `from`
    fullmatch,  // a match from `from` to the end of the text
    nonEmpty,   // a match starting at `from` that is not empty
  };
  // One run; the offsets of the match (code points, 2 per group, -1 for a group that did
  // not take part), or nothing.
  std::optional<std::vector<int64_t>> run(Mode mode, const PyText& text, int64_t from) const;
  // Every match from `from` with Python's rules for empty matches; `limit` <= 0: all.
  std::vector<std::vector<int64_t>> scan(const PyText& text, int64_t from, int64_t limit) const;

 private:
  std::vector<int64_t> code_;
  std::unique_ptr<PyClassTable> classes_;
  int64_t groups_ = 0;
  bool anchoredAtStart_ = false;  // the pattern begins with "^" (no MULTILINE) or \A
};

}  // namespace tavrel::engine
