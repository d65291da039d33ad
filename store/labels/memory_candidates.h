// Memory candidates: remembered lines in one small shape from two sources, the live facts
// (hot or warm, not merged) and the open follow-ups, found by words or newest first.
//
// A fact has no text of its own: its candidate text is the first readable span of its three
// oldest evidence rows (the snapshot still there, its text_hash unchanged, the span whole
// characters inside the text), else its text_key; trimmed, and a fact whose text is then empty
// is left out.
//
// Words match as substrings, case-insensitively in SQLite's LIKE rules: facts by their
// text_key, follow-ups by their lowered text. "%", "_" and "\" in a word match themselves.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/enum_texts.h"
#include "store/tavrel_store.h"

namespace tavrel::store {

struct MemoryCandidate {
  enum class Source { fact, followup };
  Source source = Source::fact;
  int64_t id = 0;
  // The fact's kind or the follow-up's kind, as stored.
  std::string kind{};
  // "hot" or "warm" for a fact, "open" for a follow-up.
  std::string state{};
  std::string text{};
  // The fact's seen_count; 1 for a follow-up.
  int64_t seenCount = 1;
  // The fact's last_seen_at, the follow-up's updated_at.
  int64_t lastSeenAt = 0;
  bool operator==(const MemoryCandidate&) const = default;
};
TAVREL_ENUM_TEXTS(MemoryCandidate::Source, "fact", "followup");

// The lines that contain any of the words (lowercased; words of one or two characters are
// dropped, and none left gives an empty list without a query): at most `limit` facts, seen
// last first, then at most `limit` follow-ups, updated last first. A negative limit means no
// limit. A word too long for a LIKE pattern (platform/like_pattern.h) matches nothing.
std::vector<MemoryCandidate> memoryCandidates(TavrelStore& store,
                                              const std::vector<std::string>& words, int64_t limit);
// The newest facts, then the newest open follow-ups; empty for a limit below 1.
std::vector<MemoryCandidate> recentMemoryCandidates(TavrelStore& store, int64_t limit);

// `word` as a LIKE pattern that matches it anywhere, literally: "\" , "%" and "_" escaped
// with "\" (compare with ESCAPE '\').
std::string containsPattern(std::string_view word);

}  // namespace tavrel::store
