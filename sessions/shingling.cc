#include "sessions/shingling.h"

#include <unicode/utf8.h>

#include <algorithm>

#include "platform/text.h"
#include "sessions/characters.h"

namespace tavrel::sessions {

DedupConfig::DedupConfig(double similarityThreshold, int64_t sessionGapMs, int64_t resumeWindowMs,
                         int shingleSize, int maxShingleChars)
    : similarityThreshold(similarityThreshold),
      sessionGapMs(sessionGapMs),
      resumeWindowMs(std::max<int64_t>(resumeWindowMs, 0)),
      shingleSize(std::max(shingleSize, 1)),
      maxShingleChars(std::max(maxShingleChars, 1)) {}

namespace Shingling {

std::vector<std::string> words(std::string_view text) {
  const std::string lower = platform::lowercased(text);
  const auto* bytes = reinterpret_cast<const uint8_t*>(lower.data());
  const auto length = static_cast<int32_t>(lower.size());
  std::vector<std::string> out;
  int32_t wordStart = 0;
  int32_t i = 0;
  while (i < length) {
    const int32_t at = i;
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    if (c >= 0 &&
        platform::inTrimSet(static_cast<char32_t>(c), platform::TrimSet::whitespacesAndNewlines)) {
      if (at > wordStart) out.emplace_back(lower, wordStart, at - wordStart);
      wordStart = i;
    }
  }
  if (length > wordStart) out.emplace_back(lower, wordStart, length - wordStart);
  return out;
}

ShingleSet shingles(std::string_view text, int k) {
  const std::vector<std::string> w = words(text);
  ShingleSet out;
  if (w.empty()) return out;
  const size_t window = std::min(static_cast<size_t>(std::max(k, 1)), w.size());
  out.reserve(w.size() - window + 1);
  std::string shingle;
  for (size_t i = 0; i + window <= w.size(); ++i) {
    shingle.clear();
    for (size_t j = 0; j < window; ++j) {
      if (j > 0) shingle += ' ';
      shingle += w[i + j];
    }
    out.insert(shingle);
  }
  return out;
}

double jaccard(const ShingleSet& a, const ShingleSet& b) {
  if (a.empty() && b.empty()) return 1.0;
  if (a.empty() || b.empty()) return 0.0;
  const ShingleSet& small = a.size() <= b.size() ? a : b;
  const ShingleSet& large = a.size() <= b.size() ? b : a;
  size_t common = 0;
  for (const auto& s : small) common += large.count(s);
  return static_cast<double>(common) / static_cast<double>(a.size() + b.size() - common);
}

std::string_view trimmedTrailingWhitespace(std::string_view text) {
  return trimmedTrailingWhite(text);
}

}  // namespace Shingling

namespace Similarity {

bool isPrefixGrowth(std::string_view oldText, std::string_view newText) {
  const std::string_view o = Shingling::trimmedTrailingWhitespace(oldText);
  const std::string_view n = Shingling::trimmedTrailingWhitespace(newText);
  if (o.empty() || o.size() >= n.size()) return false;
  return startsWithCharacters(n, o);
}

}  // namespace Similarity

}  // namespace tavrel::sessions
