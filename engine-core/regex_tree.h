// The parsed form of a Python regular expression.
//
// The parser (regex_parser.h) builds it; the ICU translation (regex_translate.h) and the
// literal prefilter (prefilter.h) walk it. Nodes are values; children live in vectors.
// Invariants of a parsed tree: no non-capturing group node remains (their children are
// spliced in), capturing groups are numbered 1..groups in order of their "(", every
// backreference names a group closed before it, a `set` never holds exactly one literal
// item, repeat bounds are at most 4294967294, and a look-behind body has a fixed width.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tavrel::engine {

// Python's flag values.
namespace PyFlag {
inline constexpr int64_t templateFlag = 1, ignoreCase = 2, locale = 4, multiline = 8, dotAll = 16,
                         unicode = 32, verbose = 64, debug = 128, ascii = 256;
inline constexpr int64_t typeFlags = ascii | locale | unicode;
}  // namespace PyFlag

enum class PyCategory { digit, notDigit, space, notSpace, word, notWord };
enum class PyAt { beginning, beginningString, end, endString, boundary, nonBoundary };
enum class PyRepeatKind { greedy, lazy, possessive };

struct PySetItem {
  enum class Kind { literal, range, category };
  Kind kind = Kind::literal;
  uint32_t lo = 0, hi = 0;  // literal: lo; range: lo..hi
  PyCategory category = PyCategory::digit;
  bool operator==(const PySetItem& o) const {
    if (kind != o.kind) return false;
    switch (kind) {
      case Kind::literal:
        return lo == o.lo;
      case Kind::range:
        return lo == o.lo && hi == o.hi;
      case Kind::category:
        return category == o.category;
    }
    return false;
  }
};

struct PyNode {
  enum class Kind {
    literal,
    notLiteral,
    set,
    any,
    at,
    group,
    atomic,
    branch,
    repeatNode,
    groupRef,
    assertion
  };
  Kind kind = Kind::literal;
  uint32_t code = 0;                              // literal, notLiteral
  int64_t flags = 0;                              // literal, notLiteral, set, any, at, groupRef
  std::vector<PySetItem> items;                   // set
  bool negate = false;                            // set
  PyAt at = PyAt::beginning;                      // at
  std::optional<int64_t> number;                  // group (absent: non-capturing), groupRef
  std::vector<PyNode> children;                   // group, atomic, repeatNode body, assertion body
  std::vector<std::vector<PyNode>> alternatives;  // branch
  int64_t min = 0;                                // repeatNode
  std::optional<int64_t> max;                     // repeatNode; absent = unbounded
  PyRepeatKind repeatKind = PyRepeatKind::greedy;
  bool behind = false, negative = false;  // assertion
};

// The parser's result.
struct PyParsed {
  std::vector<PyNode> nodes;
  int64_t groups = 0;
  std::map<std::string, int64_t> groupIndex;
  int64_t flags = 0;
};

// Saturation bound of widths; also stands for "unbounded".
inline constexpr int64_t kPyWidthMax = (int64_t{1} << 61) - 1;

// The (min, max) number of code points a node sequence can match. Backreference n takes
// groupWidths[n] when present there, (0, 0) otherwise.
std::pair<int64_t, int64_t> pyWidth(
    const std::vector<PyNode>& nodes,
    const std::vector<std::optional<std::pair<int64_t, int64_t>>>& groupWidths);
// The same for one node.
std::pair<int64_t, int64_t> pyNodeWidth(
    const PyNode& node,
    const std::vector<std::optional<std::pair<int64_t, int64_t>>>& groupWidths);

}  // namespace tavrel::engine
