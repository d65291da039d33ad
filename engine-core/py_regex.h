// Python-compatible regular expressions.
//
// `PyRegex` compiles a pattern in the syntax of Python 3.12's `re` (regex_parser.h),
// translates it into explicit ICU pattern text (regex_translate.h) and runs it through ICU
// with Python's matching rules: positions are code points, `pos`/`endpos` behave as in
// Python, and scans follow Python 3.7+'s empty-match rules. Results, group offsets,
// findall shapes, split and sub output are those of `re.Pattern` and `re.Match`.
//
//   PyRegex re("(\\w+)@(\\w+)");
//   auto m = re.search("mail: bob@example");
//   m->group(1);                      // "bob"
//   re.sub("<\\2>", "a@b c@d");       // "<b> <d>"
//
// Two families of entry points: string operations (a UTF-8 subject, re-decoded per call)
// and input operations over a `PyRegexInput`, one subject prepared once and matched by many
// patterns; only the input operations use the literal prefilter (prefilter.h), which may
// skip work but never changes a result.
//
// ICU failures while matching (its backtracking stack limit, for one) are raised as
// PyRegexError::engine, never read as "no match", so callers can fail closed.
//
// Thread safety: a PyRegex is immutable and shared freely; each call makes its own matcher.
// A PyRegexInput guards its lazily built caches with its own lock.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "engine-core/core_errors.h"
#include "engine-core/py_str.h"
#include "engine-core/regex_input.h"
#include "engine-core/regex_translate.h"

namespace tavrel::engine {

// Python's re flag values as an option set.
struct PyRegexFlags {
  int64_t rawValue = 0;
  static constexpr int64_t ignoreCase = 2, multiline = 8, dotAll = 16, unicode = 32, verbose = 64,
                           ascii = 256;
  constexpr PyRegexFlags() = default;
  constexpr PyRegexFlags(int64_t raw) : rawValue(raw) {}  // NOLINT: flags read naturally as ints
  PyRegexFlags operator|(PyRegexFlags o) const { return rawValue | o.rawValue; }
  PyRegexFlags operator&(PyRegexFlags o) const { return rawValue & o.rawValue; }
  PyRegexFlags operator^(PyRegexFlags o) const { return rawValue ^ o.rawValue; }
  PyRegexFlags subtracting(PyRegexFlags o) const { return rawValue & ~o.rawValue; }
  bool contains(PyRegexFlags o) const { return (rawValue & o.rawValue) == o.rawValue; }
  bool isDisjoint(PyRegexFlags o) const { return (rawValue & o.rawValue) == 0; }
  bool operator==(const PyRegexFlags&) const = default;
};

// One match: its subject, and start/end per group in code points (-1 when a group did not
// take part).
class PyRegexMatch {
 public:
  PyRegexMatch(PyRegexInput source, std::vector<int64_t> offsets,
               std::shared_ptr<const std::map<std::string, int64_t>> groupIndex)
      : source_(std::move(source)),
        offsets_(std::move(offsets)),
        groupIndex_(std::move(groupIndex)) {}

  const PyRegexInput& source() const { return source_; }
  // The whole subject as the caller passed it.
  const std::string& string() const { return source_.string(); }
  int64_t groupCount() const { return static_cast<int64_t>(offsets_.size()) / 2 - 1; }
  const std::vector<int64_t>& allOffsets() const { return offsets_; }
  std::pair<int64_t, int64_t> span(int64_t n = 0) const { return {start(n), end(n)}; }
  int64_t start(int64_t n = 0) const { return offsets_[static_cast<size_t>(2 * n)]; }
  int64_t end(int64_t n = 0) const { return offsets_[static_cast<size_t>(2 * n + 1)]; }
  std::optional<std::string> group(int64_t n = 0) const;
  std::optional<std::string> group(std::string_view name) const;
  std::vector<std::optional<std::string>> groups() const;
  const std::map<std::string, int64_t>& groupIndex() const { return *groupIndex_; }
  // Python's Match.expand; throws PyRegexError template errors.
  std::string expand(std::string_view templ) const;

 private:
  PyRegexInput source_;
  std::vector<int64_t> offsets_;
  std::shared_ptr<const std::map<std::string, int64_t>> groupIndex_;
};

// One findall item: a string (0 or 1 group) or a tuple (2 or more).
using PyFindallItem = std::variant<std::string, std::vector<std::string>>;

// A parsed replacement template part: literal text or a group number.
struct PyTemplatePart {
  std::variant<std::string, int64_t> value;
  bool operator==(const PyTemplatePart&) const = default;
};

namespace PyTemplate {
// Python's template parser; throws PyRegexError::template_.
std::vector<PyTemplatePart> parse(std::string_view templ, int64_t groups,
                                  const std::map<std::string, int64_t>& groupIndex);
std::string expand(const std::vector<PyTemplatePart>& parts, const PyRegexMatch& match);
}  // namespace PyTemplate

class PyRegexPrefilter;
struct PyRegexImpl;

class PyRegex {
 public:
  using Replace = std::function<std::string(const PyRegexMatch&)>;

  // Compiles a str pattern; throws PyRegexError.
  explicit PyRegex(std::string_view pattern, PyRegexFlags flags = {});
  // Compiles a bytes pattern (each byte becomes the code point of its value).
  static PyRegex fromBytes(std::string_view bytes, PyRegexFlags flags = {});
  PyRegex(std::u32string pattern, PyRegexFlags flags, bool isBytes);

  // A compiled pattern from the process-wide cache (bounded; errors are not cached).
  static PyRegex cached(std::string_view pattern, PyRegexFlags flags = {});

  const std::string& pattern() const;
  PyRegexFlags flags() const;
  int64_t groups() const;
  const std::map<std::string, int64_t>& groupIndex() const;
  bool isExact() const;
  bool isBytes() const;
  bool hasPrefilter() const;
  // The literal prefilter (prefilter.h), or nullptr.
  const PyRegexPrefilter* prefilter() const;
  const std::string& icuPattern() const;
  const PyRegexCompiled& compiled() const;
  // Whether the sre-compatible backtracking matcher runs this pattern instead of ICU
  // (regex_backtrack.h).
  bool backtracking() const;

  // String operations (positions are code points, as Python's pos and endpos).
  std::optional<PyRegexMatch> search(std::string_view s, int64_t pos = 0,
                                     std::optional<int64_t> endpos = std::nullopt) const;
  std::optional<PyRegexMatch> match(std::string_view s, int64_t pos = 0,
                                    std::optional<int64_t> endpos = std::nullopt) const;
  std::optional<PyRegexMatch> fullmatch(std::string_view s, int64_t pos = 0,
                                        std::optional<int64_t> endpos = std::nullopt) const;
  std::vector<PyRegexMatch> finditer(std::string_view s, int64_t pos = 0,
                                     std::optional<int64_t> endpos = std::nullopt) const;
  std::vector<PyFindallItem> findall(std::string_view s, int64_t pos = 0,
                                     std::optional<int64_t> endpos = std::nullopt) const;
  std::vector<std::string> findallStrings(std::string_view s) const;
  std::pair<std::string, int64_t> subn(std::string_view templ, std::string_view s,
                                       int64_t count = 0) const;
  std::string sub(std::string_view templ, std::string_view s, int64_t count = 0) const;
  std::pair<std::string, int64_t> subnFunction(std::string_view s, int64_t count,
                                               const Replace& replace) const;
  std::string subFunction(std::string_view s, int64_t count, const Replace& replace) const;
  std::vector<std::optional<std::string>> split(std::string_view s, int64_t maxsplit = 0) const;
  std::optional<PyRegexMatch> searchBytes(std::string_view bytes, int64_t pos = 0,
                                          std::optional<int64_t> endpos = std::nullopt) const;
  std::vector<PyRegexMatch> finditerBytes(std::string_view bytes) const;

  // Input operations (the prefilter is used while `prefiltering` is on).
  std::optional<PyRegexMatch> search(const PyRegexInput& input, int64_t pos = 0) const;
  std::optional<PyRegexMatch> match(const PyRegexInput& input, int64_t pos = 0) const;
  std::optional<PyRegexMatch> fullmatch(const PyRegexInput& input, int64_t pos = 0) const;
  std::vector<PyRegexMatch> finditer(const PyRegexInput& input, int64_t pos = 0) const;
  std::pair<std::string, int64_t> subn(const PyRegexInput& input, int64_t count,
                                       const Replace& replace) const;
  std::pair<PyRegexInput, int64_t> subnPrepared(const PyRegexInput& input, int64_t count,
                                                const Replace& replace) const;
  // False only when the prefilter proves that no match is possible.
  bool mayMatch(const PyRegexInput& input) const;
  // Where the literal factors occur (at most 4096); none without a prefilter or on overflow.
  std::optional<PyRegexOccurrences> factorOccurrences(const PyRegexInput& input) const;

  // Python's re.escape.
  static std::string escape(std::string_view s);

  // The calling thread's prefilter switch (on by default). While a ScopedPrefiltering(false)
  // lives, input operations run the ICU programs directly.
  static bool prefiltering();
  class ScopedPrefiltering {
   public:
    explicit ScopedPrefiltering(bool on);
    ~ScopedPrefiltering();
    ScopedPrefiltering(const ScopedPrefiltering&) = delete;
    ScopedPrefiltering& operator=(const ScopedPrefiltering&) = delete;

   private:
    bool previous_;
  };

  // While a ScopedBacktracking(true) lives, patterns compiled on the calling thread run on
  // the backtracking matcher whatever they hold (tests compare it with the ICU programs;
  // `cached` shares its entries, so it is not used under it).
  class ScopedBacktracking {
   public:
    explicit ScopedBacktracking(bool on);
    ~ScopedBacktracking();
    ScopedBacktracking(const ScopedBacktracking&) = delete;
    ScopedBacktracking& operator=(const ScopedBacktracking&) = delete;

   private:
    bool previous_;
  };

  // The backtracking stack each matcher may use (regex_input.h); tests lower it to show
  // that an overflow is reported as an error.
  static constexpr int32_t kDefaultStackLimit = kPyRegexStackLimit;
  static void setStackLimitForTesting(int32_t bytes);

  const std::shared_ptr<const PyRegexImpl>& impl() const { return impl_; }

 private:
  explicit PyRegex(std::shared_ptr<const PyRegexImpl> impl) : impl_(std::move(impl)) {}
  std::shared_ptr<const PyRegexImpl> impl_;
};

}  // namespace tavrel::engine
