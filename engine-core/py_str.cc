// Python's str algorithms over code-point arrays, and PyStr's forwarding methods.
//
// Each algorithm follows CPython 3.12's own (Objects/stringlib): the same index
// normalisation, the same scan directions and the same treatment of empty pieces, so that
// every result, including the odd corners (empty separators for replace, maxsplit with
// trailing white space, \r\n in splitlines), is Python's.
#include "engine-core/py_str.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine-core/case.h"

namespace tavrel::engine {

namespace {

constexpr int64_t kMaxCount = std::numeric_limits<int64_t>::max();

[[noreturn]] void valueError(const char* message) {
  throw PyStrError(PyStrError::Kind::valueError, message);
}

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

inline bool isSpace(CodePoint c) { return PyUnicode::isPythonWhitespace(c); }

Scalars sub(std::u32string_view s, size_t from, size_t to) {
  return Scalars(s.substr(from, to - from));
}

// The first start at or after `from` where `needle` occurs in `hay`, or npos: the answer of
// std::u32string_view::find, which every forward substring search here goes through.
//
// Candidates are found 16 starts at a time: a start is a candidate when the code points at
// it and at its needle-length - 1 offset equal the needle's first and last ones (four SSE2
// compares of four code points each, turned into one bit mask); only candidates are compared
// in full. Texts where the needle's first and last code points are rare, as in most
// searches, are thus read once at vector speed.
size_t findScalars(std::u32string_view hay, std::u32string_view needle, size_t from = 0) {
  const size_t n = hay.size();
  const size_t m = needle.size();
  if (m == 0 || m > n || from > n - m) return hay.find(needle, from);
  const CodePoint* h = hay.data();
  const CodePoint first = needle.front();
  const CodePoint last = needle.back();
  const size_t lastStart = n - m;
  auto matchesAt = [&](size_t start) {
    return m <= 2 || std::equal(h + start + 1, h + start + m - 1, needle.data() + 1);
  };
  size_t i = from;
#if defined(__SSE2__)
  const __m128i firsts = _mm_set1_epi32(static_cast<int>(first));
  const __m128i lasts = _mm_set1_epi32(static_cast<int>(last));
  // Starts i to i + 15 are all possible while i + 15 <= lastStart.
  for (; i <= lastStart && lastStart - i >= 15; i += 16) {
    unsigned mask = 0;
    for (unsigned k = 0; k < 4; ++k) {
      const CodePoint* p = h + i + 4 * k;
      __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + m - 1));
      __m128i both = _mm_and_si128(_mm_cmpeq_epi32(a, firsts), _mm_cmpeq_epi32(b, lasts));
      mask |= static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(both))) << (4 * k);
    }
    for (; mask != 0; mask &= mask - 1) {
      size_t start = i + static_cast<size_t>(__builtin_ctz(mask));
      if (matchesAt(start)) return start;
    }
  }
#endif
  for (; i <= lastStart; ++i) {
    if (h[i] == first && h[i + m - 1] == last && matchesAt(i)) return i;
  }
  return std::u32string_view::npos;
}

}  // namespace

// ---- PyStrOps ----

int64_t PyStrOps::find(std::u32string_view s, std::u32string_view needle,
                       std::optional<int64_t> start, std::optional<int64_t> end) {
  int64_t b, e;
  adjustIndices(static_cast<int64_t>(s.size()), start, end, b, e);
  if (e - b < static_cast<int64_t>(needle.size())) return -1;
  size_t pos = findScalars(s.substr(0, static_cast<size_t>(e)), needle, static_cast<size_t>(b));
  return pos == std::u32string_view::npos ? -1 : static_cast<int64_t>(pos);
}

int64_t PyStrOps::rfind(std::u32string_view s, std::u32string_view needle,
                        std::optional<int64_t> start, std::optional<int64_t> end) {
  int64_t b, e;
  adjustIndices(static_cast<int64_t>(s.size()), start, end, b, e);
  if (e - b < static_cast<int64_t>(needle.size())) return -1;
  std::u32string_view window = s.substr(static_cast<size_t>(b), static_cast<size_t>(e - b));
  size_t pos = window.rfind(needle);
  return pos == std::u32string_view::npos ? -1 : b + static_cast<int64_t>(pos);
}

int64_t PyStrOps::count(std::u32string_view s, std::u32string_view needle,
                        std::optional<int64_t> start, std::optional<int64_t> end) {
  int64_t b, e;
  adjustIndices(static_cast<int64_t>(s.size()), start, end, b, e);
  if (e - b < static_cast<int64_t>(needle.size())) return 0;
  if (needle.empty()) return e - b + 1;
  std::u32string_view window = s.substr(0, static_cast<size_t>(e));
  int64_t n = 0;
  size_t pos = static_cast<size_t>(b);
  while ((pos = findScalars(window, needle, pos)) != std::u32string_view::npos) {
    ++n;
    pos += needle.size();
  }
  return n;
}

Scalars PyStrOps::replace(std::u32string_view s, std::u32string_view old, std::u32string_view with,
                          int64_t count) {
  if (count < 0) count = kMaxCount;
  if (count == 0 || old.size() > s.size()) return Scalars(s);
  Scalars out;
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
  size_t pos = findScalars(s, old);
  if (pos == std::u32string_view::npos) return Scalars(s);
  out.reserve(s.size());
  size_t last = 0;
  while (pos != std::u32string_view::npos && count > 0) {
    out.append(s.substr(last, pos - last));
    out.append(with);
    last = pos + old.size();
    --count;
    pos = count > 0 ? findScalars(s, old, last) : std::u32string_view::npos;
  }
  out.append(s.substr(last));
  return out;
}

Scalars PyStrOps::join(std::u32string_view sep, const std::vector<Scalars>& items) {
  Scalars out;
  if (items.empty()) return out;
  size_t total = sep.size() * (items.size() - 1);
  for (const Scalars& item : items) total += item.size();
  out.reserve(total);
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out.append(sep);
    out.append(items[i]);
  }
  return out;
}

Scalars PyStrOps::slice(std::u32string_view s, std::optional<int64_t> start,
                        std::optional<int64_t> end, std::optional<int64_t> stepArg) {
  // slice.indices: normalise step, then start and stop against [lower, upper].
  int64_t step = stepArg.value_or(1);
  if (step == 0) valueError("slice step cannot be zero");
  if (step < -kMaxCount) step = -kMaxCount;
  const int64_t len = static_cast<int64_t>(s.size());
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
  if (step == 1) return Scalars(s.substr(static_cast<size_t>(b), static_cast<size_t>(n)));
  Scalars out;
  out.reserve(static_cast<size_t>(n));
  for (int64_t i = 0, pos = b; i < n; ++i, pos += step) out.push_back(s[static_cast<size_t>(pos)]);
  return out;
}

Scalars PyStrOps::strip(std::u32string_view s, const std::optional<std::u32string_view>& chars,
                        bool left, bool right) {
  auto stripped = [&](CodePoint c) {
    return chars ? chars->find(c) != std::u32string_view::npos : isSpace(c);
  };
  size_t i = 0, j = s.size();
  if (left) {
    while (i < j && stripped(s[i])) ++i;
  }
  if (right) {
    while (j > i && stripped(s[j - 1])) --j;
  }
  return sub(s, i, j);
}

namespace {

// The pieces of an rsplit or of splitlines as [begin, end) spans, in left-to-right order.
// Spans are gathered first and the pieces built afterwards, so that the result is allocated
// once at its exact size.
using Spans = std::vector<std::pair<size_t, size_t>>;

// Calls piece(begin, end) for every piece of s.split(sep, maxsplit), left to right.
template <typename Piece>
void forEachSplitPiece(std::u32string_view s, const std::optional<std::u32string_view>& sep,
                       int64_t maxsplit, Piece piece) {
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
    size_t pos = findScalars(s, *sep, i);
    if (pos == std::u32string_view::npos) break;
    piece(i, pos);
    i = pos + sep->size();
  }
  piece(i, n);
}

// The pieces of s.split(sep, maxsplit). The pieces are counted first, so that the result is
// allocated once at its exact size and no list of positions is kept between the passes.
template <typename T>
std::vector<T> splitPieces(std::u32string_view s, const std::optional<std::u32string_view>& sep,
                           int64_t maxsplit) {
  size_t count = 0;
  forEachSplitPiece(s, sep, maxsplit, [&](size_t, size_t) { ++count; });
  std::vector<T> out;
  out.reserve(count);
  forEachSplitPiece(s, sep, maxsplit,
                    [&](size_t b, size_t e) { out.emplace_back(s.substr(b, e - b)); });
  return out;
}

Spans rsplitSpans(std::u32string_view s, const std::optional<std::u32string_view>& sep,
                  int64_t maxsplit) {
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
    if (pos == std::u32string_view::npos) break;
    out.emplace_back(pos + sep->size(), j);
    j = pos;
  }
  out.emplace_back(0, j);
  std::reverse(out.begin(), out.end());
  return out;
}

Spans splitlinesSpans(std::u32string_view s, bool keepends) {
  Spans out;
  const size_t n = s.size();
  const PyRangeTable& linebreak = PyUnicodeData::linebreak();
  auto isBreak = [&](CodePoint c) {
    if (c < 0x80) return (c >= 0x0A && c <= 0x0D) || (c >= 0x1C && c <= 0x1E);
    return linebreak.contains(c);
  };
  size_t i = 0, j = 0;
  while (i < n) {
    while (i < n && !isBreak(s[i])) ++i;
    size_t eol = i;
    if (i < n) {
      if (s[i] == U'\r' && i + 1 < n && s[i + 1] == U'\n') {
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

template <typename T>
std::vector<T> piecesOf(std::u32string_view s, const Spans& spans) {
  std::vector<T> out;
  out.reserve(spans.size());
  for (const auto& [b, e] : spans) out.emplace_back(s.substr(b, e - b));
  return out;
}

}  // namespace

std::vector<Scalars> PyStrOps::split(std::u32string_view s,
                                     const std::optional<std::u32string_view>& sep,
                                     int64_t maxsplit) {
  return splitPieces<Scalars>(s, sep, maxsplit);
}

std::vector<Scalars> PyStrOps::rsplit(std::u32string_view s,
                                      const std::optional<std::u32string_view>& sep,
                                      int64_t maxsplit) {
  return piecesOf<Scalars>(s, rsplitSpans(s, sep, maxsplit));
}

std::vector<Scalars> PyStrOps::splitlines(std::u32string_view s, bool keepends) {
  return piecesOf<Scalars>(s, splitlinesSpans(s, keepends));
}

PyStrOps::Partition PyStrOps::partition(std::u32string_view s, std::u32string_view sep) {
  if (sep.empty()) valueError("empty separator");
  size_t pos = findScalars(s, sep);
  if (pos == std::u32string_view::npos) return {Scalars(s), {}, {}};
  return {sub(s, 0, pos), Scalars(sep), sub(s, pos + sep.size(), s.size())};
}

PyStrOps::Partition PyStrOps::rpartition(std::u32string_view s, std::u32string_view sep) {
  if (sep.empty()) valueError("empty separator");
  size_t pos = s.rfind(sep);
  if (pos == std::u32string_view::npos) return {{}, {}, Scalars(s)};
  return {sub(s, 0, pos), Scalars(sep), sub(s, pos + sep.size(), s.size())};
}

// ---- PyStr ----

namespace {

template <typename Pred>
bool allOf(const Scalars& s, Pred pred) {
  if (s.empty()) return false;
  return std::all_of(s.begin(), s.end(), pred);
}

inline bool isAsciiAlpha(CodePoint c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
inline bool isAsciiDigit(CodePoint c) { return c >= '0' && c <= '9'; }

}  // namespace

PyStr::PyStr(std::string_view utf8) : scalars_(PyUTF8::decode(utf8)) {}

std::string PyStr::string() const { return PyUTF8::encode(scalars_); }

std::vector<uint8_t> PyStr::utf8() const {
  std::string s = string();
  return std::vector<uint8_t>(s.begin(), s.end());
}

std::string PyStr::debugDescription() const {
  // Python's repr: single quotes unless the text has one and no double quote; printable
  // code points as they are, the rest escaped.
  bool single = scalars_.find(U'\'') == Scalars::npos || scalars_.find(U'"') != Scalars::npos;
  char quote = single ? '\'' : '"';
  std::string out(1, quote);
  for (CodePoint c : scalars_) {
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
  return PyStr(Scalars(1, scalars_[static_cast<size_t>(i)]));
}

PyStr PyStr::slice(std::optional<int64_t> start, std::optional<int64_t> end) const {
  return PyStr(PyStrOps::slice(scalars_, start, end, 1));
}

PyStr PyStr::slice(std::optional<int64_t> start, std::optional<int64_t> end,
                   std::optional<int64_t> step) const {
  return PyStr(PyStrOps::slice(scalars_, start, end, step));
}

bool PyStr::contains(const PyStr& needle) const {
  return findScalars(view(), needle.view()) != std::u32string_view::npos;
}

int64_t PyStr::find(const PyStr& needle, std::optional<int64_t> start,
                    std::optional<int64_t> end) const {
  return PyStrOps::find(scalars_, needle.scalars_, start, end);
}

int64_t PyStr::rfind(const PyStr& needle, std::optional<int64_t> start,
                     std::optional<int64_t> end) const {
  return PyStrOps::rfind(scalars_, needle.scalars_, start, end);
}

int64_t PyStr::count(const PyStr& needle, std::optional<int64_t> start,
                     std::optional<int64_t> end) const {
  return PyStrOps::count(scalars_, needle.scalars_, start, end);
}

bool PyStr::startswith(const PyStr& prefix) const { return view().starts_with(prefix.view()); }

bool PyStr::startswith(const std::vector<PyStr>& prefixes) const {
  return std::any_of(prefixes.begin(), prefixes.end(),
                     [&](const PyStr& p) { return startswith(p); });
}

bool PyStr::endswith(const PyStr& suffix) const { return view().ends_with(suffix.view()); }

bool PyStr::endswith(const std::vector<PyStr>& suffixes) const {
  return std::any_of(suffixes.begin(), suffixes.end(), [&](const PyStr& p) { return endswith(p); });
}

PyStr PyStr::replace(const PyStr& old, const PyStr& with, int64_t count) const {
  return PyStr(PyStrOps::replace(scalars_, old.scalars_, with.scalars_, count));
}

PyStr PyStr::join(const std::vector<PyStr>& items) const {
  Scalars out;
  if (items.empty()) return PyStr();
  size_t total = scalars_.size() * (items.size() - 1);
  for (const PyStr& item : items) total += item.scalars_.size();
  out.reserve(total);
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += scalars_;
    out += items[i].scalars_;
  }
  return PyStr(std::move(out));
}

namespace {
std::optional<std::u32string_view> charsView(const std::optional<PyStr>& chars) {
  if (!chars) return std::nullopt;
  return chars->view();
}
}  // namespace

PyStr PyStr::strip(const std::optional<PyStr>& chars) const {
  return PyStr(PyStrOps::strip(scalars_, charsView(chars), true, true));
}
PyStr PyStr::lstrip(const std::optional<PyStr>& chars) const {
  return PyStr(PyStrOps::strip(scalars_, charsView(chars), true, false));
}
PyStr PyStr::rstrip(const std::optional<PyStr>& chars) const {
  return PyStr(PyStrOps::strip(scalars_, charsView(chars), false, true));
}

std::vector<PyStr> PyStr::split(const std::optional<PyStr>& sep, int64_t maxsplit) const {
  return splitPieces<PyStr>(scalars_, charsView(sep), maxsplit);
}

std::vector<PyStr> PyStr::rsplit(const std::optional<PyStr>& sep, int64_t maxsplit) const {
  return piecesOf<PyStr>(scalars_, rsplitSpans(scalars_, charsView(sep), maxsplit));
}

std::vector<PyStr> PyStr::splitlines(bool keepends) const {
  return piecesOf<PyStr>(scalars_, splitlinesSpans(scalars_, keepends));
}

PyStr::Partition PyStr::partition(const PyStr& sep) const {
  PyStrOps::Partition p = PyStrOps::partition(scalars_, sep.scalars_);
  return {PyStr(std::move(p.head)), PyStr(std::move(p.separator)), PyStr(std::move(p.tail))};
}

PyStr::Partition PyStr::rpartition(const PyStr& sep) const {
  PyStrOps::Partition p = PyStrOps::rpartition(scalars_, sep.scalars_);
  return {PyStr(std::move(p.head)), PyStr(std::move(p.separator)), PyStr(std::move(p.tail))};
}

PyStr PyStr::removeprefix(const PyStr& prefix) const {
  if (!prefix.isEmpty() && startswith(prefix)) {
    return PyStr(view().substr(prefix.scalars_.size()));
  }
  return *this;
}

PyStr PyStr::removesuffix(const PyStr& suffix) const {
  if (!suffix.isEmpty() && endswith(suffix)) {
    return PyStr(view().substr(0, scalars_.size() - suffix.scalars_.size()));
  }
  return *this;
}

PyStr PyStr::lower() const { return PyStr(PyStrCase::lower(scalars_)); }
PyStr PyStr::upper() const { return PyStr(PyStrCase::upper(scalars_)); }
PyStr PyStr::casefold() const { return PyStr(PyStrCase::casefold(scalars_)); }
PyStr PyStr::title() const { return PyStr(PyStrCase::title(scalars_)); }

bool PyStr::isalpha() const {
  return allOf(scalars_,
               [](CodePoint c) { return c < 0x80 ? isAsciiAlpha(c) : PyUnicode::isAlpha(c); });
}
bool PyStr::isdecimal() const { return allOf(scalars_, PyUnicode::isPythonDecimal); }
bool PyStr::isdigit() const {
  return allOf(scalars_,
               [](CodePoint c) { return c < 0x80 ? isAsciiDigit(c) : PyUnicode::isDigit(c); });
}
bool PyStr::isnumeric() const {
  return allOf(scalars_,
               [](CodePoint c) { return c < 0x80 ? isAsciiDigit(c) : PyUnicode::isNumeric(c); });
}
bool PyStr::isalnum() const {
  return allOf(scalars_, [](CodePoint c) {
    return c < 0x80 ? isAsciiAlpha(c) || isAsciiDigit(c) : PyUnicode::isAlnum(c);
  });
}
bool PyStr::isspace() const { return allOf(scalars_, isSpace); }
bool PyStr::isupper() const { return PyStrCase::isupper(scalars_); }
bool PyStr::islower() const { return PyStrCase::islower(scalars_); }
bool PyStr::isascii() const {
  return std::all_of(scalars_.begin(), scalars_.end(), [](CodePoint c) { return c < 0x80; });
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
  mix(scalars_.size(), 8);
  for (CodePoint c : scalars_) mix(c, 4);
  return static_cast<size_t>(h);
}

PyStr PyUnicode::decodeUTF8(std::string_view bytes) { return PyStr(PyUTF8::decode(bytes)); }

PyStr PyUnicode::decodeUTF8(std::span<const uint8_t> bytes) {
  return PyStr(
      PyUTF8::decode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
}

}  // namespace tavrel::engine
