// The subject side of the Python-compatible regular expressions: one text prepared once and
// matched by many patterns (`PyRegexInput`), the UTF-16 form handed to ICU with its offset
// maps (`PyText`), the summary the literal prefilter reads to refuse a pattern quickly
// (`PyTextSummary`), and where a pattern's literal factors occur (`PyRegexOccurrences`).
//
// The regular expressions themselves (py_regex.h), their compiled programs
// (regex_program.h) and the prefilter (prefilter.h) all stand on this file.
//
// Thread safety: a PyRegexInput guards its lazily built caches with its own lock; the other
// values are plain.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine-core/py_str.h"
#include "engine-core/regex_translate.h"

namespace tavrel::engine {

// The backtracking stack each ICU matcher may use, in bytes (process-wide). ICU's own
// default, 8 MB, runs out on a loop over an alternation after about a million iterations;
// limits of 2^30 and above overflow inside ICU and act smaller, so the limit stays at
// 256 MB. Running out is `PyRegexError::engine`.
inline constexpr int32_t kPyRegexStackLimit = 256 << 20;

// The subject handed to ICU: UTF-16, optionally lowered per code point, with offset maps
// between code points and UTF-16 units (absent when there is no astral code point, when
// both offsets are equal).
struct PyText {
  std::u16string matchString;
  int64_t cpCount = 0;
  int64_t utf16Count = 0;
  std::vector<int32_t> cpOfU16;  // empty when no astral code point
  std::vector<int32_t> u16OfCP;
  PyText(std::u32string_view scalars, PyRegexLowering lowering);
  int64_t toU16(int64_t cp) const {
    return u16OfCP.empty() ? cp : u16OfCP[static_cast<size_t>(cp)];
  }
  int64_t toCP(int64_t u) const { return cpOfU16.empty() ? u : cpOfU16[static_cast<size_t>(u)]; }
};

// What a subject holds, for the prefilter's quick refusal: which ASCII code points, ASCII
// letters in either case, adjacent ASCII pairs and adjacent letter pairs (case folded)
// occur, and whether anything above U+007F does. A code point above U+007F breaks both
// pair chains; any non-letter breaks the letter-pair chain.
struct PyTextSummary {
  // 0-1: ASCII presence (bit c%64 of word c/64); 2: letters (bit k for 'a'+k);
  // 3-258: pairs (previous p, code point c: bit c%64 of word 3+2p+c/64);
  // 259-269: letter pairs (letters i then j: bit (26i+j)%64 of word 259+(26i+j)/64).
  static constexpr size_t kWords = 270;
  std::array<uint64_t, kWords> words{};
  bool nonASCII = false;
  explicit PyTextSummary(std::u32string_view scalars);

  uint64_t letters() const { return words[2]; }
  bool hasPair(uint32_t previous, uint32_t c) const {
    return (words[3 + 2 * previous + (c >> 6)] >> (c & 63)) & 1;
  }
  bool hasLetterPair(uint32_t i, uint32_t j) const {
    uint32_t k = 26 * i + j;
    return (words[259 + (k >> 6)] >> (k & 63)) & 1;
  }
};

struct PyRegexInputStorage {
  std::u32string scalars;
  bool stringIsText = true;
  std::mutex lock;
  std::optional<std::string> cachedString;
  std::shared_ptr<const PyText> cachedText;
  std::shared_ptr<const PyTextSummary> cachedSummary;
  std::optional<std::u32string> cachedLowerASCII;
};

// A needle for PyRegexInput::lowerContains, taken as already lower-case.
struct PyLowercaseNeedle {
  std::u32string scalars;
  bool ascii = true;
  uint64_t letters = 0;
  explicit PyLowercaseNeedle(const PyStr& needle);
};

// One subject prepared once and matched by many patterns. Copies share the storage.
class PyRegexInput {
 public:
  explicit PyRegexInput(std::string_view s);
  explicit PyRegexInput(const char* s) : PyRegexInput(std::string_view(s)) {}
  explicit PyRegexInput(const std::string& s) : PyRegexInput(std::string_view(s)) {}
  explicit PyRegexInput(const PyStr& py);
  static PyRegexInput fromCodePoints(std::u32string codePoints);

  int64_t count() const { return static_cast<int64_t>(storage_->scalars.size()); }
  const std::u32string& scalars() const { return storage_->scalars; }
  PyStr py() const { return PyStr(storage_->scalars); }
  // The subject as UTF-8 (built once; a lone surrogate comes out as U+FFFD).
  const std::string& string() const;
  std::shared_ptr<const PyText> text() const;
  std::shared_ptr<const PyTextSummary> summary() const;
  const std::u32string& lowerASCII() const;

  bool contains(const PyStr& needle) const;
  bool lowerContains(const PyStr& needle) const;
  bool lowerContains(const PyLowercaseNeedle& needle) const;
  std::vector<std::pair<int64_t, int64_t>> lineRanges() const;
  bool isBlank(int64_t lo, int64_t hi) const;
  PyStr slice(int64_t lo, int64_t hi) const;
  bool hasSameCodePoints(const PyRegexInput& other) const;

  explicit PyRegexInput(std::shared_ptr<PyRegexInputStorage> s) : storage_(std::move(s)) {}
  const std::shared_ptr<PyRegexInputStorage>& storage() const { return storage_; }

 private:
  std::shared_ptr<PyRegexInputStorage> storage_;
};

// Where an expression's literal factors occur in an input.
struct PyRegexOccurrences {
  std::vector<int64_t> starts, lengths;
  bool isEmpty() const { return starts.empty(); }
  // Whether some occurrence lies wholly inside lo..<hi.
  bool any(int64_t lo, int64_t hi) const;
};

}  // namespace tavrel::engine
