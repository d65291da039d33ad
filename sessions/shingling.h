// How alike two captured texts are: word shingles compared by Jaccard similarity, and the
// prefix-growth test for text that was only typed on. `DedupConfig` carries the session
// engine's thresholds and windows.
//
//   auto a = Shingling::shingles("the quick brown fox", 2);  // {"the quick", "quick brown",
//                                                            //  "brown fox"}
//   Shingling::jaccard(a, Shingling::shingles("the quick brown cat", 2));  // 0.5
//   Similarity::isPrefixGrowth("hello", "hello world");                    // true
//
// Words are the lower-cased pieces between space and line-break characters; punctuation stays
// part of its word. Everything is pure and thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace tavrel::sessions {

// A set of shingles: runs of words joined by single spaces.
using ShingleSet = std::unordered_set<std::string>;

// The session engine's settings. The app that makes the engine chooses every value; there
// are no defaults.
struct DedupConfig {
  // Least Jaccard similarity of word shingles at which a changed text replaces the stored
  // moment's text.
  double similarityThreshold = 0;
  // Longest pause (ms) between a session's last-seen time and the next capture for the capture
  // to continue the session, and for a departure to be remembered.
  int64_t sessionGapMs = 0;
  // Longest time (ms) after leaving a session by a key change within which a return to the
  // same key reopens it.
  int64_t resumeWindowMs = 0;
  // Words per shingle.
  int shingleSize = 1;
  // Only this many characters from the start of a text are shingled.
  int maxShingleChars = 1;

  // Stores the values as given, except that a negative resume window becomes 0 and a shingle
  // size or character count below 1 becomes 1. The fields may be changed afterwards without
  // these corrections.
  DedupConfig(double similarityThreshold, int64_t sessionGapMs, int64_t resumeWindowMs,
              int shingleSize, int maxShingleChars);

  bool operator==(const DedupConfig&) const = default;
};

namespace Shingling {
// The lower-cased words of `text`, in order.
std::vector<std::string> words(std::string_view text);
// Every run of `k` consecutive words (k raised to 1, lowered to the word count), joined by
// single spaces; the empty set for a text without words.
ShingleSet shingles(std::string_view text, int k);
// |a ∩ b| / |a ∪ b|; 1 when both are empty, 0 when one is.
double jaccard(const ShingleSet& a, const ShingleSet& b);
// `text` without the white space at its end.
std::string_view trimmedTrailingWhitespace(std::string_view text);
}  // namespace Shingling

namespace Similarity {
inline ShingleSet shingles(std::string_view text, int k) { return Shingling::shingles(text, k); }
inline double jaccard(const ShingleSet& a, const ShingleSet& b) { return Shingling::jaccard(a, b); }
// Whether `newText` is `oldText` typed on: with trailing white space trimmed from both, the
// old text is not empty, is shorter in UTF-8 bytes, and begins the new one character by
// character.
bool isPrefixGrowth(std::string_view oldText, std::string_view newText);
}  // namespace Similarity

}  // namespace tavrel::sessions
