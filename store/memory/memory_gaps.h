// Memory gaps: questions the memory was asked and could not answer ("memory_gaps"). Askings
// of one question (by FactKey) fold into the newest unreviewed row whose latest asking is at
// most a day old; the nightly review lists, counts and stamps them, and a stamped row never
// absorbs an asking again.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/records/memory_records.h"
#include "store/stored_enums.h"
#include "store/tavrel_store.h"

namespace tavrel::store {

// Most user-perceived characters of a stored question (a longer one gets "…" appended).
inline constexpr size_t memoryGapQuestionChars = 240;
// How far back an unreviewed row of the same question absorbs a new asking.
inline constexpr int64_t memoryGapFoldWindowMs = 86'400'000;

// Records one asking at `at`: folds it into a recent unreviewed row of the same key or
// inserts a row. Returns that row's id; none (nothing written) for a blank question or one
// without letters or numbers.
std::optional<int64_t> recordMemoryGap(TavrelStore& store, const std::string& question,
                                       const std::vector<std::string>& words,
                                       MemoryGapReason reason, int64_t at);
// Newest asking first (ties by the higher id).
std::vector<MemoryGapRecord> memoryGaps(TavrelStore& store, bool unreviewedOnly, int64_t limit);
// Rows, not askings.
int64_t memoryGapCount(TavrelStore& store, bool unreviewedOnly);
// Stamps the unreviewed rows asked at or before `before`; returns how many.
int64_t markMemoryGapsReviewed(TavrelStore& store, int64_t before, int64_t at);

}  // namespace tavrel::store
