// ICU regular expressions, shared by every app-side user.
//
// A `Regex` is one compiled ICU expression. It is immutable once built and may be used by
// any number of threads at once; each match operation makes its own matcher. Match
// positions are UTF-16 code units of the subject, which is what ICU counts in, so a caller
// that matches several expressions over one text converts it to UTF-16 once
// (`toUTF16`) and back once (`toUTF8`).
//
// Compiling is the expensive part. Constant expressions are compiled once per process:
// either held in a function-local static, or fetched through `Regex::cached`, a
// process-wide cache keyed by pattern and flags, guarded by a mutex and bounded in size.
//
// Matching never confuses a failure with "no match": when ICU stops a match (the time
// limit ran out, the backtracking stack overflowed, or any other error) the operation
// throws `RegexError`. A time limit is given per match operation through `MatchLimits`;
// callers that run expressions written by users set one, so that a pathological pattern
// cannot stall the caller.
//
//   auto re = platform::Regex::cached(R"(\bop\s+read\b)", platform::RegexFlags::caseInsensitive);
//   icu::UnicodeString text = platform::toUTF16(line);
//   if (re->search(text)) { ... }
//   for (const platform::RegexMatch& m : re->findAll(text)) { m.group(1) ... }
#pragma once

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform_errors.h"

namespace tavrel::platform {

// Compile flags (a subset of ICU's, with ICU's values; combine with |).
namespace RegexFlags {
inline constexpr uint32_t none = 0;
inline constexpr uint32_t caseInsensitive = UREGEX_CASE_INSENSITIVE;
// "^" and "$" also match at the start and end of each line.
inline constexpr uint32_t multiline = UREGEX_MULTILINE;
// "." also matches line terminators.
inline constexpr uint32_t dotAll = UREGEX_DOTALL;
}  // namespace RegexFlags

// A range of UTF-16 code units. A capture group that took no part in a match has
// location `kNotFound` and length 0.
struct UTF16Range {
  static constexpr int32_t kNotFound = -1;
  int32_t location = kNotFound;
  int32_t length = 0;

  bool found() const { return location != kNotFound; }
  int32_t end() const { return location + length; }
  bool operator==(const UTF16Range&) const = default;
};

// One match: the whole match and each capture group, by UTF-16 range.
struct RegexMatch {
  // groups[0] is the whole match, groups[i] capture group i.
  std::vector<UTF16Range> groups;

  UTF16Range range() const { return group(0); }
  // The range of capture group i; not found when i is beyond the expression's groups.
  UTF16Range group(size_t i) const { return i < groups.size() ? groups[i] : UTF16Range{}; }
  // The text of group i in `subject`; empty when the group took no part.
  icu::UnicodeString text(const icu::UnicodeString& subject, size_t i = 0) const;
};

// Limits of one match operation. A time limit of 0 means none; otherwise it is in ICU's
// match-engine steps, which are of the order of a millisecond each.
struct MatchLimits {
  int32_t timeLimit = 0;
};

class Regex {
 public:
  // Compiles `pattern` (UTF-8). Throws RegexError(invalidPattern) when it does not compile.
  static std::shared_ptr<const Regex> compile(std::string_view pattern,
                                              uint32_t flags = RegexFlags::none);
  // As `compile`, but gives nullptr instead of throwing.
  static std::shared_ptr<const Regex> tryCompile(std::string_view pattern,
                                                 uint32_t flags = RegexFlags::none);
  // The process-wide compiled form of (pattern, flags): compiled on first request, then
  // shared. Patterns that do not compile are remembered too and give nullptr. The cache
  // holds at most `kCacheCapacity` entries; when full, it is emptied before the next
  // insertion (objects already handed out stay valid).
  static std::shared_ptr<const Regex> cached(std::string_view pattern,
                                             uint32_t flags = RegexFlags::none);
  static constexpr size_t kCacheCapacity = 512;

  Regex(const Regex&) = delete;
  Regex& operator=(const Regex&) = delete;

  const std::string& pattern() const { return pattern_; }
  uint32_t flags() const { return flags_; }
  // The number of capture groups.
  int32_t groupCount() const { return groupCount_; }

  // Every match over the whole subject: leftmost first, non-overlapping, in text order
  // (ICU's default find loop, which steps past empty matches). Throws RegexError when a
  // match fails.
  std::vector<RegexMatch> findAll(const icu::UnicodeString& subject,
                                  const MatchLimits& limits = {}) const;
  // The first match starting at or after `from`, or none.
  std::optional<RegexMatch> findFirst(const icu::UnicodeString& subject, int32_t from = 0,
                                      const MatchLimits& limits = {}) const;
  // Whether the expression matches anywhere in the subject.
  bool search(const icu::UnicodeString& subject, const MatchLimits& limits = {}) const;
  // Whether the expression matches the whole subject.
  bool matchesWhole(const icu::UnicodeString& subject, const MatchLimits& limits = {}) const;

  // UTF-8 conveniences for one-off tests.
  bool search(std::string_view utf8, const MatchLimits& limits = {}) const;

  // Used by the factory functions only.
  Regex(std::unique_ptr<icu::RegexPattern> compiled, std::string pattern, uint32_t flags);

 private:
  std::unique_ptr<icu::RegexMatcher> matcher(const icu::UnicodeString& subject,
                                             const MatchLimits& limits) const;
  [[noreturn]] void fail(UErrorCode status) const;

  std::unique_ptr<icu::RegexPattern> compiled_;
  std::string pattern_;
  uint32_t flags_;
  int32_t groupCount_;
};

// UTF-8 to UTF-16; ill-formed sequences become U+FFFD.
icu::UnicodeString toUTF16(std::string_view utf8);
// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string toUTF8(const icu::UnicodeString& text);

}  // namespace tavrel::platform
