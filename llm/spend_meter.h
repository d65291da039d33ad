// `SpendMeter`: the tokens that model calls use, and each provider's monthly token cap.
//
// The router makes one meter from its catalogue's caps. Before every attempt it asks
// `isCapped` for the provider of the model it is about to call; after every finished call
// (streamed or not) it reports the call's usage with `record`. The meter counts twice:
//
//   per model     (`ModelRef`)   for the whole life of the meter;
//   per provider  (`ProviderID`) for the current calendar month in UTC, the totals the caps
//                                apply to.
//
// A provider without a configured cap is capped at 20,000,000 tokens a month; one whose
// configured cap is 0 or negative is never capped. A provider is capped once its month's
// input plus output tokens reach the cap (greater than or equal).
//
// The month only moves forward. An operation with an instant of a later month empties the
// provider totals and starts that month; an instant of an earlier month (a call that took
// its time before another call started the new month) leaves the month as it is, and its
// call counts toward the current month's totals. Switching back would wipe the new
// month's counts and let calls past the cap.
//
// Nothing is written to disk; `providerTotals` and `seed` let a host carry the month's
// totals across a restart (entries have a JSON form). Counters never go negative and every
// sum saturates at the largest signed 64-bit integer. Thread-safe: every operation runs
// under one lock and hands out copies.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "llm/generation.h"
#include "llm/json_value.h"
#include "llm/models.h"

namespace tavrel::llm {

class SpendMeter {
 public:
  // Counts of calls and tokens. Invariant of every entry the meter builds: no counter is
  // negative and `cachedInputTokens` never exceeds `inputTokens`.
  //
  // JSON: {"calls", "inputTokens", "outputTokens", "cachedInputTokens"}, all required
  // integers, read as they stand (they are clamped when seeded).
  struct Entry {
    int64_t calls = 0;
    int64_t inputTokens = 0;  // cached ones included
    int64_t outputTokens = 0;
    int64_t cachedInputTokens = 0;

    Entry() = default;
    // Negative counters become 0; a cached count that is negative or larger than the input
    // count becomes 0 (it is not lowered to the input count).
    Entry(int64_t calls, int64_t inputTokens, int64_t outputTokens, int64_t cachedInputTokens);

    // Input plus output, negatives as 0, saturating.
    int64_t totalTokens() const;
    // Adds one call with its usage (none: a call without tokens); the cached count is then
    // lowered to the input count if it exceeds it.
    void record(const std::optional<Usage>& usage);

    JSONValue toJSON() const;
    // Throws `DecodingError` when a key is missing or not an integer.
    static Entry fromJSON(const JSONValue& json);

    friend bool operator==(const Entry&, const Entry&) = default;
  };

  // Both maps start empty; the month is that of `now` (seconds since 1970).
  SpendMeter(SpendCaps caps, double now);
  SpendMeter(const SpendMeter&) = delete;
  SpendMeter& operator=(const SpendMeter&) = delete;

  // Counts one call, with its usage, for the model and for the model's provider.
  void record(const std::optional<Usage>& usage, const ModelRef& model, double at);
  // Replaces the month's totals of the given providers with clamped copies.
  void seed(const std::map<ProviderID, Entry>& totals, double at);

  // The model's entry since creation, or zeros.
  Entry entry(const ModelRef& model) const;
  // The provider's entry of the current month, or zeros. Does not look at the clock.
  Entry entry(ProviderID provider) const;
  std::map<ModelRef, Entry> snapshot() const;
  // The current month's totals (the month moved forward to `at` first).
  std::map<ProviderID, Entry> providerTotals(double at);

  // The configured cap when 1 or more; none when 0 or less; 20,000,000 when not configured.
  std::optional<int64_t> cap(ProviderID provider) const;
  // Whether the provider's month total has reached its cap.
  bool isCapped(ProviderID provider, double at);

  // "2026-3": the year and month of `at` in UTC, without leading zeros.
  static std::string monthKey(double at);
  // The key of the month the provider totals belong to.
  std::string month() const;

 private:
  // Moves to the month of `at` when it is later than the current one. Lock held.
  void rollOver(double at);

  mutable std::mutex mu_;
  SpendCaps caps_;
  int64_t month_;  // year * 12 + month - 1
  std::map<ModelRef, Entry> perModel_;
  std::map<ProviderID, Entry> perProvider_;
};

}  // namespace tavrel::llm
