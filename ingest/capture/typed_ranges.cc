#include "ingest/capture/typed_ranges.h"

#include <algorithm>

#include "engine-core/sequence_matcher.h"
#include "engine-core/unicode.h"

namespace tavrel::ingest::TypedImpl {

using engine::PyStr;
using engine::PyUnicode::isPythonWhitespace;
using engine::PyUnicode::isPythonWordChar;

namespace {

constexpr int64_t kLongSide = 20;      // both sides at least this long: compare word by word
constexpr int64_t kTokenLimit = 4000;  // beyond this the word comparison is not tried
constexpr double kMinimumRatio = 0.3;  // below this the change replaced the text

bool blank(std::u32string_view v) {
  return std::all_of(v.begin(), v.end(), [](char32_t c) { return isPythonWhitespace(c); });
}

}  // namespace

const engine::PyRegex& searchLabel() {
  static const engine::PyRegex pattern("search|find|filter|query|поиск|найти|искать",
                                       engine::PyRegexFlags::ignoreCase);
  return pattern;
}

const engine::PyRegex& blanks() {
  static const engine::PyRegex pattern("[ \\t]*\\n\\s*");
  return pattern;
}

std::tuple<int64_t, int64_t, int64_t> textDiff(const PyStr& a, const PyStr& b) {
  std::u32string_view x = a.view(), y = b.view();
  const size_t n = std::min(x.size(), y.size());
  size_t p = 0;
  while (p < n && x[p] == y[p]) ++p;
  size_t s = 0;
  while (s < n - p && x[x.size() - 1 - s] == y[y.size() - 1 - s]) ++s;
  return {static_cast<int64_t>(p), static_cast<int64_t>(x.size() - s),
          static_cast<int64_t>(y.size() - s)};
}

Range widen(const PyStr& text, int64_t lo, int64_t hi) {
  std::u32string_view v = text.view();
  const int64_t n = static_cast<int64_t>(v.size());
  auto word = [&](int64_t i) {
    return i >= 0 && i < n && isPythonWordChar(v[static_cast<size_t>(i)]);
  };
  if (lo >= 0 && lo < n && word(lo)) {
    while (lo > 0 && word(lo - 1)) --lo;
  }
  if (hi > 0 && word(hi - 1)) {
    while (hi < n && word(hi)) ++hi;
  }
  return {lo, hi};
}

std::vector<Range> tokens(const PyStr& text) {
  std::u32string_view v = text.view();
  std::vector<Range> out;
  size_t i = 0;
  while (i < v.size()) {
    if (isPythonWhitespace(v[i])) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < v.size() && !isPythonWhitespace(v[j])) ++j;
    out.emplace_back(static_cast<int64_t>(i), static_cast<int64_t>(j));
    i = j;
  }
  return out;
}

TypedRanges typedRanges(const std::optional<PyStr>& oldText, const std::optional<PyStr>& newText) {
  const PyStr oldT = oldText.value_or(PyStr());
  const PyStr newT = newText.value_or(PyStr());
  auto [p, oe, ne] = textDiff(oldT, newT);
  std::u32string_view nv = newT.view();
  std::u32string_view newMid = nv.substr(static_cast<size_t>(p), static_cast<size_t>(ne - p));
  if (blank(newMid)) return {{}, "deleted"};

  const PyStr oldPiece = oldT.slice(p, oe), newPiece = newT.slice(p, ne);
  if (oldPiece.strip().len() >= kLongSide && newPiece.strip().len() >= kLongSide) {
    if (oldPiece.len() > kTokenLimit || newPiece.len() > kTokenLimit) return {{}, "replaced"};
    std::vector<PyStr> oldWords, newWords;
    for (const Range& r : tokens(oldPiece)) oldWords.push_back(oldPiece.slice(r.first, r.second));
    std::vector<Range> newTokens = tokens(newPiece);
    for (Range& r : newTokens) {
      newWords.push_back(newPiece.slice(r.first, r.second));
      r.first += p;
      r.second += p;
    }
    engine::PySequenceMatcher<PyStr> matcher(std::move(oldWords), std::move(newWords), nullptr,
                                             false);
    if (matcher.ratio() < kMinimumRatio) return {{}, "replaced"};
    TypedRanges result;
    for (const engine::PyOpcode& op : matcher.opcodes()) {
      if ((op.tag == engine::PyOpcode::Tag::replace || op.tag == engine::PyOpcode::Tag::insert) &&
          op.j1 < op.j2) {
        result.ranges.emplace_back(newTokens[static_cast<size_t>(op.j1)].first,
                                   newTokens[static_cast<size_t>(op.j2 - 1)].second);
      }
    }
    if (result.ranges.empty()) return {{}, "deleted"};
    return result;
  }
  return {{widen(newT, p, ne)}, std::nullopt};
}

std::vector<TouchedLine> touchedLines(const PyStr& text, int64_t lo, int64_t hi) {
  std::vector<TouchedLine> out;
  int64_t b = 0;
  for (const PyStr& line : text.split(PyStr("\n"))) {
    const int64_t c = b + line.len();
    const int64_t s = std::max(lo, b), e = std::min(hi, c);
    if (s < e && !blank(text.view().substr(static_cast<size_t>(s), static_cast<size_t>(e - s)))) {
      out.push_back({line.strip(), s - b, e - b, line});
    }
    b = c + 1;
  }
  return out;
}

PyStr joinPieces(const std::vector<PyStr>& pieces) {
  PyStr joined = PyStr(" \xE2\x80\xA6 ").join(pieces).strip();
  return PyStr(blanks().sub("\n", joined.string()));
}

PyStr editRegion(const std::optional<PyStr>& oldText, const PyStr& newText) {
  std::vector<PyStr> pieces;
  for (const Range& r : typedRanges(oldText, newText).ranges) {
    pieces.push_back(newText.slice(r.first, r.second).strip());
  }
  return joinPieces(pieces);
}

}  // namespace tavrel::ingest::TypedImpl
