// Case mapping: lower, upper, casefold, title and the case predicates.
//
// ASCII code points never touch a table (the common case); everything else goes through the
// full mappings of unicode.h. Outputs are reserved at the input's length before mapping,
// since a mapping only ever keeps or grows the length.
//
// lower, upper and casefold walk the text in blocks of kBlock code points: a block that is
// all ASCII (below U+0080) is mapped with a fixed-length loop the compiler turns into vector
// instructions and appended at once; a block with anything else is mapped code point by
// code point. The block test looks at the block alone, so a run of ASCII next to other text
// takes the same path as in a text that is ASCII throughout, and context rules (the final
// sigma) still see the whole text.
#include "engine-core/case.h"

#include <algorithm>

namespace tavrel::engine::PyStrCase {

namespace {

constexpr CodePoint kCapitalSigma = 0x03A3;
constexpr CodePoint kSmallSigma = 0x03C3;
constexpr CodePoint kFinalSigma = 0x03C2;

// Appends c lowered as str.lower() does at index i of s.
inline void appendLower(std::u32string_view s, size_t i, CodePoint c, const PyCaseMap& lowerMap,
                        Scalars& out) {
  if (c < 0x80) {
    out.push_back(c >= 'A' && c <= 'Z' ? c + 0x20 : c);
  } else if (c == kCapitalSigma) {
    out.push_back(isFinalSigma(s, i) ? kFinalSigma : kSmallSigma);
  } else {
    lowerMap.append(c, out);
  }
}

constexpr size_t kBlock = 16;

// Whether the kBlock code points at p are all below U+0080.
inline bool blockIsASCII(const CodePoint* p) {
  CodePoint bits = 0;
  for (size_t k = 0; k < kBlock; ++k) bits |= p[k];
  return bits < 0x80;
}

// Appends the kBlock ASCII code points at p with the letters from `from` to `from` + 25
// shifted by `delta` (A-Z by +0x20 to lower, a-z by -0x20 to upper).
inline void appendMappedBlock(const CodePoint* p, CodePoint from, CodePoint delta, Scalars& out) {
  CodePoint mapped[kBlock];
  for (size_t k = 0; k < kBlock; ++k) {
    CodePoint c = p[k];
    mapped[k] = c + ((c - from) < 26u ? delta : 0u);
  }
  out.append(mapped, kBlock);
}

// Maps s with the shift of appendMappedBlock for all-ASCII blocks and with `one` (called with
// the index and the code point) for everything else, a stretch of kStretch code points at a
// time after a block that is not all ASCII, so text where other scripts are dense pays for
// few block tests.
template <typename MapOne>
Scalars mapByBlocks(std::u32string_view s, CodePoint from, CodePoint delta, MapOne one) {
  constexpr size_t kStretch = 4 * kBlock;
  Scalars out;
  out.reserve(s.size());
  const CodePoint* data = s.data();
  const size_t n = s.size();
  for (size_t i = 0; i < n;) {
    if (n - i >= kBlock && blockIsASCII(data + i)) {
      appendMappedBlock(data + i, from, delta, out);
      i += kBlock;
      continue;
    }
    for (const size_t end = std::min(n, i + kStretch); i < end; ++i) one(i, data[i], out);
  }
  return out;
}

}  // namespace

bool isFinalSigma(std::u32string_view s, size_t i) {
  const PyRangeTable& ignorable = PyUnicodeData::caseIgnorable();
  const PyRangeTable& cased = PyUnicodeData::cased();
  // 1. Backwards over case-ignorable code points: a cased one must come before them.
  size_t j = i;
  while (j > 0 && ignorable.contains(s[j - 1])) --j;
  if (j == 0 || !cased.contains(s[j - 1])) return false;
  // 2. Forwards over case-ignorable code points: no cased one may follow them.
  size_t k = i + 1;
  while (k < s.size() && ignorable.contains(s[k])) ++k;
  return k == s.size() || !cased.contains(s[k]);
}

Scalars lower(std::u32string_view s) {
  const PyCaseMap& map = PyUnicodeData::lowerMap();
  return mapByBlocks(s, 'A', 0x20,
                     [&](size_t i, CodePoint c, Scalars& out) { appendLower(s, i, c, map, out); });
}

Scalars upper(std::u32string_view s) {
  const PyCaseMap& map = PyUnicodeData::upperMap();
  return mapByBlocks(s, 'a', static_cast<CodePoint>(-0x20), [&](size_t, CodePoint c, Scalars& out) {
    if (c < 0x80) {
      out.push_back(c >= 'a' && c <= 'z' ? c - 0x20 : c);
    } else {
      map.append(c, out);
    }
  });
}

Scalars casefold(std::u32string_view s) {
  const PyCaseMap& map = PyUnicodeData::foldMap();
  return mapByBlocks(s, 'A', 0x20, [&](size_t, CodePoint c, Scalars& out) {
    if (c < 0x80) {
      out.push_back(c >= 'A' && c <= 'Z' ? c + 0x20 : c);
    } else {
      map.append(c, out);
    }
  });
}

Scalars title(std::u32string_view s) {
  const PyCaseMap& titleMap = PyUnicodeData::titleMap();
  const PyCaseMap& lowerMap = PyUnicodeData::lowerMap();
  const PyRangeTable& cased = PyUnicodeData::cased();
  Scalars out;
  out.reserve(s.size());
  bool previousCased = false;
  for (size_t i = 0; i < s.size(); ++i) {
    CodePoint c = s[i];
    if (previousCased) {
      appendLower(s, i, c, lowerMap, out);
    } else {
      titleMap.append(c, out);
    }
    // Only the Cased property of the input code point counts, not case-ignorability.
    if (c < 0x80) {
      previousCased = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    } else {
      previousCased = cased.contains(c);
    }
  }
  return out;
}

bool isupper(std::u32string_view s) {
  const PyRangeTable& lowerSet = PyUnicodeData::lower();
  const PyRangeTable& titleSet = PyUnicodeData::title();
  const PyRangeTable& upperSet = PyUnicodeData::upper();
  bool sawUpper = false;
  for (CodePoint c : s) {
    if (c < 0x80) {
      if (c >= 'a' && c <= 'z') return false;
      if (c >= 'A' && c <= 'Z') sawUpper = true;
      continue;
    }
    if (lowerSet.contains(c) || titleSet.contains(c)) return false;
    if (!sawUpper && upperSet.contains(c)) sawUpper = true;
  }
  return sawUpper;
}

bool islower(std::u32string_view s) {
  const PyRangeTable& lowerSet = PyUnicodeData::lower();
  const PyRangeTable& titleSet = PyUnicodeData::title();
  const PyRangeTable& upperSet = PyUnicodeData::upper();
  bool sawLower = false;
  for (CodePoint c : s) {
    if (c < 0x80) {
      if (c >= 'A' && c <= 'Z') return false;
      if (c >= 'a' && c <= 'z') sawLower = true;
      continue;
    }
    if (upperSet.contains(c) || titleSet.contains(c)) return false;
    if (!sawLower && lowerSet.contains(c)) sawLower = true;
  }
  return sawLower;
}

const std::vector<std::pair<CodePoint, Scalars>>& lowersToASCII() {
  static const std::vector<std::pair<CodePoint, Scalars>> table = [] {
    std::vector<std::pair<CodePoint, Scalars>> out;
    const PyCaseMap& map = PyUnicodeData::lowerMap();
    for (uint32_t key : map.keys()) {  // keys() is ascending
      if (key < 0x80 || key > 0x10FFFF || (key >= 0xD800 && key <= 0xDFFF)) continue;
      Scalars mapping = map.mapping(key);
      if (std::none_of(mapping.begin(), mapping.end(), [](CodePoint c) { return c < 0x80; })) {
        continue;
      }
      for (CodePoint& c : mapping) {
        if (c >= 0x80) c = kProjectionMarker;
      }
      out.emplace_back(key, std::move(mapping));
    }
    return out;
  }();
  return table;
}

uint64_t lowersToASCIILetters() {
  static const uint64_t letters = [] {
    uint64_t bits = 0;
    for (const auto& [key, projection] : lowersToASCII()) {
      for (CodePoint c : projection) {
        if (c >= 'a' && c <= 'z') bits |= uint64_t{1} << (c - 'a');
      }
    }
    return bits;
  }();
  return letters;
}

Scalars lowerASCIIProjection(std::u32string_view s) {
  Scalars out;
  if (s.empty()) return out;
  const auto& table = lowersToASCII();
  size_t longest = 1;
  for (const auto& entry : table) longest = std::max(longest, entry.second.size());
  out.reserve(s.size() * longest);
  for (CodePoint c : s) {
    if (c < 0x80) {
      out.push_back(c >= 'A' && c <= 'Z' ? c + 0x20 : c);
      continue;
    }
    auto it = std::lower_bound(table.begin(), table.end(), c,
                               [](const auto& entry, CodePoint v) { return entry.first < v; });
    if (it != table.end() && it->first == c) {
      out.append(it->second);
    } else {
      out.push_back(kProjectionMarker);
    }
  }
  return out;
}

}  // namespace tavrel::engine::PyStrCase
