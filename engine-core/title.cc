// Title cleaning. The steps of cleanTitle, in order: strip white space, drop leading
// decoration up to the first word character or bracket, cut a leading and a trailing unread
// counter, collapse white space.
#include "engine-core/title.h"

#include "engine-core/case.h"

namespace tavrel::engine {

namespace {

constexpr CodePoint kObjectReplacement = 0xFFFC;

}  // namespace

Scalars TextCleanImpl::collapse(std::u32string_view text, bool dropObjectReplacement) {
  Scalars out;
  out.reserve(text.size());
  bool sawSpace = false;
  for (CodePoint c : text) {
    if (dropObjectReplacement && c == kObjectReplacement) continue;
    if (PyUnicode::isPythonWhitespace(c)) {
      sawSpace = true;
      continue;
    }
    if (sawSpace && !out.empty()) out.push_back(U' ');
    sawSpace = false;
    out.push_back(c);
  }
  return out;
}

std::optional<size_t> TextCleanImpl::counterEnd(std::u32string_view text, size_t from) {
  size_t i = from;
  if (i >= text.size() || text[i] != U'(') return std::nullopt;
  ++i;
  size_t digits = i;
  while (i < text.size() && PyUnicode::isPythonDecimal(text[i])) ++i;
  if (i == digits) return std::nullopt;
  if (i < text.size() && text[i] == U'+') ++i;
  if (i >= text.size() || text[i] != U')') return std::nullopt;
  return i + 1;
}

Scalars TextCleanImpl::removeCounter(std::u32string_view t) {
  // Leading counter: cut it and the white space after it.
  size_t i = 0;
  bool cut = false;
  if (auto end = counterEnd(t, 0)) {
    i = *end;
    while (i < t.size() && PyUnicode::isPythonWhitespace(t[i])) ++i;
    cut = true;
  }
  // Trailing counter: "(" digits ["+"] ")" ending the text, its "(" at or after i.
  size_t stop = t.size();
  if (stop - i >= 3 && t[stop - 1] == U')') {
    size_t k = stop - 1;
    if (k > i && t[k - 1] == U'+') --k;
    size_t lastDigit = k;
    while (k > i && PyUnicode::isPythonDecimal(t[k - 1])) --k;
    if (k < lastDigit && k > i && t[k - 1] == U'(') {
      stop = k - 1;
      while (stop > i && PyUnicode::isPythonWhitespace(t[stop - 1])) --stop;
      cut = true;
    }
  }
  if (cut && stop <= i) return Scalars();
  return Scalars(t.substr(i, stop - i));
}

Scalars TextCleanImpl::cleanTitle(std::u32string_view title) {
  // 1. Strip white space at both ends.
  size_t b = 0, e = title.size();
  while (b < e && PyUnicode::isPythonWhitespace(title[b])) ++b;
  while (e > b && PyUnicode::isPythonWhitespace(title[e - 1])) --e;
  // 2. Drop leading decoration up to a word character, "(" or "[".
  while (b < e && !PyUnicode::isPythonWordChar(title[b]) && title[b] != U'(' && title[b] != U'[') {
    ++b;
  }
  if (b == e) return Scalars();
  // 3-5. Unread counters.
  Scalars rest = removeCounter(title.substr(b, e - b));
  // 6. Collapse, keeping U+FFFC.
  return collapse(rest, false);
}

Scalars TextCleanImpl::probeNormTitle(std::u32string_view text) {
  Scalars kept;
  kept.reserve(text.size());
  for (CodePoint c : text) {
    if (c >= 0x2800 && c <= 0x28FF) continue;  // Braille patterns
    if (c >= 0x80 || !((c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'))) {
      std::string_view cat = PyUnicode::category(c);
      if (!cat.empty() && cat[0] == 'S') continue;  // Sm, Sc, Sk, So
    }
    kept.push_back(c);
  }
  if (kept.empty()) return kept;
  return collapse(kept, true);
}

PyStr TextClean::clean(const PyStr& text) {
  if (text.isEmpty()) return PyStr();
  return PyStr(TextCleanImpl::collapse(text.view(), true));
}

PyStr TextClean::cleanTitle(const std::optional<PyStr>& title) {
  if (!title) return PyStr();
  return PyStr(TextCleanImpl::cleanTitle(title->view()));
}

PyStr TextClean::normTitle(const std::optional<PyStr>& title) {
  return PyStr(PyStrCase::lower(TextCleanImpl::cleanTitle(title ? title->view() : U"")));
}

PyStr TextClean::probeNormTitle(const PyStr& text) {
  return PyStr(TextCleanImpl::probeNormTitle(text.view()));
}

}  // namespace tavrel::engine
