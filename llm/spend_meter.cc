#include "llm/spend_meter.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/civil_days.h"
#include "platform/platform_errors.h"

namespace tavrel::llm {

namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

int64_t nonNegative(int64_t v) { return v < 0 ? 0 : v; }

int64_t saturatingSum(int64_t a, int64_t b) {
  a = nonNegative(a);
  b = nonNegative(b);
  return a > kMax - b ? kMax : a + b;
}

// Year * 12 + month - 1 of an instant in the Gregorian calendar in UTC.
int64_t monthIndex(double at) {
  if (!std::isfinite(at)) at = 0;
  // Beyond a few million years the month count would leave what callers expect; hold it there.
  at = std::clamp(at, -1e14, 1e14);
  const platform::CivilDate date =
      platform::civilFromDays(platform::floorDiv(static_cast<int64_t>(std::floor(at)), 86400));
  return date.year * 12 + static_cast<int64_t>(date.month) - 1;
}

std::string keyOf(int64_t index) {
  int64_t year = index >= 0 ? index / 12 : -((-index + 11) / 12);
  int64_t month = index - year * 12 + 1;
  return std::to_string(year) + "-" + std::to_string(month);
}

int64_t requiredInteger(const JSONValue& json, const char* key) {
  const JSONValue* v = json[key];
  std::optional<int64_t> i = v ? v->intValue() : std::nullopt;
  if (!i)
    throw DecodingError(v ? DecodingError::Kind::typeMismatch : DecodingError::Kind::keyNotFound,
                        {key}, std::string("Entry.") + key + " must be an integer");
  return *i;
}

}  // namespace

// ---- Entry ----------------------------------------------------------------------------------

SpendMeter::Entry::Entry(int64_t calls, int64_t inputTokens, int64_t outputTokens,
                         int64_t cachedInputTokens)
    : calls(nonNegative(calls)),
      inputTokens(nonNegative(inputTokens)),
      outputTokens(nonNegative(outputTokens)),
      cachedInputTokens(cachedInputTokens < 0 || cachedInputTokens > nonNegative(inputTokens)
                            ? 0
                            : cachedInputTokens) {}

int64_t SpendMeter::Entry::totalTokens() const { return saturatingSum(inputTokens, outputTokens); }

void SpendMeter::Entry::record(const std::optional<Usage>& usage) {
  calls = saturatingSum(calls, 1);
  inputTokens = saturatingSum(inputTokens, usage ? usage->inputTokens() : 0);
  outputTokens = saturatingSum(outputTokens, usage ? usage->outputTokens() : 0);
  int64_t cached = usage ? usage->cachedInputTokens().value_or(0) : 0;
  cachedInputTokens = std::min(saturatingSum(cachedInputTokens, cached), inputTokens);
}

JSONValue SpendMeter::Entry::toJSON() const {
  return JSONValue::object({{"calls", JSONValue(calls)},
                            {"inputTokens", JSONValue(inputTokens)},
                            {"outputTokens", JSONValue(outputTokens)},
                            {"cachedInputTokens", JSONValue(cachedInputTokens)}});
}

SpendMeter::Entry SpendMeter::Entry::fromJSON(const JSONValue& json) {
  if (!json.objectValue())
    throw DecodingError(DecodingError::Kind::typeMismatch, {}, "Entry must be an object");
  Entry e;
  e.calls = requiredInteger(json, "calls");
  e.inputTokens = requiredInteger(json, "inputTokens");
  e.outputTokens = requiredInteger(json, "outputTokens");
  e.cachedInputTokens = requiredInteger(json, "cachedInputTokens");
  return e;
}

// ---- The meter ------------------------------------------------------------------------------

SpendMeter::SpendMeter(SpendCaps caps, double now)
    : caps_(std::move(caps)), month_(monthIndex(now)) {}

std::string SpendMeter::monthKey(double at) { return keyOf(monthIndex(at)); }

std::string SpendMeter::month() const {
  std::lock_guard lock(mu_);
  return keyOf(month_);
}

void SpendMeter::rollOver(double at) {
  int64_t m = monthIndex(at);
  if (m <= month_) return;  // the month never moves back (see the header comment)
  month_ = m;
  perProvider_.clear();
}

void SpendMeter::record(const std::optional<Usage>& usage, const ModelRef& model, double at) {
  std::lock_guard lock(mu_);
  rollOver(at);
  perModel_[model].record(usage);
  perProvider_[model.provider].record(usage);
}

void SpendMeter::seed(const std::map<ProviderID, Entry>& totals, double at) {
  std::lock_guard lock(mu_);
  rollOver(at);
  for (const auto& [provider, e] : totals)
    perProvider_[provider] = Entry(e.calls, e.inputTokens, e.outputTokens, e.cachedInputTokens);
}

SpendMeter::Entry SpendMeter::entry(const ModelRef& model) const {
  std::lock_guard lock(mu_);
  auto it = perModel_.find(model);
  return it == perModel_.end() ? Entry{} : it->second;
}

SpendMeter::Entry SpendMeter::entry(ProviderID provider) const {
  std::lock_guard lock(mu_);
  auto it = perProvider_.find(provider);
  return it == perProvider_.end() ? Entry{} : it->second;
}

std::map<ModelRef, SpendMeter::Entry> SpendMeter::snapshot() const {
  std::lock_guard lock(mu_);
  return perModel_;
}

std::map<ProviderID, SpendMeter::Entry> SpendMeter::providerTotals(double at) {
  std::lock_guard lock(mu_);
  rollOver(at);
  return perProvider_;
}

std::optional<int64_t> SpendMeter::cap(ProviderID provider) const { return caps_.cap(provider); }

bool SpendMeter::isCapped(ProviderID provider, double at) {
  std::lock_guard lock(mu_);
  rollOver(at);
  std::optional<int64_t> limit = caps_.cap(provider);
  if (!limit) return false;
  auto it = perProvider_.find(provider);
  int64_t total = it == perProvider_.end() ? 0 : it->second.totalTokens();
  return total >= *limit;
}

}  // namespace tavrel::llm
