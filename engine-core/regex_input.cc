#include "engine-core/regex_input.h"

#include <algorithm>

#include "engine-core/case.h"
#include "engine-core/unicode.h"

namespace tavrel::engine {

PyText::PyText(std::u32string_view scalars, PyRegexLowering lowering) {
  cpCount = static_cast<int64_t>(scalars.size());
  matchString.reserve(scalars.size());
  int64_t astral = 0;
  for (char32_t c : scalars) {
    uint32_t l = c;
    if (lowering == PyRegexLowering::ascii) {
      if (l >= 'A' && l <= 'Z') l += 32;
    } else if (lowering == PyRegexLowering::unicode) {
      l = PyRegexUnicode::lower(l);
    }
    if (l < 0x10000) {
      matchString.push_back(static_cast<char16_t>(l));
    } else {
      matchString.push_back(static_cast<char16_t>(0xD7C0 + (l >> 10)));
      matchString.push_back(static_cast<char16_t>(0xDC00 + (l & 0x3FF)));
      ++astral;
    }
  }
  utf16Count = static_cast<int64_t>(matchString.size());
  if (astral > 0) {
    cpOfU16.assign(static_cast<size_t>(utf16Count + 1), 0);
    u16OfCP.assign(static_cast<size_t>(cpCount + 1), 0);
    int32_t u = 0;
    for (size_t j = 0; j < scalars.size(); ++j) {
      u16OfCP[j] = u;
      cpOfU16[static_cast<size_t>(u)] = static_cast<int32_t>(j);
      if (matchString[static_cast<size_t>(u)] >= 0xD800 &&
          matchString[static_cast<size_t>(u)] <= 0xDBFF &&
          static_cast<uint32_t>(scalars[j]) >= 0x10000) {
        cpOfU16[static_cast<size_t>(u + 1)] = static_cast<int32_t>(j);
        u += 2;
      } else {
        u += 1;
      }
    }
    u16OfCP[scalars.size()] = static_cast<int32_t>(utf16Count);
    cpOfU16[static_cast<size_t>(utf16Count)] = static_cast<int32_t>(cpCount);
  }
}

PyTextSummary::PyTextSummary(std::u32string_view scalars) {
  constexpr uint32_t kNone = 0xFFFFFFFF;
  uint32_t previous = kNone, previousLetter = kNone;
  for (char32_t c : scalars) {
    if (c >= 128) {
      nonASCII = true;
      previous = kNone;  // a code point above U+007F ends both chains
      previousLetter = kNone;
      continue;
    }
    words[c >> 6] |= uint64_t{1} << (c & 63);
    if (previous != kNone) words[3 + 2 * previous + (c >> 6)] |= uint64_t{1} << (c & 63);
    uint32_t folded = c | 0x20;
    if (folded >= 'a' && folded <= 'z') {
      uint32_t letter = folded - 'a';
      words[2] |= uint64_t{1} << letter;
      if (previousLetter != kNone) {
        uint32_t k = 26 * previousLetter + letter;
        words[259 + (k >> 6)] |= uint64_t{1} << (k & 63);
      }
      previousLetter = letter;
    } else {
      previousLetter = kNone;
    }
    previous = c;
  }
}

PyLowercaseNeedle::PyLowercaseNeedle(const PyStr& needle) : scalars(needle.scalars()) {
  for (char32_t c : scalars) {
    if (c >= 128) ascii = false;
    if (c >= 'a' && c <= 'z') letters |= uint64_t{1} << (c - 'a');
  }
}

PyRegexInput::PyRegexInput(std::string_view s) : storage_(std::make_shared<PyRegexInputStorage>()) {
  storage_->scalars = PyUTF8::decode(s);
  storage_->cachedString = std::string(s);
}

PyRegexInput::PyRegexInput(const PyStr& py) : storage_(std::make_shared<PyRegexInputStorage>()) {
  storage_->scalars = py.scalars();
}

PyRegexInput PyRegexInput::fromCodePoints(std::u32string codePoints) {
  auto s = std::make_shared<PyRegexInputStorage>();
  s->scalars = std::move(codePoints);
  return PyRegexInput(std::move(s));
}

const std::string& PyRegexInput::string() const {
  std::lock_guard<std::mutex> lock(storage_->lock);
  if (!storage_->cachedString) storage_->cachedString = PyUTF8::encode(storage_->scalars);
  return *storage_->cachedString;
}

std::shared_ptr<const PyText> PyRegexInput::text() const {
  std::lock_guard<std::mutex> lock(storage_->lock);
  if (!storage_->cachedText) {
    storage_->cachedText = std::make_shared<const PyText>(storage_->scalars, PyRegexLowering::none);
  }
  return storage_->cachedText;
}

std::shared_ptr<const PyTextSummary> PyRegexInput::summary() const {
  std::lock_guard<std::mutex> lock(storage_->lock);
  if (!storage_->cachedSummary)
    storage_->cachedSummary = std::make_shared<const PyTextSummary>(storage_->scalars);
  return storage_->cachedSummary;
}

const std::u32string& PyRegexInput::lowerASCII() const {
  std::lock_guard<std::mutex> lock(storage_->lock);
  if (!storage_->cachedLowerASCII)
    storage_->cachedLowerASCII = PyStrCase::lowerASCIIProjection(storage_->scalars);
  return *storage_->cachedLowerASCII;
}

bool PyRegexInput::contains(const PyStr& needle) const {
  return scalars().find(needle.scalars()) != std::u32string::npos;
}

bool PyRegexInput::lowerContains(const PyStr& needle) const {
  return lowerContains(PyLowercaseNeedle(needle));
}

bool PyRegexInput::lowerContains(const PyLowercaseNeedle& needle) const {
  if (!needle.ascii) {
    Scalars lowered = PyStrCase::lower(scalars());
    return lowered.find(needle.scalars) != Scalars::npos;
  }
  auto sum = summary();
  uint64_t allowed = sum->letters();
  if (sum->nonASCII) allowed |= PyStrCase::lowersToASCIILetters();
  if (needle.letters & ~allowed) return false;
  if (sum->nonASCII) return lowerASCII().find(needle.scalars) != std::u32string::npos;
  const std::u32string& s = scalars();
  size_t n = needle.scalars.size();
  if (n == 0) return true;
  for (size_t i = 0; i + n <= s.size(); ++i) {
    size_t k = 0;
    for (; k < n; ++k) {
      char32_t c = s[i + k];
      if (c >= 'A' && c <= 'Z') c += 32;
      if (c != needle.scalars[k]) break;
    }
    if (k == n) return true;
  }
  return false;
}

std::vector<std::pair<int64_t, int64_t>> PyRegexInput::lineRanges() const {
  std::vector<std::pair<int64_t, int64_t>> out;
  const std::u32string& s = scalars();
  int64_t start = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == U'\n') {
      out.push_back({start, static_cast<int64_t>(i)});
      start = static_cast<int64_t>(i) + 1;
    }
  }
  out.push_back({start, static_cast<int64_t>(s.size())});
  return out;
}

bool PyRegexInput::isBlank(int64_t lo, int64_t hi) const {
  for (int64_t i = lo; i < hi; ++i) {
    if (!PyUnicode::isPythonWhitespace(scalars()[static_cast<size_t>(i)])) return false;
  }
  return true;
}

PyStr PyRegexInput::slice(int64_t lo, int64_t hi) const {
  return PyStr(scalars().substr(static_cast<size_t>(lo), static_cast<size_t>(hi - lo)));
}

bool PyRegexInput::hasSameCodePoints(const PyRegexInput& other) const {
  return storage_ == other.storage_ || scalars() == other.scalars();
}

bool PyRegexOccurrences::any(int64_t lo, int64_t hi) const {
  auto first = std::lower_bound(starts.begin(), starts.end(), lo);
  for (auto k = static_cast<size_t>(first - starts.begin()); k < starts.size() && starts[k] < hi;
       ++k) {
    if (starts[k] + lengths[k] <= hi) return true;
  }
  return false;
}
}  // namespace tavrel::engine
