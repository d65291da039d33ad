// Unicode character data with CPython 3.12's answers on Unicode 15.0.0.
//
// The engine must classify and case-map characters exactly as Python 3.12 does with the
// Unicode 15.0.0 database, whatever Unicode version the host's libraries carry. The tables
// here are generated at build time from the UCD 15.0.0 files (engine-core/gen/), compiled
// into the program as constant arrays, and turned into lookup structures the first time
// each one is needed. Nothing here asks ICU or the C library about character properties.
//
// Pieces:
//   - `PyRangeTable`: a set of code points as sorted, disjoint, inclusive ranges.
//   - `PyCaseMap`: code point -> one to three code points (full case mappings).
//   - `PyCategoryTable`: the General_Category of every code point, as runs.
//   - `PyTableText`: the item splitter of the compact text form of those tables, which
//     other modules use for their own constant tables.
//   - `PyUnicodeData`: the process-wide tables, each built once on first use.
//   - `PyUnicode`: the predicates and mappings the rest of the engine calls.
//   - `PyUTF8`: UTF-8 decoding with Python's "replace" error handler.
//
// Every table is read-only once built; any thread may look up at any time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrel::engine {

// One Unicode code point. Engine text is a sequence of these (see py_str.h).
using CodePoint = char32_t;
// A code-point array: the storage of a Python string.
using Scalars = std::u32string;

// The item splitter shared by the table loaders: splits `text` at ",", removes all
// whitespace (line breaks included) from each piece and drops empty pieces.
namespace PyTableText {
std::vector<std::string> items(std::string_view text);
}  // namespace PyTableText

// A set of code points held as sorted, disjoint, inclusive ranges.
//
//   PyRangeTable t("9-d,1c-20,85,a0");
//   t.contains(0x85);  // true
class PyRangeTable {
 public:
  PyRangeTable() = default;
  // Loads a range text: comma-separated items "X" or "X-Y" in lowercase or uppercase
  // hexadecimal, ascending. A malformed item is a programming error (throws
  // std::invalid_argument).
  explicit PyRangeTable(std::string_view text);
  // Takes `count` ranges from two parallel arrays of starts and inclusive ends.
  PyRangeTable(const uint32_t* starts, const uint32_t* ends, size_t count);

  // Whether `c` lies in one of the ranges (bisection).
  bool contains(uint32_t c) const;
  // The ranges as closed (start, end) pairs, ascending.
  std::vector<std::pair<uint32_t, uint32_t>> ranges() const;
  size_t rangeCount() const { return starts_.size(); }
  // The number of code points in the set.
  uint64_t size() const;

 private:
  std::vector<uint32_t> starts_;
  std::vector<uint32_t> ends_;
};

// A map from a code point to its full case mapping of one to three code points. Only code
// points whose mapping differs from themselves are stored (the titlecase map also holds the
// ASCII letters); an absent code point maps to itself.
//
// A mapping is packed into 64 bits: up to three 21-bit code points, the first in the lowest
// bits; unused slots are zero (U+0000 never occurs in a mapping).
class PyCaseMap {
 public:
  PyCaseMap() = default;
  // Loads a case-map text: items X=Y, X=Y1.Y2, X=Y1.Y2.Y3, or A-B:S:+D / A-B:S:-D (every
  // S-th code point from A to B maps to itself plus or minus hexadecimal D). A later item
  // for the same key replaces the earlier one. Malformed text throws std::invalid_argument.
  explicit PyCaseMap(std::string_view text);
  // Takes `count` entries from parallel arrays of keys and packed mappings.
  PyCaseMap(const uint32_t* keys, const uint64_t* values, size_t count);

  // Appends the mapping of `c` (or `c` itself when unmapped) to `out`.
  void append(CodePoint c, Scalars& out) const {
    uint64_t v;
    if (!lookup(c, &v)) {
      out.push_back(c);
      return;
    }
    do {
      out.push_back(static_cast<CodePoint>(v & 0x1FFFFF));
      v >>= 21;
    } while (v != 0);
  }
  // Whether `c` has an entry; stores its packed mapping in `*packed` when it has.
  bool lookup(CodePoint c, uint64_t* packed) const {
    uint32_t block = static_cast<uint32_t>(c) >> kBlockBits;
    if (block >= index_.size()) return false;
    uint16_t b = index_[block];
    if (b == 0) return false;
    int32_t slot = slots_[(static_cast<size_t>(b - 1) << kBlockBits) | (c & kBlockMask)];
    if (slot < 0) return false;
    *packed = values_[static_cast<size_t>(slot)];
    return true;
  }
  // The mapping of `c` as code points.
  Scalars mapping(CodePoint c) const {
    Scalars out;
    append(c, out);
    return out;
  }
  // Every key, ascending.
  const std::vector<uint32_t>& keys() const { return keys_; }
  size_t size() const { return keys_.size(); }

 private:
  static constexpr uint32_t kBlockBits = 7;
  static constexpr uint32_t kBlockMask = (1u << kBlockBits) - 1;
  void build(std::vector<std::pair<uint32_t, uint64_t>> entries);

  // Two-stage lookup: index_[c >> 7] is 0 for a block without entries, else 1 + the block's
  // number in slots_; slots_ holds, per code point of a used block, the index into values_
  // or -1.
  std::vector<uint16_t> index_;
  std::vector<int32_t> slots_;
  std::vector<uint64_t> values_;
  std::vector<uint32_t> keys_;
};

// The General_Category of every code point, as runs: run k starts at starts[k] and reaches
// to the next start (the last to U+10FFFF).
class PyCategoryTable {
 public:
  PyCategoryTable() = default;
  // `names` are the category names the indices select; `runs` is a text of items "X:N"
  // (hexadecimal run start, decimal name index up to 255).
  PyCategoryTable(std::vector<std::string> names, std::string_view runs);
  PyCategoryTable(std::vector<std::string> names, const uint32_t* starts, const uint8_t* index,
                  size_t count);

  // The two-letter category name of `c`.
  std::string_view category(uint32_t c) const;
  size_t runCount() const { return starts_.size(); }

 private:
  std::vector<std::string> names_;
  std::vector<uint32_t> starts_;
  std::vector<uint8_t> index_;
};

// The process-wide Unicode 15.0.0 tables, each built on first use behind its own one-time
// guard and read-only afterwards.
namespace PyUnicodeData {
const PyRangeTable& alpha();                // General_Category L* (str.isalpha)
const PyRangeTable& decimal();              // Nd (str.isdecimal)
const PyRangeTable& digit();                // Numeric_Type Decimal or Digit (str.isdigit)
const PyRangeTable& numeric();              // Numeric_Type Decimal, Digit or Numeric
const PyRangeTable& alnum();                // union of the four above (str.isalnum)
const PyRangeTable& lower();                // Lowercase property
const PyRangeTable& upper();                // Uppercase property
const PyRangeTable& title();                // General_Category Lt
const PyRangeTable& space();                // Python white space (29 code points)
const PyRangeTable& cased();                // Cased property
const PyRangeTable& caseIgnorable();        // Case_Ignorable property
const PyRangeTable& linebreak();            // str.splitlines boundaries (10 code points)
const PyRangeTable& word();                 // alnum plus "_" (re's \w for text patterns)
const PyRangeTable& nfkcNetlocDelimiter();  // NFKC form contains / ? # @ or :
const PyCategoryTable& category();
const PyCaseMap& lowerMap();
const PyCaseMap& upperMap();
const PyCaseMap& titleMap();
const PyCaseMap& foldMap();
// The 30 General_Category names in index order (Cc, Cf, Cn, ... Zs).
const std::vector<std::string>& categoryNames();
}  // namespace PyUnicodeData

// Character questions answered as Python 3.12.4 on Unicode 15.0.0.
namespace PyUnicode {
inline constexpr std::string_view pythonVersion = "3.12.4";
inline constexpr std::string_view unicodeVersion = "15.0.0";

// Python's str.isspace of one ASCII character (c below U+0080): U+0009 to U+000D and U+001C
// to U+0020.
inline bool isASCIIPythonWhitespace(CodePoint c) {
  return (c >= 9 && c <= 13) || (c >= 28 && c <= 32);
}
// Python's str.isspace of one character; ASCII answered without a table.
inline bool isPythonWhitespace(CodePoint c) {
  if (c < 0x80) return isASCIIPythonWhitespace(c);
  return PyUnicodeData::space().contains(c);
}
// Python re's \w for text patterns; ASCII answered without a table.
inline bool isPythonWordChar(CodePoint c) {
  if (c < 0x80) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
  }
  return PyUnicodeData::word().contains(c);
}
// Python's str.isdecimal of one character; ASCII answered without a table.
inline bool isPythonDecimal(CodePoint c) {
  if (c < 0x80) return c >= '0' && c <= '9';
  return PyUnicodeData::decimal().contains(c);
}
inline bool isAlpha(CodePoint c) { return PyUnicodeData::alpha().contains(c); }
inline bool isDigit(CodePoint c) { return PyUnicodeData::digit().contains(c); }
inline bool isNumeric(CodePoint c) { return PyUnicodeData::numeric().contains(c); }
inline bool isAlnum(CodePoint c) { return PyUnicodeData::alnum().contains(c); }
inline bool isLower(CodePoint c) { return PyUnicodeData::lower().contains(c); }
inline bool isUpper(CodePoint c) { return PyUnicodeData::upper().contains(c); }
inline bool isTitlecase(CodePoint c) { return PyUnicodeData::title().contains(c); }
inline bool isCased(CodePoint c) { return PyUnicodeData::cased().contains(c); }
inline bool isCaseIgnorable(CodePoint c) { return PyUnicodeData::caseIgnorable().contains(c); }
inline bool isLinebreak(CodePoint c) { return PyUnicodeData::linebreak().contains(c); }

// The two-letter General_Category name ("Lu", "Cn", ...).
std::string_view category(CodePoint c);
// The value 0-9 of a decimal digit (General_Category Nd), or nothing.
std::optional<int> decimalValue(CodePoint c);

// Full case mappings (one to three code points; the code point itself when unmapped).
Scalars lowerMapping(CodePoint c);
Scalars upperMapping(CodePoint c);
Scalars titleMapping(CodePoint c);
Scalars foldMapping(CodePoint c);

// The space, word and decimal tables as closed ranges, for building character classes.
std::vector<std::pair<uint32_t, uint32_t>> pythonWhitespaceRanges();
std::vector<std::pair<uint32_t, uint32_t>> pythonWordCharRanges();
std::vector<std::pair<uint32_t, uint32_t>> pythonDecimalRanges();

}  // namespace PyUnicode

namespace PyUTF8 {
// UTF-8 bytes to code points. Well-formed sequences follow the Unicode Standard's
// Table 3-7; every maximal subpart of an ill-formed sequence becomes one U+FFFD, exactly as
// Python's "replace" error handler does.
Scalars decode(std::string_view bytes);
// Code points to UTF-8. A value that is not a Unicode scalar (a surrogate or above
// U+10FFFF) cannot occur in a well-formed PyStr; it is written as U+FFFD.
std::string encode(std::u32string_view scalars);
// Appends the UTF-8 form of one code point to `out` (same replacement rule).
void append(CodePoint c, std::string& out);
}  // namespace PyUTF8

}  // namespace tavrel::engine
