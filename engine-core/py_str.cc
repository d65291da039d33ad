// Python's str algorithms over code-point arrays, and PyStr's methods.
//
// Each algorithm follows CPython 3.12's own (Objects/stringlib): the same index
// normalisation, the same scan directions and the same treatment of empty pieces, so that
// every result, including the odd corners (empty separators for replace, maxsplit with
// trailing white space, \r\n in splitlines), is Python's.
//
// The algorithms are written once over a code unit type: char32_t for code-point arrays
// (PyStrOps and PyStr's 32-bit form) and char for a compact PyStr, whose bytes are all
// below 0x80 and so are code points themselves. A PyStr method takes the compact path when
// the receiver is compact and every text argument is ASCII, and gives a compact result;
// otherwise it works on the code points.
#include "engine-core/py_str.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <thread>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine-core/ascii.h"
#include "engine-core/case.h"

namespace tavrel::engine {

namespace {

template <typename Char>
using View = std::basic_string_view<Char>;
template <typename Char>
using Text = std::basic_string<Char>;

constexpr int64_t kMaxCount = std::numeric_limits<int64_t>::max();

[[noreturn]] void valueError(const char* message) {
  throw PyStrError(PyStrError::Kind::valueError, message);
}

inline CodePoint cp(char c) { return static_cast<unsigned char>(c); }
inline CodePoint cp(char32_t c) { return c; }

// Python's ADJUST_INDICES for find, rfind and count.
void adjustIndices(int64_t len, std::optional<int64_t> start, std::optional<int64_t> end,
                   int64_t& s, int64_t& e) {
  e = end.value_or(len);
  if (e > len) {
    e = len;
  } else if (e < 0) {
    e += len;
    if (e < 0) e = 0;
  }
  s = start.value_or(0);
  if (s < 0) {
    s += len;
    if (s < 0) s = 0;
  }
}

// Python white space; a byte of a compact text is ASCII and needs no table.
inline bool isSpace(char c) { return PyUnicode::isASCIIPythonWhitespace(cp(c)); }
inline bool isSpace(char32_t c) { return PyUnicode::isPythonWhitespace(c); }

// Whether every byte of s is below 0x80, 16 bytes at a time.
bool allASCII(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const size_t n = s.size();
  size_t i = 0;
#if defined(__SSE2__)
  for (; n - i >= 64; i += 64) {
    __m128i bits =
        _mm_or_si128(_mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)),
                                  _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 16))),
                     _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 32)),
                                  _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 48))));
    if (_mm_movemask_epi8(bits) != 0) return false;
  }
#endif
  unsigned char bits = 0;
  for (; i < n; ++i) bits |= p[i];
  return bits < 0x80;
}

// The code points of ASCII bytes.
Scalars widen(std::string_view ascii) {
  Scalars out;
  out.resize(ascii.size());
  const auto* p = reinterpret_cast<const unsigned char*>(ascii.data());
  for (size_t i = 0; i < ascii.size(); ++i) out[i] = p[i];
  return out;
}

// ASCII bytes with the letters from `from` to `from` + 25 moved by `delta` (A-Z by +0x20 to
// lower them, a-z by -0x20 to upper them), 16 bytes at a time.
std::string shiftLetters(std::string_view s, char from, char delta) {
  std::string out;
  out.resize(s.size());
  const char* in = s.data();
  char* o = out.data();
  const size_t n = s.size();
  size_t i = 0;
#if defined(__SSE2__)
  // Bytes are below 0x80, so signed byte compares order them correctly.
  const __m128i below = _mm_set1_epi8(static_cast<char>(from - 1));
  const __m128i above = _mm_set1_epi8(static_cast<char>(from + 26));
  const __m128i shift = _mm_set1_epi8(delta);
  for (; n - i >= 16; i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    __m128i letter = _mm_and_si128(_mm_cmpgt_epi8(v, below), _mm_cmplt_epi8(v, above));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + i),
                     _mm_add_epi8(v, _mm_and_si128(letter, shift)));
  }
#endif
  for (; i < n; ++i) {
    char c = in[i];
    o[i] = static_cast<char>(c + (c >= from && c < from + 26 ? delta : 0));
  }
  return out;
}

#if defined(__SSE2__)
inline __m128i splat(char c) { return _mm_set1_epi8(c); }
inline __m128i splat(char32_t c) { return _mm_set1_epi32(static_cast<int>(c)); }

// Bit k set when p[k] equals the splatted first unit and p[k + lastOffset] the last one,
// for the 16 starts at p.
inline unsigned candidates(const char* p, size_t lastOffset, __m128i firsts, __m128i lasts) {
  __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + lastOffset));
  return static_cast<unsigned>(
      _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, firsts), _mm_cmpeq_epi8(b, lasts))));
}
inline unsigned candidates(const char32_t* p, size_t lastOffset, __m128i firsts, __m128i lasts) {
  unsigned mask = 0;
  for (unsigned k = 0; k < 4; ++k) {
    const char32_t* q = p + 4 * k;
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + lastOffset));
    __m128i both = _mm_and_si128(_mm_cmpeq_epi32(a, firsts), _mm_cmpeq_epi32(b, lasts));
    mask |= static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(both))) << (4 * k);
  }
  return mask;
}
#endif

// The first start at or after `from` where `needle` occurs in `hay`, or npos: the answer of
// std::basic_string_view::find, which every forward substring search here goes through.
//
// Candidates are found 16 starts at a time: a start is a candidate when the units at it and
// at its needle-length - 1 offset equal the needle's first and last ones (SSE2 compares
// turned into one bit mask); only candidates are compared in full. Texts where the needle's
// first and last code points are rare, as in most searches, are thus read once at vector
// speed.
template <typename Char>
size_t findIn(View<Char> hay, View<Char> needle, size_t from = 0) {
  const size_t n = hay.size();
  const size_t m = needle.size();
  if (m == 0 || m > n || from > n - m) return hay.find(needle, from);
  const Char* h = hay.data();
  const Char first = needle.front();
  const Char last = needle.back();
  const size_t lastStart = n - m;
  auto matchesAt = [&](size_t start) {
    return m <= 2 || std::equal(h + start + 1, h + start + m - 1, needle.data() + 1);
  };
  size_t i = from;
#if defined(__SSE2__)
  const __m128i firsts = splat(first);
  const __m128i lasts = splat(last);
  // Starts i to i + 15 are all possible while i + 15 <= lastStart.
  for (; i <= lastStart && lastStart - i >= 15; i += 16) {
    for (unsigned mask = candidates(h + i, m - 1, firsts, lasts); mask != 0; mask &= mask - 1) {
      size_t start = i + static_cast<size_t>(__builtin_ctz(mask));
      if (matchesAt(start)) return start;
    }
  }
#endif
  for (; i <= lastStart; ++i) {
    if (h[i] == first && h[i + m - 1] == last && matchesAt(i)) return i;
  }
  return View<Char>::npos;
}

template <typename Char>
int64_t findText(View<Char> s, View<Char> needle, std::optional<int64_t> start,
                 std::optional<int64_t> end) {
  int64_t b, e;
  adjustIndices(static_cast<int64_t>(s.size()), start, end, b, e);
  if (e - b < static_cast<int64_t>(needle.size())) return -1;
  size_t pos = findIn(s.substr(0, static_cast<size_t>(e)), needle, static_cast<size_t>(b));
  return pos == View<Char>::npos ? -1 : static_cast<int64_t>(pos);
}

template <typename Char>
int64_t rfindText(View<Char> s, View<Char> needle, std::optional<int64_t> start,
                  std::optional<int64_t> end) {
  int64_t b, e;
  adjustIndices(static_cast<int64_t>(s.size()), start, end, b, e);
  if (e - b < static_cast<int64_t>(needle.size())) return -1;
  View<Char> window = s.substr(static_cast<size_t>(b), static_cast<size_t>(e - b));
  size_t pos = window.rfind(needle);
  return pos == View<Char>::npos ? -1 : b + static_cast<int64_t>(pos);
}

template <typename Char>
int64_t countText(View<Char> s, View<Char> needle, std::optional<int64_t> start,
                  std::optional<int64_t> end) {
  int64_t b, e;
  adjustIndices(static_cast<int64_t>(s.size()), start, end, b, e);
  if (e - b < static_cast<int64_t>(needle.size())) return 0;
  if (needle.empty()) return e - b + 1;
  View<Char> window = s.substr(0, static_cast<size_t>(e));
  int64_t n = 0;
  size_t pos = static_cast<size_t>(b);
  while ((pos = findIn(window, needle, pos)) != View<Char>::npos) {
    ++n;
    pos += needle.size();
  }
  return n;
}

template <typename Char>
Text<Char> replaceText(View<Char> s, View<Char> old, View<Char> with, int64_t count) {
  if (count < 0) count = kMaxCount;
  if (count == 0 || old.size() > s.size()) return Text<Char>(s);
  Text<Char> out;
  if (old.empty()) {
    // New text before every code point and once at the end, at most count times.
    int64_t n = std::min<int64_t>(count, static_cast<int64_t>(s.size()) + 1);
    out.reserve(s.size() + static_cast<size_t>(n) * with.size());
    for (size_t i = 0; i < s.size(); ++i) {
      if (static_cast<int64_t>(i) < n) out.append(with);
      out.push_back(s[i]);
    }
    if (n > static_cast<int64_t>(s.size())) out.append(with);
    return out;
  }
  size_t pos = findIn(s, old);
  if (pos == View<Char>::npos) return Text<Char>(s);
  out.reserve(s.size());
  size_t last = 0;
  while (pos != View<Char>::npos && count > 0) {
    out.append(s.substr(last, pos - last));
    out.append(with);
    last = pos + old.size();
    --count;
    pos = count > 0 ? findIn(s, old, last) : View<Char>::npos;
  }
  out.append(s.substr(last));
  return out;
}

template <typename Char, typename Item>
Text<Char> joinText(View<Char> sep, const std::vector<Item>& items,
                    View<Char> (*itemView)(const Item&)) {
  Text<Char> out;
  if (items.empty()) return out;
  size_t total = sep.size() * (items.size() - 1);
  for (const Item& item : items) total += itemView(item).size();
  out.reserve(total);
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out.append(sep);
    out.append(itemView(items[i]));
  }
  return out;
}

// slice.indices for s[start:end:step]: the first index, the step and the number of code
// points taken.
struct SliceRange {
  int64_t first, step, count;
};

SliceRange sliceRange(int64_t len, std::optional<int64_t> start, std::optional<int64_t> end,
                      std::optional<int64_t> stepArg) {
  // slice.indices: normalise step, then start and stop against [lower, upper].
  int64_t step = stepArg.value_or(1);
  if (step == 0) valueError("slice step cannot be zero");
  if (step < -kMaxCount) step = -kMaxCount;
  const int64_t lower = step < 0 ? -1 : 0;
  const int64_t upper = step < 0 ? len - 1 : len;
  auto clamp = [&](std::optional<int64_t> v, int64_t fallback) {
    if (!v) return fallback;
    int64_t x = *v;
    if (x < 0) {
      x += len;
      if (x < lower) x = lower;
    } else if (x > upper) {
      x = upper;
    }
    return x;
  };
  int64_t b = clamp(start, step < 0 ? upper : lower);
  int64_t e = clamp(end, step < 0 ? lower : upper);
  int64_t n = 0;
  if (step < 0) {
    if (e < b) n = (b - e - 1) / (-step) + 1;
  } else if (b < e) {
    n = (e - b - 1) / step + 1;
  }
  return {b, step, n};
}

template <typename Char>
Text<Char> sliceText(View<Char> s, const SliceRange& r) {
  if (r.step == 1)
    return Text<Char>(s.substr(static_cast<size_t>(r.first), static_cast<size_t>(r.count)));
  Text<Char> out;
  out.reserve(static_cast<size_t>(r.count));
  for (int64_t i = 0, pos = r.first; i < r.count; ++i, pos += r.step) {
    out.push_back(s[static_cast<size_t>(pos)]);
  }
  return out;
}

// The [begin, end) that s.strip(chars) keeps, restricted to the left and/or right end.
template <typename Char>
std::pair<size_t, size_t> stripBounds(View<Char> s, const std::optional<View<Char>>& chars,
                                      bool left, bool right) {
  auto stripped = [&](Char c) { return chars ? chars->find(c) != View<Char>::npos : isSpace(c); };
  size_t i = 0, j = s.size();
  if (left) {
    while (i < j && stripped(s[i])) ++i;
  }
  if (right) {
    while (j > i && stripped(s[j - 1])) --j;
  }
  return {i, j};
}

// The pieces of an rsplit or of splitlines as [begin, end) spans, in left-to-right order.
// Spans are gathered first and the pieces built afterwards, so that the result is allocated
// once at its exact size.
using Spans = std::vector<std::pair<size_t, size_t>>;

// Calls piece(begin, end) for every piece of s.split(sep, maxsplit), left to right.
template <typename Char, typename Piece>
void forEachSplitPiece(View<Char> s, const std::optional<View<Char>>& sep, int64_t maxsplit,
                       Piece piece) {
  if (maxsplit < 0) maxsplit = kMaxCount;
  const size_t n = s.size();
  if (!sep) {
    size_t i = 0;
    while (maxsplit-- > 0) {
      while (i < n && isSpace(s[i])) ++i;
      if (i == n) break;
      size_t j = i++;
      while (i < n && !isSpace(s[i])) ++i;
      piece(j, i);
    }
    if (i < n) {
      while (i < n && isSpace(s[i])) ++i;
      if (i != n) piece(i, n);
    }
    return;
  }
  if (sep->empty()) valueError("empty separator");
  size_t i = 0;
  while (maxsplit-- > 0) {
    size_t pos = findIn(s, *sep, i);
    if (pos == View<Char>::npos) break;
    piece(i, pos);
    i = pos + sep->size();
  }
  piece(i, n);
}

// Bit k set when byte p[k] is Python white space (isASCIIPythonWhitespace), for the 64
// ASCII bytes at p.
inline uint64_t asciiSpaceMask(const char* p) {
  uint64_t mask = 0;
#if defined(__SSE2__)
  // Bytes are below 0x80, so signed byte compares order them correctly.
  const __m128i from1 = _mm_set1_epi8(0x08), to1 = _mm_set1_epi8(0x0E);
  const __m128i from2 = _mm_set1_epi8(0x1B), to2 = _mm_set1_epi8(0x21);
  for (unsigned k = 0; k < 4; ++k) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    __m128i space = _mm_or_si128(_mm_and_si128(_mm_cmpgt_epi8(v, from1), _mm_cmplt_epi8(v, to1)),
                                 _mm_and_si128(_mm_cmpgt_epi8(v, from2), _mm_cmplt_epi8(v, to2)));
    mask |= static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(space))) << (16 * k);
  }
#else
  for (unsigned k = 0; k < 64; ++k) mask |= static_cast<uint64_t>(isSpace(p[k])) << k;
#endif
  return mask;
}

// Calls block(base, starts, ends) for the ASCII bytes of s in blocks of 64, where bit k of
// starts (ends) is set when a piece of s.split() begins (ends) at base + k: a non-space after
// a space or at the start, a space after a non-space. The text is read as if white space
// followed its end, so the last block, short or empty, ends the last piece at s.size().
template <typename Block>
void forEachSpaceBlock(std::string_view s, Block block) {
  const size_t n = s.size();
  uint64_t before = 1;  // the byte before the block is white space; the start counts as one
  for (size_t base = 0; base <= n; base += 64) {
    uint64_t space;
    if (n - base >= 64) {
      space = asciiSpaceMask(s.data() + base);
    } else {
      space = ~uint64_t{0};
      for (size_t k = 0; k < n - base; ++k) {
        if (!isSpace(s[base + k])) space &= ~(uint64_t{1} << k);
      }
    }
    const uint64_t previous = (space << 1) | before;
    block(base, ~space & previous, space & ~previous);
    before = space >> 63;
  }
}

// s.split() without a limit on ASCII bytes, each piece appended by add(out, view): the
// pieces are counted from the block bits first, then made walking only the places where
// they begin and end.
template <typename T, typename Add>
std::vector<T> splitASCIIWords(std::string_view s, Add add) {
  size_t count = 0;
  forEachSpaceBlock(s, [&](size_t, uint64_t starts, uint64_t) {
    count += static_cast<size_t>(__builtin_popcountll(starts));
  });
  std::vector<T> out;
  out.reserve(count);
  size_t begin = 0;
  forEachSpaceBlock(s, [&](size_t base, uint64_t starts, uint64_t ends) {
    for (uint64_t edges = starts | ends; edges != 0; edges &= edges - 1) {
      const size_t at = base + static_cast<size_t>(__builtin_ctzll(edges));
      if (starts & edges & (~edges + 1)) {
        begin = at;
      } else {
        add(out, s.substr(begin, at - begin));
      }
    }
  });
  return out;
}

// The pieces of s.split(sep, maxsplit), each appended by add(out, view). The pieces are
// counted first, so that the result is allocated once at its exact size and no list of
// positions is kept between the passes.
template <typename T, typename Char, typename Add>
std::vector<T> splitPieces(View<Char> s, const std::optional<View<Char>>& sep, int64_t maxsplit,
                           Add add) {
  size_t count = 0;
  forEachSplitPiece(s, sep, maxsplit, [&](size_t, size_t) { ++count; });
  std::vector<T> out;
  out.reserve(count);
  forEachSplitPiece(s, sep, maxsplit, [&](size_t b, size_t e) { add(out, s.substr(b, e - b)); });
  return out;
}

template <typename Char>
Spans rsplitSpans(View<Char> s, const std::optional<View<Char>>& sep, int64_t maxsplit) {
  if (maxsplit < 0) maxsplit = kMaxCount;
  Spans out;
  if (!sep) {
    int64_t i = static_cast<int64_t>(s.size()) - 1;
    while (maxsplit-- > 0) {
      while (i >= 0 && isSpace(s[static_cast<size_t>(i)])) --i;
      if (i < 0) break;
      int64_t j = i--;
      while (i >= 0 && !isSpace(s[static_cast<size_t>(i)])) --i;
      out.emplace_back(static_cast<size_t>(i + 1), static_cast<size_t>(j + 1));
    }
    if (i >= 0) {
      while (i >= 0 && isSpace(s[static_cast<size_t>(i)])) --i;
      if (i >= 0) out.emplace_back(0, static_cast<size_t>(i + 1));
    }
    std::reverse(out.begin(), out.end());
    return out;
  }
  if (sep->empty()) valueError("empty separator");
  size_t j = s.size();
  while (maxsplit-- > 0) {
    if (j < sep->size()) break;
    size_t pos = s.substr(0, j).rfind(*sep);
    if (pos == View<Char>::npos) break;
    out.emplace_back(pos + sep->size(), j);
    j = pos;
  }
  out.emplace_back(0, j);
  std::reverse(out.begin(), out.end());
  return out;
}

template <typename Char>
Spans splitlinesSpans(View<Char> s, bool keepends) {
  Spans out;
  const size_t n = s.size();
  const PyRangeTable& linebreak = PyUnicodeData::linebreak();
  auto isBreak = [&](Char unit) {
    CodePoint c = cp(unit);
    if (c < 0x80) return (c >= 0x0A && c <= 0x0D) || (c >= 0x1C && c <= 0x1E);
    return linebreak.contains(c);
  };
  size_t i = 0, j = 0;
  while (i < n) {
    while (i < n && !isBreak(s[i])) ++i;
    size_t eol = i;
    if (i < n) {
      if (s[i] == '\r' && i + 1 < n && s[i + 1] == '\n') {
        i += 2;
      } else {
        ++i;
      }
      if (keepends) eol = i;
    }
    out.emplace_back(j, eol);
    j = i;
  }
  return out;
}

template <typename T, typename Char, typename Add>
std::vector<T> piecesOf(View<Char> s, const Spans& spans, Add add) {
  std::vector<T> out;
  out.reserve(spans.size());
  for (const auto& [b, e] : spans) add(out, s.substr(b, e - b));
  return out;
}

// (head, separator, tail) around the first (or, with `last`, the last) occurrence of sep,
// each made by make(view).
template <typename Result, typename Char, typename Make>
Result partitionText(View<Char> s, View<Char> sep, bool last, Make make) {
  if (sep.empty()) valueError("empty separator");
  size_t pos = last ? s.rfind(sep) : findIn(s, sep);
  if (pos == View<Char>::npos) {
    return last ? Result{make({}), make({}), make(s)} : Result{make(s), make({}), make({})};
  }
  return {make(s.substr(0, pos)), make(sep), make(s.substr(pos + sep.size()))};
}

Scalars scalarsOf(std::u32string_view v) { return Scalars(v); }
void addScalars(std::vector<Scalars>& out, std::u32string_view v) { out.emplace_back(v); }

}  // namespace

// ---- PyStrOps ----

int64_t PyStrOps::find(std::u32string_view s, std::u32string_view needle,
                       std::optional<int64_t> start, std::optional<int64_t> end) {
  return findText(s, needle, start, end);
}

int64_t PyStrOps::rfind(std::u32string_view s, std::u32string_view needle,
                        std::optional<int64_t> start, std::optional<int64_t> end) {
  return rfindText(s, needle, start, end);
}

int64_t PyStrOps::count(std::u32string_view s, std::u32string_view needle,
                        std::optional<int64_t> start, std::optional<int64_t> end) {
  return countText(s, needle, start, end);
}

Scalars PyStrOps::replace(std::u32string_view s, std::u32string_view old, std::u32string_view with,
                          int64_t count) {
  return replaceText(s, old, with, count);
}

Scalars PyStrOps::join(std::u32string_view sep, const std::vector<Scalars>& items) {
  return joinText<char32_t, Scalars>(sep, items,
                                     [](const Scalars& item) { return View<char32_t>(item); });
}

Scalars PyStrOps::slice(std::u32string_view s, std::optional<int64_t> start,
                        std::optional<int64_t> end, std::optional<int64_t> step) {
  return sliceText(s, sliceRange(static_cast<int64_t>(s.size()), start, end, step));
}

Scalars PyStrOps::strip(std::u32string_view s, const std::optional<std::u32string_view>& chars,
                        bool left, bool right) {
  auto [b, e] = stripBounds(s, chars, left, right);
  return Scalars(s.substr(b, e - b));
}

std::vector<Scalars> PyStrOps::split(std::u32string_view s,
                                     const std::optional<std::u32string_view>& sep,
                                     int64_t maxsplit) {
  return splitPieces<Scalars>(s, sep, maxsplit, addScalars);
}

std::vector<Scalars> PyStrOps::rsplit(std::u32string_view s,
                                      const std::optional<std::u32string_view>& sep,
                                      int64_t maxsplit) {
  return piecesOf<Scalars>(s, rsplitSpans(s, sep, maxsplit), addScalars);
}

std::vector<Scalars> PyStrOps::splitlines(std::u32string_view s, bool keepends) {
  return piecesOf<Scalars>(s, splitlinesSpans(s, keepends), addScalars);
}

PyStrOps::Partition PyStrOps::partition(std::u32string_view s, std::u32string_view sep) {
  return partitionText<Partition>(s, sep, false, scalarsOf);
}

PyStrOps::Partition PyStrOps::rpartition(std::u32string_view s, std::u32string_view sep) {
  return partitionText<Partition>(s, sep, true, scalarsOf);
}

// ---- PyStr ----

namespace {

// Whether pred holds for every code point of a non-empty text.
template <typename Char, typename Pred>
bool allOf(View<Char> s, Pred pred) {
  if (s.empty()) return false;
  return std::all_of(s.begin(), s.end(), [&](Char c) { return pred(cp(c)); });
}

inline bool isAsciiAlpha(CodePoint c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }

// Code-point equality and ordering of two texts of any unit types.
template <typename A, typename B>
bool sameText(View<A> a, View<B> b) {
  if constexpr (std::is_same_v<A, B>) {
    return a == b;
  } else {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](A x, B y) { return cp(x) == cp(y); });
  }
}

template <typename A, typename B>
std::strong_ordering compareText(View<A> a, View<B> b) {
  if constexpr (std::is_same_v<A, char>) {
    if constexpr (std::is_same_v<B, char>) return a.compare(b) <=> 0;
  }
  return std::lexicographical_compare_three_way(a.begin(), a.end(), b.begin(), b.end(),
                                                [](A x, B y) { return cp(x) <=> cp(y); });
}

template <typename A, typename B>
bool startsWithText(View<A> a, View<B> prefix) {
  return a.size() >= prefix.size() && sameText(a.substr(0, prefix.size()), prefix);
}

template <typename A, typename B>
bool endsWithText(View<A> a, View<B> suffix) {
  return a.size() >= suffix.size() && sameText(a.substr(a.size() - suffix.size()), suffix);
}

}  // namespace

PyStr::PyStr(std::string_view utf8) {
  if (allASCII(utf8)) {
    ascii_.assign(utf8);
    compact_ = true;
  } else {
    scalars_ = PyUTF8::decode(utf8);
  }
}

PyStr::PyStr(const PyStr& other)
    : ascii_(other.ascii_),
      scalars_(other.compact_ ? Scalars() : other.scalars_),
      compact_(other.compact_) {}

PyStr::PyStr(PyStr&& other) noexcept
    : ascii_(std::move(other.ascii_)),
      scalars_(std::move(other.scalars_)),
      compact_(other.compact_),
      wideState_(other.wideState_.load(std::memory_order_acquire) == kWideReady ? kWideReady
                                                                                : kWideNone) {
  // While compact, scalars_ is empty unless the 32-bit form is complete, so it moves along
  // as it is. The moved-from text is left empty.
  other.ascii_.clear();
  other.scalars_.clear();
  other.wideState_.store(kWideNone, std::memory_order_relaxed);
}

PyStr& PyStr::operator=(const PyStr& other) {
  if (this != &other) *this = PyStr(other);
  return *this;
}

PyStr& PyStr::operator=(PyStr&& other) noexcept {
  if (this == &other) return *this;
  ascii_ = std::move(other.ascii_);
  scalars_ = std::move(other.scalars_);
  compact_ = other.compact_;
  wideState_.store(
      other.wideState_.load(std::memory_order_acquire) == kWideReady ? kWideReady : kWideNone,
      std::memory_order_relaxed);
  other.ascii_.clear();
  other.scalars_.clear();
  other.wideState_.store(kWideNone, std::memory_order_relaxed);
  return *this;
}

const Scalars& PyStr::wide() const {
  uint8_t state = wideState_.load(std::memory_order_acquire);
  while (state != kWideReady) {
    if (state == kWideNone) {
      if (!wideState_.compare_exchange_weak(state, kWideBuilding, std::memory_order_acquire)) {
        continue;  // `state` now holds the current value
      }
      try {
        scalars_ = widen(ascii_);
      } catch (...) {
        wideState_.store(kWideNone, std::memory_order_release);
        throw;
      }
      wideState_.store(kWideReady, std::memory_order_release);
      break;
    }
    // Another thread is building it.
    std::this_thread::yield();
    state = wideState_.load(std::memory_order_acquire);
  }
  return scalars_;
}

Scalars& PyStr::scalars() {
  if (compact_) {
    if (wideState_.load(std::memory_order_acquire) != kWideReady) scalars_ = widen(ascii_);
    std::string().swap(ascii_);
    compact_ = false;
    wideState_.store(kWideNone, std::memory_order_relaxed);
  }
  return scalars_;
}

std::optional<std::string_view> PyStr::asASCII(std::string& buffer) const {
  if (compact_) return std::string_view(ascii_);
  for (CodePoint c : scalars_) {
    if (c >= 0x80) return std::nullopt;
  }
  buffer.assign(scalars_.begin(), scalars_.end());
  return std::string_view(buffer);
}

PyStr PyStr::piece(size_t from, size_t to) const {
  if (compact_) return PyStr(ASCIITag{}, ascii_.substr(from, to - from));
  return PyStr(Scalars(scalars_, from, to - from));
}

bool operator==(const PyStr& a, const PyStr& b) {
  return a.visit([&](auto x) { return b.visit([&](auto y) { return sameText(x, y); }); });
}

std::strong_ordering operator<=>(const PyStr& a, const PyStr& b) {
  return a.visit([&](auto x) { return b.visit([&](auto y) { return compareText(x, y); }); });
}

PyStr& PyStr::operator+=(const PyStr& other) {
  if (isEmpty()) {
    if (this != &other) *this = other;
    return *this;
  }
  if (compact_ && other.compact_) {
    ascii_ += other.ascii_;
    scalars_.clear();
    wideState_.store(kWideNone, std::memory_order_relaxed);
    return *this;
  }
  if (other.isEmpty()) return *this;
  Scalars& mine = scalars();
  if (other.compact_) {
    const auto* p = reinterpret_cast<const unsigned char*>(other.ascii_.data());
    mine.append(p, p + other.ascii_.size());
  } else {
    mine += other.scalars_;
  }
  return *this;
}

std::string PyStr::string() const {
  if (compact_) return ascii_;
  return PyUTF8::encode(scalars_);
}

std::vector<uint8_t> PyStr::utf8() const {
  std::string s = string();
  return std::vector<uint8_t>(s.begin(), s.end());
}

std::string PyStr::debugDescription() const {
  // Python's repr: single quotes unless the text has one and no double quote; printable
  // code points as they are, the rest escaped.
  const std::u32string_view text = view();
  bool single = text.find(U'\'') == text.npos || text.find(U'"') != text.npos;
  char quote = single ? '\'' : '"';
  std::string out(1, quote);
  for (CodePoint c : text) {
    if (c == static_cast<CodePoint>(quote) || c == U'\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c == U'\n') {
      out += "\\n";
    } else if (c == U'\r') {
      out += "\\r";
    } else if (c == U'\t') {
      out += "\\t";
    } else {
      std::string_view cat =
          c < 0x80 ? (c < 0x20 || c == 0x7F ? "Cc" : "") : PyUnicode::category(c);
      bool printable = c == U' ' || !(cat == "Cc" || cat == "Cf" || cat == "Cs" || cat == "Co" ||
                                      cat == "Cn" || cat == "Zl" || cat == "Zp" || cat == "Zs");
      if (printable) {
        PyUTF8::append(c, out);
      } else {
        char buf[16];
        if (c < 0x100) {
          std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned>(c));
        } else if (c < 0x10000) {
          std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
        } else {
          std::snprintf(buf, sizeof buf, "\\U%08x", static_cast<unsigned>(c));
        }
        out += buf;
      }
    }
  }
  out.push_back(quote);
  return out;
}

PyStr PyStr::operator[](int64_t i) const {
  if (i < 0) i += len();
  if (i < 0 || i >= len()) {
    throw PyStrError(PyStrError::Kind::indexError, "string index out of range");
  }
  return piece(static_cast<size_t>(i), static_cast<size_t>(i) + 1);
}

PyStr PyStr::slice(std::optional<int64_t> start, std::optional<int64_t> end) const {
  return slice(start, end, 1);
}

PyStr PyStr::slice(std::optional<int64_t> start, std::optional<int64_t> end,
                   std::optional<int64_t> step) const {
  SliceRange r = sliceRange(len(), start, end, step);
  if (compact_) return PyStr(ASCIITag{}, sliceText<char>(ascii_, r));
  return PyStr(sliceText<char32_t>(scalars_, r));
}

bool PyStr::contains(const PyStr& needle) const { return find(needle) >= 0; }

int64_t PyStr::find(const PyStr& needle, std::optional<int64_t> start,
                    std::optional<int64_t> end) const {
  std::string buffer;
  if (compact_) {
    if (auto n = needle.asASCII(buffer)) return findText<char>(ascii_, *n, start, end);
  }
  return PyStrOps::find(view(), needle.view(), start, end);
}

int64_t PyStr::rfind(const PyStr& needle, std::optional<int64_t> start,
                     std::optional<int64_t> end) const {
  std::string buffer;
  if (compact_) {
    if (auto n = needle.asASCII(buffer)) return rfindText<char>(ascii_, *n, start, end);
  }
  return PyStrOps::rfind(view(), needle.view(), start, end);
}

int64_t PyStr::count(const PyStr& needle, std::optional<int64_t> start,
                     std::optional<int64_t> end) const {
  std::string buffer;
  if (compact_) {
    if (auto n = needle.asASCII(buffer)) return countText<char>(ascii_, *n, start, end);
  }
  return PyStrOps::count(view(), needle.view(), start, end);
}

bool PyStr::startswith(const PyStr& prefix) const {
  return visit([&](auto a) { return prefix.visit([&](auto b) { return startsWithText(a, b); }); });
}

bool PyStr::startswith(const std::vector<PyStr>& prefixes) const {
  return std::any_of(prefixes.begin(), prefixes.end(),
                     [&](const PyStr& p) { return startswith(p); });
}

bool PyStr::endswith(const PyStr& suffix) const {
  return visit([&](auto a) { return suffix.visit([&](auto b) { return endsWithText(a, b); }); });
}

bool PyStr::endswith(const std::vector<PyStr>& suffixes) const {
  return std::any_of(suffixes.begin(), suffixes.end(), [&](const PyStr& p) { return endswith(p); });
}

PyStr PyStr::replace(const PyStr& old, const PyStr& with, int64_t count) const {
  std::string oldBuffer, withBuffer;
  if (compact_) {
    auto o = old.asASCII(oldBuffer);
    auto w = o ? with.asASCII(withBuffer) : std::nullopt;
    if (w) return PyStr(ASCIITag{}, replaceText<char>(ascii_, *o, *w, count));
  }
  return PyStr(PyStrOps::replace(view(), old.view(), with.view(), count));
}

PyStr PyStr::join(const std::vector<PyStr>& items) const {
  const bool compact = compact_ && std::all_of(items.begin(), items.end(),
                                               [](const PyStr& i) { return i.compact_; });
  if (compact) {
    return PyStr(ASCIITag{}, joinText<char, PyStr>(ascii_, items, [](const PyStr& item) {
                   return std::string_view(item.ascii_);
                 }));
  }
  return PyStr(
      joinText<char32_t, PyStr>(view(), items, [](const PyStr& item) { return item.view(); }));
}

namespace {
std::optional<std::u32string_view> charsView(const std::optional<PyStr>& chars) {
  if (!chars) return std::nullopt;
  return chars->view();
}
}  // namespace

PyStr PyStr::stripped(const std::optional<PyStr>& chars, bool left, bool right) const {
  if (compact_) {
    // Only the ASCII members of chars can occur in a compact text.
    std::string asciiChars;
    std::optional<std::string_view> set;
    if (chars) {
      chars->visit([&](auto v) {
        for (auto c : v) {
          if (cp(c) < 0x80) asciiChars.push_back(static_cast<char>(c));
        }
      });
      set = asciiChars;
    }
    auto [b, e] = stripBounds<char>(ascii_, set, left, right);
    return piece(b, e);
  }
  auto [b, e] = stripBounds<char32_t>(scalars_, charsView(chars), left, right);
  return piece(b, e);
}

PyStr PyStr::strip(const std::optional<PyStr>& chars) const { return stripped(chars, true, true); }
PyStr PyStr::lstrip(const std::optional<PyStr>& chars) const {
  return stripped(chars, true, false);
}
PyStr PyStr::rstrip(const std::optional<PyStr>& chars) const {
  return stripped(chars, false, true);
}

void PyStr::appendPiece(std::vector<PyStr>& out, std::string_view ascii) {
  PyStr& piece = out.emplace_back();
  piece.ascii_.assign(ascii);
  piece.compact_ = true;
}

void PyStr::appendPiece(std::vector<PyStr>& out, std::u32string_view scalars) {
  out.emplace_back(scalars);
}

std::vector<PyStr> PyStr::split(const std::optional<PyStr>& sep, int64_t maxsplit) const {
  auto add = [](std::vector<PyStr>& out, auto piece) { appendPiece(out, piece); };
  std::string buffer;
  std::optional<std::string_view> asciiSep = sep ? sep->asASCII(buffer) : std::nullopt;
  if (compact_ && (!sep || asciiSep)) {
    if (!sep && maxsplit < 0) return splitASCIIWords<PyStr>(ascii_, add);
    return splitPieces<PyStr, char>(ascii_, asciiSep, maxsplit, add);
  }
  return splitPieces<PyStr, char32_t>(view(), charsView(sep), maxsplit, add);
}

std::vector<PyStr> PyStr::rsplit(const std::optional<PyStr>& sep, int64_t maxsplit) const {
  auto add = [](std::vector<PyStr>& out, auto piece) { appendPiece(out, piece); };
  std::string buffer;
  std::optional<std::string_view> asciiSep = sep ? sep->asASCII(buffer) : std::nullopt;
  if (compact_ && (!sep || asciiSep)) {
    return piecesOf<PyStr, char>(ascii_, rsplitSpans<char>(ascii_, asciiSep, maxsplit), add);
  }
  return piecesOf<PyStr, char32_t>(view(), rsplitSpans<char32_t>(view(), charsView(sep), maxsplit),
                                   add);
}

std::vector<PyStr> PyStr::splitlines(bool keepends) const {
  auto add = [](std::vector<PyStr>& out, auto piece) { appendPiece(out, piece); };
  if (compact_) return piecesOf<PyStr, char>(ascii_, splitlinesSpans<char>(ascii_, keepends), add);
  return piecesOf<PyStr, char32_t>(scalars_, splitlinesSpans<char32_t>(scalars_, keepends), add);
}

PyStr::Partition PyStr::partitioned(const PyStr& sep, bool last) const {
  std::string buffer;
  if (compact_) {
    if (auto s = sep.asASCII(buffer)) {
      return partitionText<Partition, char>(
          ascii_, *s, last, [](std::string_view v) { return PyStr(ASCIITag{}, std::string(v)); });
    }
  }
  return partitionText<Partition, char32_t>(view(), sep.view(), last,
                                            [](std::u32string_view v) { return PyStr(v); });
}

PyStr::Partition PyStr::partition(const PyStr& sep) const { return partitioned(sep, false); }
PyStr::Partition PyStr::rpartition(const PyStr& sep) const { return partitioned(sep, true); }

PyStr PyStr::removeprefix(const PyStr& prefix) const {
  if (!prefix.isEmpty() && startswith(prefix)) {
    return piece(static_cast<size_t>(prefix.len()), static_cast<size_t>(len()));
  }
  return *this;
}

PyStr PyStr::removesuffix(const PyStr& suffix) const {
  if (!suffix.isEmpty() && endswith(suffix)) {
    return piece(0, static_cast<size_t>(len() - suffix.len()));
  }
  return *this;
}

PyStr PyStr::lower() const {
  if (compact_) return PyStr(ASCIITag{}, shiftLetters(ascii_, 'A', 0x20));
  return PyStr(PyStrCase::lower(scalars_));
}
PyStr PyStr::upper() const {
  if (compact_) return PyStr(ASCIITag{}, shiftLetters(ascii_, 'a', -0x20));
  return PyStr(PyStrCase::upper(scalars_));
}
PyStr PyStr::casefold() const {
  if (compact_) return PyStr(ASCIITag{}, shiftLetters(ascii_, 'A', 0x20));
  return PyStr(PyStrCase::casefold(scalars_));
}
PyStr PyStr::title() const { return PyStr(PyStrCase::title(view())); }

bool PyStr::isalpha() const {
  return visit([](auto v) {
    return allOf(v, [](CodePoint c) { return c < 0x80 ? isAsciiAlpha(c) : PyUnicode::isAlpha(c); });
  });
}
bool PyStr::isdecimal() const {
  return visit([](auto v) { return allOf(v, PyUnicode::isPythonDecimal); });
}
bool PyStr::isdigit() const {
  return visit([](auto v) {
    return allOf(v, [](CodePoint c) { return c < 0x80 ? isAsciiDigit(c) : PyUnicode::isDigit(c); });
  });
}
bool PyStr::isnumeric() const {
  return visit([](auto v) {
    return allOf(v,
                 [](CodePoint c) { return c < 0x80 ? isAsciiDigit(c) : PyUnicode::isNumeric(c); });
  });
}
bool PyStr::isalnum() const {
  return visit([](auto v) {
    return allOf(v, [](CodePoint c) {
      return c < 0x80 ? isAsciiAlpha(c) || isAsciiDigit(c) : PyUnicode::isAlnum(c);
    });
  });
}
bool PyStr::isspace() const {
  return visit([](auto v) { return allOf(v, PyUnicode::isPythonWhitespace); });
}
bool PyStr::isupper() const { return PyStrCase::isupper(view()); }
bool PyStr::islower() const { return PyStrCase::islower(view()); }
bool PyStr::isascii() const {
  return compact_ ||
         std::all_of(scalars_.begin(), scalars_.end(), [](CodePoint c) { return c < 0x80; });
}

size_t PyStr::hash() const {
  // FNV-1a over the length and then every code point as a 32-bit value.
  uint64_t h = 0xcbf29ce484222325ull;
  auto mix = [&h](uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) {
      h ^= (v >> (8 * i)) & 0xFF;
      h *= 0x100000001b3ull;
    }
  };
  mix(static_cast<uint64_t>(len()), 8);
  visit([&](auto v) {
    for (auto c : v) mix(cp(c), 4);
  });
  return static_cast<size_t>(h);
}

PyStr PyUnicode::decodeUTF8(std::string_view bytes) { return PyStr(bytes); }

PyStr PyUnicode::decodeUTF8(std::span<const uint8_t> bytes) {
  return PyStr(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace tavrel::engine
