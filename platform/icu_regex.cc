#include "platform/icu_regex.h"

#include <unicode/utf16.h>

#include <map>
#include <mutex>
#include <utility>

namespace tavrel::platform {

namespace {

// Copies the ranges of the current match of `m`.
RegexMatch currentMatch(icu::RegexMatcher& m, int32_t groupCount) {
  RegexMatch match;
  match.groups.resize(static_cast<size_t>(groupCount) + 1);
  for (int32_t g = 0; g <= groupCount; ++g) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t start = m.start(g, status);
    int32_t end = m.end(g, status);
    if (U_SUCCESS(status) && start >= 0) match.groups[g] = UTF16Range{start, end - start};
  }
  return match;
}

struct CacheKey {
  std::string pattern;
  uint32_t flags;
  bool operator<(const CacheKey& o) const {
    return flags != o.flags ? flags < o.flags : pattern < o.pattern;
  }
};

struct Cache {
  std::mutex mutex;
  std::map<CacheKey, std::shared_ptr<const Regex>> entries;
};

Cache& cache() {
  static Cache* c = new Cache();  // never destroyed: used from static destructors too
  return *c;
}

}  // namespace

icu::UnicodeString RegexMatch::text(const icu::UnicodeString& subject, size_t i) const {
  UTF16Range r = group(i);
  if (!r.found()) return {};
  return icu::UnicodeString(subject, r.location, r.length);
}

Regex::Regex(std::unique_ptr<icu::RegexPattern> compiled, std::string pattern, uint32_t flags)
    : compiled_(std::move(compiled)), pattern_(std::move(pattern)), flags_(flags), groupCount_(0) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> m(compiled_->matcher(status));
  if (U_SUCCESS(status) && m) groupCount_ = m->groupCount();
}

std::shared_ptr<const Regex> Regex::compile(std::string_view pattern, uint32_t flags) {
  UErrorCode status = U_ZERO_ERROR;
  UParseError parseError{};
  std::unique_ptr<icu::RegexPattern> compiled(
      icu::RegexPattern::compile(toUTF16(pattern), flags, parseError, status));
  if (U_FAILURE(status) || !compiled) {
    std::string detail = u_errorName(status);
    detail += " at offset " + std::to_string(parseError.offset);
    throw RegexError(RegexError::Kind::invalidPattern, std::string(pattern), detail);
  }
  return std::make_shared<const Regex>(std::move(compiled), std::string(pattern), flags);
}

std::shared_ptr<const Regex> Regex::tryCompile(std::string_view pattern, uint32_t flags) {
  try {
    return compile(pattern, flags);
  } catch (const RegexError&) {
    return nullptr;
  }
}

std::shared_ptr<const Regex> Regex::cached(std::string_view pattern, uint32_t flags) {
  Cache& c = cache();
  CacheKey key{std::string(pattern), flags};
  {
    std::lock_guard<std::mutex> lock(c.mutex);
    auto it = c.entries.find(key);
    if (it != c.entries.end()) return it->second;
  }
  // Compile outside the lock; when two threads race, the first insertion wins and both
  // return the same object.
  std::shared_ptr<const Regex> compiled = tryCompile(pattern, flags);
  std::lock_guard<std::mutex> lock(c.mutex);
  auto it = c.entries.find(key);
  if (it != c.entries.end()) return it->second;
  if (c.entries.size() >= kCacheCapacity) c.entries.clear();
  c.entries.emplace(std::move(key), compiled);
  return compiled;
}

std::unique_ptr<icu::RegexMatcher> Regex::matcher(const icu::UnicodeString& subject,
                                                  const MatchLimits& limits) const {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> m(compiled_->matcher(subject, status));
  if (U_FAILURE(status) || !m) fail(status);
  if (limits.timeLimit > 0) {
    m->setTimeLimit(limits.timeLimit, status);
    if (U_FAILURE(status)) fail(status);
  }
  return m;
}

void Regex::fail(UErrorCode status) const {
  if (status == U_REGEX_TIME_OUT) throw RegexError(RegexError::Kind::timedOut, pattern_, "");
  throw RegexError(RegexError::Kind::matchFailed, pattern_, u_errorName(status));
}

std::vector<RegexMatch> Regex::findAll(const icu::UnicodeString& subject,
                                       const MatchLimits& limits) const {
  std::vector<RegexMatch> matches;
  auto m = matcher(subject, limits);
  UErrorCode status = U_ZERO_ERROR;
  while (m->find(status)) {
    if (U_FAILURE(status)) break;
    matches.push_back(currentMatch(*m, groupCount_));
  }
  if (U_FAILURE(status)) fail(status);
  return matches;
}

std::optional<RegexMatch> Regex::findFirst(const icu::UnicodeString& subject, int32_t from,
                                           const MatchLimits& limits) const {
  if (from < 0 || from > subject.length()) return std::nullopt;
  auto m = matcher(subject, limits);
  UErrorCode status = U_ZERO_ERROR;
  bool found = m->find(from, status);
  if (U_FAILURE(status)) fail(status);
  if (!found) return std::nullopt;
  return currentMatch(*m, groupCount_);
}

bool Regex::search(const icu::UnicodeString& subject, const MatchLimits& limits) const {
  auto m = matcher(subject, limits);
  UErrorCode status = U_ZERO_ERROR;
  bool found = m->find(status);
  if (U_FAILURE(status)) fail(status);
  return found;
}

bool Regex::matchesWhole(const icu::UnicodeString& subject, const MatchLimits& limits) const {
  auto m = matcher(subject, limits);
  UErrorCode status = U_ZERO_ERROR;
  bool found = m->matches(status);
  if (U_FAILURE(status)) fail(status);
  return found;
}

bool Regex::search(std::string_view utf8, const MatchLimits& limits) const {
  return search(toUTF16(utf8), limits);
}

icu::UnicodeString toUTF16(std::string_view utf8) {
  return icu::UnicodeString::fromUTF8(
      icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
}

std::string toUTF8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

}  // namespace tavrel::platform
