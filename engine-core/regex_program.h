// The compiled ICU programs of one pattern, and the scan with Python's empty-match rules.
//
// Three programs come from a translation: the search program (the body), the full-match
// program (body then \z) and, for patterns that can match empty text, the non-empty probe
// (body, then a test that fails at the probe's own start). Every run uses a region from the
// start position to the end of the text with transparent bounds (look-arounds see text
// before the region) and anchoring bounds off (anchors match only at the real text ends).
// Every ICU status is checked: a failure while matching raises PyRegexError::engine.
//
// A pattern whose repeats ICU cannot run as Python does (regex_backtrack.h) gets no ICU
// programs: its runs and scans go to the sre-compatible backtracking matcher instead.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include <unicode/regex.h>

#include "engine-core/core_errors.h"
#include "engine-core/regex_input.h"
#include "engine-core/regex_translate.h"

namespace tavrel::engine {

using PyOffsets = std::vector<int64_t>;

class PyBacktrackProgram;

class PyRegexProgram {
 public:
  enum class Which { search, full, nonEmpty };

  // Compiles the texts; throws PyRegexError::unsupported when ICU refuses one. With a
  // backtracking program, that program runs every match and nothing is compiled.
  explicit PyRegexProgram(const PyRegexCompiled& compiled,
                          std::unique_ptr<const PyBacktrackProgram> backtracking = nullptr);
  ~PyRegexProgram();

  const PyRegexCompiled& compiled() const { return compiled_; }
  bool backtracking() const { return backtracking_ != nullptr; }

  // One run from code point `from`: the first match at or after it (unanchored, `which`
  // is then search) or one starting exactly there (anchored).
  std::optional<PyOffsets> run(Which which, const PyText& text, int64_t from, bool anchored) const;
  // All matches from `from` with Python 3.7+'s rules; `limit` <= 0 means no limit.
  std::vector<PyOffsets> scan(const PyText& text, int64_t from, int64_t limit) const;

 private:
  PyRegexCompiled compiled_;
  std::unique_ptr<const PyBacktrackProgram> backtracking_;
  std::unique_ptr<icu::RegexPattern> regex_;
  std::unique_ptr<icu::RegexPattern> full_;
  std::unique_ptr<icu::RegexPattern> nonEmpty_;
};

namespace PyRegexEngine {
// The matchers' backtracking stack limit (kPyRegexStackLimit unless a test set another).
int32_t stackLimit();
void setStackLimit(int32_t bytes);
}  // namespace PyRegexEngine

}  // namespace tavrel::engine
