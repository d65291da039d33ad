// Loading and lookup of the Unicode 15.0.0 tables, and UTF-8 conversion.
//
// The generated header holds every table as constant arrays (see gen/gen_unicode_tables.py);
// each accessor below wraps its arrays into a lookup structure once, behind a function-local
// static (the language's one-time initialisation), so that a process only pays for the
// tables it uses and concurrent first users wait for one construction.
#include "engine-core/unicode.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>

#include "engine-core/unicode_tables.h"

namespace tavrel::engine {

namespace {

uint32_t parseHex(std::string_view text) {
  uint32_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) {
    throw std::invalid_argument("bad hexadecimal table value: " + std::string(text));
  }
  return value;
}

uint32_t parseDecimal(std::string_view text) {
  uint32_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) {
    throw std::invalid_argument("bad decimal table value: " + std::string(text));
  }
  return value;
}

bool isTableWhitespace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace

std::vector<std::string> PyTableText::items(std::string_view text) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t comma = text.find(',', pos);
    if (comma == std::string_view::npos) comma = text.size();
    std::string item;
    for (size_t i = pos; i < comma; ++i) {
      if (!isTableWhitespace(text[i])) item.push_back(text[i]);
    }
    if (!item.empty()) out.push_back(std::move(item));
    pos = comma + 1;
  }
  return out;
}

// ---- PyRangeTable ----

PyRangeTable::PyRangeTable(std::string_view text) {
  for (const std::string& item : PyTableText::items(text)) {
    std::string_view v(item);
    size_t dash = v.find('-');
    uint32_t lo = parseHex(dash == std::string_view::npos ? v : v.substr(0, dash));
    uint32_t hi = dash == std::string_view::npos ? lo : parseHex(v.substr(dash + 1));
    starts_.push_back(lo);
    ends_.push_back(hi);
  }
}

PyRangeTable::PyRangeTable(const uint32_t* starts, const uint32_t* ends, size_t count)
    : starts_(starts, starts + count), ends_(ends, ends + count) {}

bool PyRangeTable::contains(uint32_t c) const {
  // k = number of starts at or below c; the candidate range is k - 1.
  auto it = std::upper_bound(starts_.begin(), starts_.end(), c);
  if (it == starts_.begin()) return false;
  size_t k = static_cast<size_t>(it - starts_.begin());
  return c <= ends_[k - 1];
}

std::vector<std::pair<uint32_t, uint32_t>> PyRangeTable::ranges() const {
  std::vector<std::pair<uint32_t, uint32_t>> out;
  out.reserve(starts_.size());
  for (size_t i = 0; i < starts_.size(); ++i) out.emplace_back(starts_[i], ends_[i]);
  return out;
}

uint64_t PyRangeTable::size() const {
  uint64_t n = 0;
  for (size_t i = 0; i < starts_.size(); ++i) n += ends_[i] - starts_[i] + 1;
  return n;
}

// ---- PyCaseMap ----

PyCaseMap::PyCaseMap(std::string_view text) {
  std::vector<std::pair<uint32_t, uint64_t>> entries;
  for (const std::string& item : PyTableText::items(text)) {
    std::string_view v(item);
    size_t eq = v.find('=');
    if (eq != std::string_view::npos) {
      uint32_t key = parseHex(v.substr(0, eq));
      uint64_t packed = 0;
      int shift = 0;
      std::string_view rest = v.substr(eq + 1);
      while (true) {
        size_t dot = rest.find('.');
        if (shift > 42) throw std::invalid_argument("case mapping longer than 3: " + item);
        packed |= static_cast<uint64_t>(parseHex(rest.substr(0, dot))) << shift;
        shift += 21;
        if (dot == std::string_view::npos) break;
        rest = rest.substr(dot + 1);
      }
      entries.emplace_back(key, packed);
      continue;
    }
    size_t c1 = v.find(':');
    size_t c2 = c1 == std::string_view::npos ? c1 : v.find(':', c1 + 1);
    if (c2 == std::string_view::npos || v.find(':', c2 + 1) != std::string_view::npos) {
      throw std::invalid_argument("bad case-map item: " + item);
    }
    std::string_view range = v.substr(0, c1);
    size_t dash = range.find('-');
    if (dash == std::string_view::npos) throw std::invalid_argument("bad case-map range: " + item);
    uint32_t a = parseHex(range.substr(0, dash));
    uint32_t b = parseHex(range.substr(dash + 1));
    uint32_t step = parseDecimal(v.substr(c1 + 1, c2 - c1 - 1));
    std::string_view delta = v.substr(c2 + 1);
    if (step == 0 || delta.size() < 2 || (delta[0] != '+' && delta[0] != '-')) {
      throw std::invalid_argument("bad case-map step or delta: " + item);
    }
    int64_t d = parseHex(delta.substr(1));
    if (delta[0] == '-') d = -d;
    for (uint64_t c = a; c <= b; c += step) {
      entries.emplace_back(static_cast<uint32_t>(c),
                           static_cast<uint64_t>(static_cast<int64_t>(c) + d) & 0x1FFFFF);
    }
  }
  build(std::move(entries));
}

PyCaseMap::PyCaseMap(const uint32_t* keys, const uint64_t* values, size_t count) {
  std::vector<std::pair<uint32_t, uint64_t>> entries;
  entries.reserve(count);
  for (size_t i = 0; i < count; ++i) entries.emplace_back(keys[i], values[i]);
  build(std::move(entries));
}

void PyCaseMap::build(std::vector<std::pair<uint32_t, uint64_t>> entries) {
  // Later entries replace earlier ones for the same key: keep the last by a stable sort.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const auto& x, const auto& y) { return x.first < y.first; });
  std::vector<std::pair<uint32_t, uint64_t>> unique;
  for (const auto& e : entries) {
    if (!unique.empty() && unique.back().first == e.first) {
      unique.back() = e;
    } else {
      unique.push_back(e);
    }
  }
  for (const auto& [key, value] : unique) {
    uint32_t block = key >> kBlockBits;
    if (block >= index_.size()) index_.resize(block + 1, 0);
    if (index_[block] == 0) {
      slots_.resize(slots_.size() + (1u << kBlockBits), -1);
      index_[block] = static_cast<uint16_t>(slots_.size() >> kBlockBits);
    }
    size_t slot = (static_cast<size_t>(index_[block] - 1) << kBlockBits) | (key & kBlockMask);
    slots_[slot] = static_cast<int32_t>(values_.size());
    values_.push_back(value);
    keys_.push_back(key);
  }
}

// ---- PyCategoryTable ----

PyCategoryTable::PyCategoryTable(std::vector<std::string> names, std::string_view runs)
    : names_(std::move(names)) {
  for (const std::string& item : PyTableText::items(runs)) {
    std::string_view v(item);
    size_t colon = v.find(':');
    if (colon == std::string_view::npos) throw std::invalid_argument("bad category run: " + item);
    uint32_t index = parseDecimal(v.substr(colon + 1));
    if (index > 255 || index >= names_.size()) {
      throw std::invalid_argument("bad category index: " + item);
    }
    starts_.push_back(parseHex(v.substr(0, colon)));
    index_.push_back(static_cast<uint8_t>(index));
  }
}

PyCategoryTable::PyCategoryTable(std::vector<std::string> names, const uint32_t* starts,
                                 const uint8_t* index, size_t count)
    : names_(std::move(names)), starts_(starts, starts + count), index_(index, index + count) {}

std::string_view PyCategoryTable::category(uint32_t c) const {
  if (starts_.empty()) return {};
  auto it = std::upper_bound(starts_.begin(), starts_.end(), c);
  size_t k = static_cast<size_t>(it - starts_.begin());
  size_t run = k == 0 ? 0 : k - 1;
  return names_[index_[run]];
}

// ---- PyUnicodeData ----

namespace PyUnicodeData {

#define TAVREL_RANGE_TABLE(fn, Name)                                                      \
  const PyRangeTable& fn() {                                                              \
    static const PyRangeTable table(generated::k##Name##Starts, generated::k##Name##Ends, \
                                    generated::k##Name##Count);                           \
    return table;                                                                         \
  }
TAVREL_RANGE_TABLE(alpha, Alpha)
TAVREL_RANGE_TABLE(decimal, Decimal)
TAVREL_RANGE_TABLE(digit, Digit)
TAVREL_RANGE_TABLE(numeric, Numeric)
TAVREL_RANGE_TABLE(alnum, Alnum)
TAVREL_RANGE_TABLE(lower, Lower)
TAVREL_RANGE_TABLE(upper, Upper)
TAVREL_RANGE_TABLE(title, Title)
TAVREL_RANGE_TABLE(space, Space)
TAVREL_RANGE_TABLE(cased, Cased)
TAVREL_RANGE_TABLE(caseIgnorable, CaseIgnorable)
TAVREL_RANGE_TABLE(linebreak, Linebreak)
TAVREL_RANGE_TABLE(word, Word)
TAVREL_RANGE_TABLE(nfkcNetlocDelimiter, NfkcNetlocDelimiter)
#undef TAVREL_RANGE_TABLE

#define TAVREL_CASE_MAP(fn, Name)                                                    \
  const PyCaseMap& fn() {                                                            \
    static const PyCaseMap map(generated::k##Name##Keys, generated::k##Name##Values, \
                               generated::k##Name##Count);                           \
    return map;                                                                      \
  }
TAVREL_CASE_MAP(lowerMap, LowerMap)
TAVREL_CASE_MAP(upperMap, UpperMap)
TAVREL_CASE_MAP(titleMap, TitleMap)
TAVREL_CASE_MAP(foldMap, FoldMap)
#undef TAVREL_CASE_MAP

const std::vector<std::string>& categoryNames() {
  static const std::vector<std::string> names = {
      "Cc", "Cf", "Cn", "Co", "Cs", "Ll", "Lm", "Lo", "Lt", "Lu", "Mc", "Me", "Mn", "Nd", "Nl",
      "No", "Pc", "Pd", "Pe", "Pf", "Pi", "Po", "Ps", "Sc", "Sk", "Sm", "So", "Zl", "Zp", "Zs"};
  return names;
}

const PyCategoryTable& category() {
  static const PyCategoryTable table(categoryNames(), generated::kCategoryStarts,
                                     generated::kCategoryIndex, generated::kCategoryCount);
  return table;
}

}  // namespace PyUnicodeData

// ---- PyUnicode ----

namespace PyUnicode {

std::string_view category(CodePoint c) { return PyUnicodeData::category().category(c); }

std::optional<int> decimalValue(CodePoint c) {
  // Every Nd range of Unicode 15.0.0 is made of whole runs of ten digits 0-9, so the value
  // is the distance from the range's start modulo 10.
  for (const auto& [lo, hi] : PyUnicodeData::decimal().ranges()) {
    if (c < lo) break;
    if (c <= hi) return static_cast<int>((c - lo) % 10);
  }
  return std::nullopt;
}

Scalars lowerMapping(CodePoint c) { return PyUnicodeData::lowerMap().mapping(c); }
Scalars upperMapping(CodePoint c) { return PyUnicodeData::upperMap().mapping(c); }
Scalars titleMapping(CodePoint c) { return PyUnicodeData::titleMap().mapping(c); }
Scalars foldMapping(CodePoint c) { return PyUnicodeData::foldMap().mapping(c); }

std::vector<std::pair<uint32_t, uint32_t>> pythonWhitespaceRanges() {
  return PyUnicodeData::space().ranges();
}
std::vector<std::pair<uint32_t, uint32_t>> pythonWordCharRanges() {
  return PyUnicodeData::word().ranges();
}
std::vector<std::pair<uint32_t, uint32_t>> pythonDecimalRanges() {
  return PyUnicodeData::decimal().ranges();
}

}  // namespace PyUnicode

// ---- PyUTF8 ----

Scalars PyUTF8::decode(std::string_view bytes) {
  Scalars out;
  out.reserve(bytes.size());
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  const size_t n = bytes.size();
  size_t i = 0;
  while (i < n) {
    uint8_t b0 = p[i];
    if (b0 < 0x80) {
      out.push_back(b0);
      ++i;
      continue;
    }
    // Length and the allowed range of the second byte (Unicode Table 3-7).
    int need;
    uint8_t lo = 0x80, hi = 0xBF;
    uint32_t cp;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      need = 1;
      cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      need = 2;
      cp = b0 & 0x0F;
      if (b0 == 0xE0) lo = 0xA0;
      if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      need = 3;
      cp = b0 & 0x07;
      if (b0 == 0xF0) lo = 0x90;
      if (b0 == 0xF4) hi = 0x8F;
    } else {
      out.push_back(0xFFFD);  // 80-C1, F5-FF cannot start a sequence
      ++i;
      continue;
    }
    size_t j = i + 1;
    bool ok = true;
    for (int k = 0; k < need; ++k, ++j) {
      uint8_t lim_lo = k == 0 ? lo : 0x80;
      uint8_t lim_hi = k == 0 ? hi : 0xBF;
      if (j >= n || p[j] < lim_lo || p[j] > lim_hi) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (p[j] & 0x3F);
    }
    if (ok) {
      out.push_back(cp);
    } else {
      // One U+FFFD for the maximal subpart; resume at the byte that did not fit.
      out.push_back(0xFFFD);
    }
    i = j;
  }
  return out;
}

void PyUTF8::append(CodePoint c, std::string& out) {
  uint32_t v = c;
  if (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) v = 0xFFFD;
  if (v < 0x80) {
    out.push_back(static_cast<char>(v));
  } else if (v < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (v >> 6)));
    out.push_back(static_cast<char>(0x80 | (v & 0x3F)));
  } else if (v < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (v >> 12)));
    out.push_back(static_cast<char>(0x80 | ((v >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (v & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (v >> 18)));
    out.push_back(static_cast<char>(0x80 | ((v >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((v >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (v & 0x3F)));
  }
}

std::string PyUTF8::encode(std::u32string_view scalars) {
  std::string out;
  out.reserve(scalars.size());
  for (CodePoint c : scalars) append(c, out);
  return out;
}

}  // namespace tavrel::engine
