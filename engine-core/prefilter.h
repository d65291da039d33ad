// The literal prefilter: text every match of a pattern must contain, and how far a match
// reaches around it.
//
// Built once per compiled str pattern from its tree (construction in prefilter.cc):
//   - factors, short sequences of code-point classes such that every match contains an
//     occurrence of at least one, each with what may stand in the match before it;
//   - the reach of the whole pattern to the right of a match start, and its left reach
//     (how far before the start anchors and look-behinds inspect);
//   - two exact forms the prefilter answers alone: run patterns ("\d+", "[a-z]{3,}") and
//     exact literals ("abc", "a|b");
//   - per factor a check block that rules a whole input out from its text summary.
// At search time (prefilter_scan.cc) it answers whether a match is possible at all, lists
// factor occurrences, and runs searches so that the ICU engine sees as little text as
// possible: none when the summary rules a match out, windows around rare occurrences, the
// whole text otherwise. It only skips work: every result equals the ICU search program's
// result on the whole input.
//
// Immutable after construction; any number of threads may use one prefilter at once.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "engine-core/regex_input.h"
#include "engine-core/regex_program.h"
#include "engine-core/regex_translate.h"
#include "engine-core/regex_tree.h"

namespace tavrel::engine {

// What a part of a pattern consumes or inspects, measured from where it starts.
struct PyReach {
  enum class Kind { fixed, run, seq, alt, look, times };
  Kind kind = Kind::fixed;
  int64_t count = 0;              // fixed: most code points consumed; times: most repetitions
  int classID = 0;                // run: the class whose members it consumes
  std::vector<PyReach> elements;  // seq, alt; look and times hold one

  static PyReach fixed(int64_t n) { return {Kind::fixed, n, 0, {}}; }
  static PyReach run(int id) { return {Kind::run, 0, id, {}}; }
  static PyReach seq(std::vector<PyReach> e) { return {Kind::seq, 0, 0, std::move(e)}; }
  static PyReach alt(std::vector<PyReach> e) { return {Kind::alt, 0, 0, std::move(e)}; }
  static PyReach look(PyReach e) { return {Kind::look, 0, 0, {std::move(e)}}; }
  static PyReach times(int64_t n, PyReach e) { return {Kind::times, n, 0, {std::move(e)}}; }
  bool operator==(const PyReach&) const = default;
};

// The classes of a prefilter by id, in the flat forms the scanner reads per code point.
class PyClassTable {
 public:
  explicit PyClassTable(std::vector<PyCodePointSet> sets);

  size_t count() const { return sets_.size(); }
  const PyCodePointSet& set(int id) const { return sets_[static_cast<size_t>(id)]; }
  // Every member, ascending, for classes of at most 4 members; nullptr otherwise.
  const std::vector<uint32_t>* points(int id) const {
    const auto& p = points_[static_cast<size_t>(id)];
    return p ? &*p : nullptr;
  }
  bool high(int id) const { return high_[static_cast<size_t>(id)] != 0; }

  bool contains(int id, char32_t c) const {
    if (c <= 0x7FF) {
      return (words_[static_cast<size_t>(id) * 32 + (c >> 6)] >> (c & 63)) & 1;
    }
    return high_[static_cast<size_t>(id)] != 0 && sets_[static_cast<size_t>(id)].contains(c);
  }

 private:
  std::vector<PyCodePointSet> sets_;
  std::vector<uint64_t> words_;  // 32 per class: membership of U+0000..U+07FF
  std::vector<std::optional<std::vector<uint32_t>>> points_;
  std::vector<uint8_t> high_;  // a member above U+07FF exists
};

struct PyPrefilterFactor {
  std::vector<int> classes;     // class id per position; at least one
  std::vector<PyReach> prefix;  // what may stand in a match before the factor, node by node
  int64_t prefixMin = 0;        // the least width of that
  size_t key = 0;               // the position the occurrence search looks for first
  bool homogeneous = false;     // 5+ positions of one class with more than 4 members
  std::vector<uint64_t> check;  // the check block read against a text summary
};

// A closed range of positions at which a match may start.
struct PyInterval {
  int64_t lower = 0, upper = 0;
  bool operator==(const PyInterval&) const = default;
};

class PyRegexPrefilter {
 public:
  // The prefilter of a parsed pattern and its translation, or nullptr when none is useful
  // (bytes patterns, lowered or approximate translations, patterns that can match empty
  // text, and patterns whose best factors are too common).
  static std::unique_ptr<PyRegexPrefilter> build(const PyParsed& parsed,
                                                 const PyRegexCompiled& compiled, bool isText);

  // --- what was built
  const PyClassTable& table() const { return *table_; }
  const std::vector<PyPrefilterFactor>& factors() const { return factors_; }
  size_t factorCount() const { return factors_.size(); }
  const PyReach& reach() const { return reach_; }
  int64_t leftReach() const { return leftReach_; }  // 1 + the pattern's left reach
  bool exact() const { return exact_; }
  int64_t runLength() const { return runLength_; }
  double score() const { return score_; }
  bool cheap() const { return cheap_; }

  // --- search time
  // False only when factor i occurs nowhere in a text with this summary.
  bool possible(size_t i, const PyTextSummary& summary) const;
  bool anyPossible(const PyTextSummary& summary) const;
  // False only when no match can start at `pos`.
  bool mayStart(int64_t pos, const PyRegexInput& input) const;
  // The matches from `from` (clamped by the caller to the input): at most `limit` (0: all),
  // or only the first when `first` is on. Equal to the search program's scan of the whole
  // input.
  std::vector<PyOffsets> scan(const PyRegexProgram& program, const PyRegexInput& input,
                              int64_t from, int64_t limit, bool first) const;
  // The full match of a run pattern from `pos`, without the engine.
  std::optional<PyOffsets> fullmatchRun(const PyRegexInput& input, int64_t pos) const;
  // Every factor occurrence, in start order (ties in factor order); none beyond `cap`.
  std::optional<PyRegexOccurrences> occurrenceList(const PyRegexInput& input, size_t cap) const;
  // Where matches may start, from `from`, merged; none when there are too many to be
  // worth it. With `first` on only each factor's first interval is looked for.
  std::optional<std::vector<PyInterval>> intervals(const PyRegexInput& input, int64_t from,
                                                   bool first) const;
  // The code points [start, end) the engine must see for matches starting in lower..upper.
  std::pair<int64_t, int64_t> window(const std::u32string& s, int64_t lower, int64_t upper) const;

  std::vector<PyOffsets> scanRuns(const std::u32string& s, int64_t from, int64_t limit) const;
  std::vector<PyOffsets> scanExact(const PyRegexInput& input, int64_t from, int64_t limit) const;

  PyRegexPrefilter(const PyRegexPrefilter&) = delete;
  PyRegexPrefilter& operator=(const PyRegexPrefilter&) = delete;
  PyRegexPrefilter() = default;

 private:
  std::unique_ptr<PyClassTable> table_;
  std::vector<PyPrefilterFactor> factors_;
  PyReach reach_;
  int64_t leftReach_ = 1;
  bool exact_ = false;
  int64_t runLength_ = 0;
  double score_ = 0;
  bool cheap_ = false;
  std::vector<uint64_t> checkWords_;  // the check blocks, concatenated in factor order
  std::vector<size_t> checkStarts_;   // factorCount + 1 entries
};

}  // namespace tavrel::engine
