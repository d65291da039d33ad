// PyStr: the engine's text value, a Python 3.12 str held as a sequence of code points.
//
// Every engine stage that ports Python logic indexes, slices, splits, searches and compares
// text through PyStr, so that positions, lengths, orderings and case mappings are Python's:
// one element per code point, never grapheme clusters, UTF-16 units or bytes. Nothing is
// ever normalised: "e" + U+0301 has length 2 and differs from the precomposed U+00E9.
//
// The algorithms live in `PyStrOps`, free functions over code-point arrays that the URL
// parser and the title cleaner call directly; PyStr's methods forward to them. Case mapping
// is `PyStrCase` (case.h); character tables are `PyUnicodeData` (unicode.h).
//
//   PyStr s = "a,b,,c";
//   s.split(PyStr(","));          // {"a", "b", "", "c"}
//   PyStr("abc").slice({}, {}, -1);  // "cba"
//   PyStr("ΣΑΣ").lower();         // "σας"
//
// A PyStr cannot hold a surrogate or a value above U+10FFFF: constructors from UTF-8 decode
// with replacement, and whoever writes `scalars()` directly must keep to scalar values.
//
// Storage. A text built from UTF-8 that is all ASCII (every code point below U+0080) is kept
// compact, one byte per code point, and the operations that matter on long texts (search,
// split, strip, case mapping, slicing, comparison) work on those bytes and give compact
// results; everything else holds one 32-bit value per code point. The form never shows in a
// result: equality, ordering, hashing and every answer are those of the code points.
// `scalars()` and `view()` of a compact text build its 32-bit form on first use and keep it
// (safe while other threads read the same PyStr); the non-const `scalars()` turns the text
// into the 32-bit form for good.
//
// Violated preconditions (an index out of range, a zero slice step, an empty separator)
// throw `PyStrError` with Python's exception text; the engine never relies on recovering.
#pragma once

#include <atomic>
#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine-core/core_errors.h"
#include "engine-core/unicode.h"

namespace tavrel::engine {

// Python's str algorithms over code-point arrays. Indices and counts are Python's (signed,
// negative values counted from the end where Python does so).
namespace PyStrOps {
// s.find(sub, start, end) / s.rfind / s.count, with Python's index normalisation.
int64_t find(std::u32string_view s, std::u32string_view sub, std::optional<int64_t> start = {},
             std::optional<int64_t> end = {});
int64_t rfind(std::u32string_view s, std::u32string_view sub, std::optional<int64_t> start = {},
              std::optional<int64_t> end = {});
int64_t count(std::u32string_view s, std::u32string_view sub, std::optional<int64_t> start = {},
              std::optional<int64_t> end = {});
// s.replace(old, new, count); a negative count replaces all.
Scalars replace(std::u32string_view s, std::u32string_view old, std::u32string_view with,
                int64_t count = -1);
// sep.join(items).
Scalars join(std::u32string_view sep, const std::vector<Scalars>& items);
// s[start:end:step] with slice.indices semantics; throws PyStrError for step 0.
Scalars slice(std::u32string_view s, std::optional<int64_t> start, std::optional<int64_t> end,
              std::optional<int64_t> step = {});
// s.strip(chars) restricted to the left and/or right end; no chars means Python white space.
Scalars strip(std::u32string_view s, const std::optional<std::u32string_view>& chars, bool left,
              bool right);
// s.split(sep, maxsplit) / s.rsplit; no sep splits at runs of white space. A negative
// maxsplit means no limit. An empty sep throws PyStrError ("empty separator").
std::vector<Scalars> split(std::u32string_view s, const std::optional<std::u32string_view>& sep,
                           int64_t maxsplit = -1);
std::vector<Scalars> rsplit(std::u32string_view s, const std::optional<std::u32string_view>& sep,
                            int64_t maxsplit = -1);
// s.splitlines(keepends).
std::vector<Scalars> splitlines(std::u32string_view s, bool keepends = false);
// s.partition(sep) / s.rpartition(sep) as (head, separator, tail).
struct Partition {
  Scalars head, separator, tail;
};
Partition partition(std::u32string_view s, std::u32string_view sep);
Partition rpartition(std::u32string_view s, std::u32string_view sep);
}  // namespace PyStrOps

class PyStr {
 public:
  PyStr() = default;
  // From code points, in order.
  explicit PyStr(Scalars scalars) : scalars_(std::move(scalars)) {}
  explicit PyStr(std::u32string_view scalars) : scalars_(scalars) {}
  PyStr(const char32_t* scalars) : scalars_(scalars) {}
  PyStr(const PyStr& other);
  PyStr(PyStr&& other) noexcept;
  PyStr& operator=(const PyStr& other);
  PyStr& operator=(PyStr&& other) noexcept;
  // From a native (UTF-8) string: its code points in order. Bytes that are not well-formed
  // UTF-8 decode with replacement, as PyUnicode::decodeUTF8 does.
  PyStr(std::string_view utf8);
  PyStr(const std::string& utf8) : PyStr(std::string_view(utf8)) {}
  PyStr(const char* utf8) : PyStr(std::string_view(utf8)) {}

  // The code points as a native UTF-8 string (also `description()`).
  std::string string() const;
  std::string description() const { return string(); }
  // The UTF-8 bytes.
  std::vector<uint8_t> utf8() const;
  // A quoted, escaped diagnostic form, like Python's repr.
  std::string debugDescription() const;

  // The code points. On a compact text the first call builds them (see Storage above); the
  // reference and view stay valid until the PyStr is changed or destroyed.
  const Scalars& scalars() const { return compact_ ? wide() : scalars_; }
  Scalars& scalars();
  std::u32string_view view() const { return scalars(); }
  int64_t len() const { return static_cast<int64_t>(compact_ ? ascii_.size() : scalars_.size()); }
  bool isEmpty() const { return len() == 0; }

  PyStr& operator+=(const PyStr& other);
  friend PyStr operator+(PyStr a, const PyStr& b) { return a += b; }
  friend bool operator==(const PyStr& a, const PyStr& b);
  // Lexicographic by code point; a proper prefix sorts first (Python's str ordering).
  friend std::strong_ordering operator<=>(const PyStr& a, const PyStr& b);

  // s[i]: one code point; a negative i counts from the end. Throws PyStrError (IndexError)
  // when out of range.
  PyStr operator[](int64_t i) const;
  // s[start:end].
  PyStr slice(std::optional<int64_t> start, std::optional<int64_t> end) const;
  // s[start:end:step]; throws PyStrError (ValueError) for step 0.
  PyStr slice(std::optional<int64_t> start, std::optional<int64_t> end,
              std::optional<int64_t> step) const;

  // sub in s; the empty string is in every string.
  bool contains(const PyStr& sub) const;
  int64_t find(const PyStr& sub, std::optional<int64_t> start = {},
               std::optional<int64_t> end = {}) const;
  int64_t rfind(const PyStr& sub, std::optional<int64_t> start = {},
                std::optional<int64_t> end = {}) const;
  int64_t count(const PyStr& sub, std::optional<int64_t> start = {},
                std::optional<int64_t> end = {}) const;
  // s.startswith(prefix) / s.startswith(tuple); an empty list gives false.
  bool startswith(const PyStr& prefix) const;
  bool startswith(const std::vector<PyStr>& prefixes) const;
  bool endswith(const PyStr& suffix) const;
  bool endswith(const std::vector<PyStr>& suffixes) const;

  PyStr replace(const PyStr& old, const PyStr& with, int64_t count = -1) const;
  // The receiver between consecutive items.
  PyStr join(const std::vector<PyStr>& items) const;
  // Absent chars strip Python white space; an empty chars strips nothing.
  PyStr strip(const std::optional<PyStr>& chars = std::nullopt) const;
  PyStr lstrip(const std::optional<PyStr>& chars = std::nullopt) const;
  PyStr rstrip(const std::optional<PyStr>& chars = std::nullopt) const;
  std::vector<PyStr> split(const std::optional<PyStr>& sep = std::nullopt,
                           int64_t maxsplit = -1) const;
  std::vector<PyStr> rsplit(const std::optional<PyStr>& sep = std::nullopt,
                            int64_t maxsplit = -1) const;
  std::vector<PyStr> splitlines(bool keepends = false) const;
  // (head, separator, tail) around the first (last) occurrence of a non-empty sep.
  struct Partition;
  Partition partition(const PyStr& sep) const;
  Partition rpartition(const PyStr& sep) const;
  PyStr removeprefix(const PyStr& prefix) const;
  PyStr removesuffix(const PyStr& suffix) const;

  PyStr lower() const;
  PyStr upper() const;
  PyStr casefold() const;
  PyStr title() const;

  // Predicates; each is false for the empty string except isascii().
  bool isalpha() const;
  bool isdecimal() const;
  bool isdigit() const;
  bool isnumeric() const;
  bool isalnum() const;
  bool isspace() const;
  bool isupper() const;
  bool islower() const;
  bool isascii() const;

  // Combines the length and every code point; for in-memory sets and maps only.
  size_t hash() const;

 private:
  struct ASCIITag {};
  // A compact text; every byte of `ascii` must be below 0x80.
  PyStr(ASCIITag, std::string ascii) : ascii_(std::move(ascii)), compact_(true) {}

  // The 32-bit form of a compact text, built once (thread-safe) and kept in scalars_.
  const Scalars& wide() const;
  // The text as ASCII bytes: ascii_ itself when compact, else a copy in `buffer` when every
  // code point is below U+0080; nullopt when some code point is not.
  std::optional<std::string_view> asASCII(std::string& buffer) const;
  // s[from:to] in the same form.
  PyStr piece(size_t from, size_t to) const;
  // Appends a piece of a split to out: compact for ASCII bytes, else as code points.
  static void appendPiece(std::vector<PyStr>& out, std::string_view ascii);
  static void appendPiece(std::vector<PyStr>& out, std::u32string_view scalars);
  // partition, or rpartition when `last`.
  Partition partitioned(const PyStr& sep, bool last) const;
  // strip, lstrip and rstrip.
  PyStr stripped(const std::optional<PyStr>& chars, bool left, bool right) const;
  // Calls f with the text as a std::string_view (compact) or a std::u32string_view.
  template <typename F>
  decltype(auto) visit(F&& f) const {
    return compact_ ? f(std::string_view(ascii_)) : f(std::u32string_view(scalars_));
  }

  // Invariant: when compact_ is false, scalars_ holds the text and ascii_ is empty; when it
  // is true, ascii_ holds the text and scalars_ is empty unless wideState_ is kWideReady,
  // then it holds the same text as code points. wideState_ is kWideNone while not compact_.
  static constexpr uint8_t kWideNone = 0, kWideBuilding = 1, kWideReady = 2;
  std::string ascii_;
  mutable Scalars scalars_;
  bool compact_ = false;
  mutable std::atomic<uint8_t> wideState_{kWideNone};
};

struct PyStr::Partition {
  PyStr head, separator, tail;
  friend bool operator==(const Partition&, const Partition&) = default;
};

// The conversion of a native string to PyStr (Python's str of UTF-8 text).
inline PyStr py(std::string_view utf8) { return PyStr(utf8); }

namespace PyUnicode {
// Decodes bytes of uncertain validity as Python's bytes.decode("utf-8", "replace").
PyStr decodeUTF8(std::string_view bytes);
PyStr decodeUTF8(std::span<const uint8_t> bytes);
}  // namespace PyUnicode

}  // namespace tavrel::engine

template <>
struct std::hash<tavrel::engine::PyStr> {
  size_t operator()(const tavrel::engine::PyStr& s) const noexcept { return s.hash(); }
};
