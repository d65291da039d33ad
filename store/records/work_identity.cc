#include "store/records/work_identity.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdlib>

#include "platform/text.h"

namespace tavrel::store {

std::string normalizedTitle(std::string_view title) {
  const std::string folded = platform::folded(title, platform::FoldOptions::all());
  const auto* bytes = reinterpret_cast<const uint8_t*>(folded.data());
  const int32_t length = static_cast<int32_t>(folded.size());
  std::string out;
  bool pendingBlank = false;
  for (int32_t i = 0; i < length;) {
    const int32_t start = i;
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (c >= 0 && (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK))) {
      if (pendingBlank && !out.empty()) out.push_back(' ');
      pendingBlank = false;
      out.append(folded, static_cast<size_t>(start), static_cast<size_t>(i - start));
    } else {
      pendingBlank = true;
    }
  }
  return out;
}

std::string screenKey(std::string_view provider, std::string_view title) {
  std::string key = "screen:";
  key.append(provider);
  key.push_back(':');
  key += normalizedTitle(title);
  return key;
}

namespace WorkIdentity {
namespace {

// The blank-separated words of a normalised title, empty pieces dropped.
template <class F>
void forEachWord(const std::string& normalized, F&& f) {
  size_t start = 0;
  while (start < normalized.size()) {
    size_t end = normalized.find(' ', start);
    if (end == std::string::npos) end = normalized.size();
    if (end > start) f(std::string_view(normalized.data() + start, end - start));
    start = end + 1;
  }
}

}  // namespace

bool reads(std::string_view key) {
  for (const char* prefix : keyPrefixes) {
    if (key.starts_with(prefix)) return true;
  }
  return false;
}

std::set<std::string> tokens(std::string_view title) {
  std::set<std::string> out;
  forEachWord(normalizedTitle(title), [&](std::string_view word) {
    if (platform::graphemeCount(word) >= shortestToken) out.emplace(word);
  });
  return out;
}

std::optional<double> titleScore(const std::set<std::string>& a, const std::set<std::string>& b) {
  size_t shared = 0;
  for (const std::string& t : a) shared += b.count(t);
  if (shared < sharedTokenFloor) return std::nullopt;
  const size_t either = a.size() + b.size() - shared;
  const double score = static_cast<double>(shared) / static_cast<double>(either);
  if (score < titleFloor) return std::nullopt;
  return score;
}

std::optional<std::string> sameWordsKey(std::string_view title) {
  std::string normalized = normalizedTitle(title);
  size_t longWords = 0;
  forEachWord(normalized, [&](std::string_view word) {
    if (platform::graphemeCount(word) >= shortestToken) ++longWords;
  });
  if (longWords < sameWordsFloor) return std::nullopt;
  return normalized;
}

bool sameParty(const Reading& first, const Reading& second) {
  if (first.counterpart && second.counterpart) return *first.counterpart == *second.counterpart;
  if (!first.app || !second.app || first.app->empty() || *first.app != *second.app) return false;
  return std::llabs(first.createdAt - second.createdAt) <= windowMs;
}

}  // namespace WorkIdentity
}  // namespace tavrel::store
