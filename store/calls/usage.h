// Model usage accounting ("llm_usage"): one row per language-model call with its provider,
// model, role, tokens, cost when known and whether it went through a batch interface; totals
// per provider, model, role or local day over a period, each provider's tokens this calendar
// month, and the raw rows of a period. Every operation but an empty batch first makes sure
// the table exists (migrating the whole schema when it is missing).
//
// Days are a time zone's calendar days: across a daylight-saving change a day lasts 23 or 25
// hours and every row still lands in the day its local clock showed. The fixed-offset form
// is kept for callers that pass an offset; it is right only for a range without a change of
// clock.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/enum_texts.h"
#include "store/tavrel_store.h"

namespace tavrel::store {

struct UsageRecord {
  int64_t id = 0;  // ignored when recording
  int64_t at = 0;
  std::string provider{};
  std::string model{};
  // The role that asked; empty when none.
  std::string role{};
  int64_t inputTokens = 0;
  int64_t outputTokens = 0;
  // Input tokens the provider served from its cache (not part of the total).
  int64_t cachedInputTokens = 0;
  // Millionths of the currency unit; absent when no price is known.
  std::optional<int64_t> costMicros{};
  bool batch = false;

  int64_t totalTokens() const { return inputTokens + outputTokens; }
  bool operator==(const UsageRecord&) const = default;
};

struct UsageBucket {
  // The provider, model or role, or the day as "YYYY-MM-DD".
  std::string key{};
  int64_t calls = 0;
  int64_t inputTokens = 0;
  int64_t outputTokens = 0;
  int64_t cachedInputTokens = 0;
  // The sum of the known costs; absent when no row of the bucket has one.
  std::optional<int64_t> costMicros{};
  int64_t pricedCalls = 0;
  int64_t batchCalls = 0;

  int64_t totalTokens() const { return inputTokens + outputTokens; }
  bool operator==(const UsageBucket&) const = default;
};

enum class UsageGrouping { provider, model, role, day };
TAVREL_ENUM_TEXTS(UsageGrouping, "provider", "model", "role", "day");

struct TokenTotals {
  int64_t input = 0;
  int64_t output = 0;
  bool operator==(const TokenTotals&) const = default;
};

// Creates the table (with every other pending migration) when the database lacks it.
void ensureUsageTable(TavrelStore& store);
int64_t recordUsage(TavrelStore& store, const UsageRecord& record);
// All or nothing, in list order; an empty list does nothing at all.
void recordUsage(TavrelStore& store, const std::vector<UsageRecord>& records);

// Totals over [from, to): by day in the calendar days of `timeZone` (an IANA id; empty for
// the process's zone), oldest day first; by provider, model or role largest total first,
// ties by key. An unknown zone id is refused (StoreError::invalidArgument) before any read.
std::vector<UsageBucket> usage(TavrelStore& store, int64_t from, int64_t to, UsageGrouping grouping,
                               std::string_view timeZone);
// The same with days cut at one fixed offset from UTC for the whole range.
std::vector<UsageBucket> usageAtOffset(TavrelStore& store, int64_t from, int64_t to,
                                       UsageGrouping grouping, int64_t timeZoneOffsetSeconds);
// Each non-empty provider's tokens from the start of `now`'s calendar month in `timeZone`
// up to and including `now`.
std::map<std::string, TokenTotals> monthTotals(TavrelStore& store, int64_t now,
                                               std::string_view timeZone);
// Rows of [from, to), newest first (ties by the larger id).
std::vector<UsageRecord> usageRows(TavrelStore& store, int64_t from, int64_t to, int64_t limit);

}  // namespace tavrel::store
