#include "llm/usage.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "llm/record_json.h"

namespace tavrel::llm {

namespace {

constexpr int64_t kCap = UsageNumbers::cap;

int64_t saturatingAdd(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_add_overflow(a, b, &r)) return std::numeric_limits<int64_t>::max();
  return r;
}

int64_t normaliseCount(int64_t v) {
  if (v < 0) return -1;
  return std::min(v, kCap);
}

}  // namespace

// ---- Token counts ---------------------------------------------------------------------------

namespace UsageNumbers {

int64_t perCall(double x) {
  if (std::isnan(x) || x >= static_cast<double>(cap)) return cap;
  if (x <= 0) return 0;
  return static_cast<int64_t>(std::trunc(x));
}

int64_t reported(double x) {
  if (x < 0) return -1;
  return perCall(x);
}

std::optional<int64_t> cachedToken(const JSONValue* v) {
  if (!v) return std::nullopt;
  auto d = v->doubleValue();
  if (!d) return std::nullopt;
  if (!std::isfinite(*d) || *d > static_cast<double>(cap) || *d < 0) return -1;
  return static_cast<int64_t>(std::trunc(*d));
}

}  // namespace UsageNumbers

// ---- Usage ----------------------------------------------------------------------------------

Usage::Usage(int64_t inputTokens, int64_t outputTokens, std::optional<int64_t> cachedInputTokens)
    : input_(normaliseCount(inputTokens)), output_(normaliseCount(outputTokens)) {
  setCachedInputTokens(cachedInputTokens);
}

void Usage::setInputTokens(int64_t v) {
  input_ = normaliseCount(v);
  setCachedInputTokens(cached_);
}

void Usage::setOutputTokens(int64_t v) { output_ = normaliseCount(v); }

void Usage::setCachedInputTokens(std::optional<int64_t> v) {
  cached_ = v;
  if (cached_ && (*cached_ < 0 || *cached_ > input_)) cached_ = -1;
}

int64_t Usage::totalTokens() const {
  return saturatingAdd(std::max<int64_t>(input_, 0), std::max<int64_t>(output_, 0));
}

bool Usage::hasUsableAccounting() const {
  if (input_ < 0 || input_ >= kCap || output_ < 0 || output_ >= kCap) return false;
  return !cached_ || (*cached_ >= 0 && *cached_ <= input_);
}

int64_t Usage::billedTokens() const {
  int64_t in = std::max<int64_t>(input_, 0);
  int64_t c = (!cached_ || *cached_ < 0) ? 0 : std::min(in, *cached_);
  int64_t weighted = static_cast<int64_t>(std::round(static_cast<double>(c) * cachedInputWeight));
  return saturatingAdd(saturatingAdd(in - c, weighted), std::max<int64_t>(output_, 0));
}

JSONValue toJSON(const Usage& u) { return encodeJSONValue(u); }

Usage usageFromJSON(const JSONValue& v, const std::vector<std::string>& path) {
  return decodeJSONValue<Usage>(v, path);
}

UsageEvent::UsageEvent(double at, ProviderID provider, std::string model,
                       std::optional<ModelRole> role, int64_t inputTokens, int64_t outputTokens,
                       int64_t cachedInputTokens, std::optional<int64_t> costMicros, bool batch)
    : at(at), provider(provider), model(std::move(model)), role(role), batch(batch) {
  this->inputTokens = std::clamp<int64_t>(inputTokens, 0, kCap);
  this->outputTokens = std::clamp<int64_t>(outputTokens, 0, kCap);
  this->cachedInputTokens =
      (cachedInputTokens < 0 || cachedInputTokens > this->inputTokens) ? 0 : cachedInputTokens;
  if (costMicros) this->costMicros = std::clamp<int64_t>(*costMicros, 0, kCap);
}

int64_t UsageEvent::totalTokens() const {
  return saturatingAdd(std::max<int64_t>(inputTokens, 0), std::max<int64_t>(outputTokens, 0));
}

}  // namespace tavrel::llm

namespace tavrel {

json::Value JSONCoding<llm::Usage>::encode(const llm::Usage& u) {
  json::Object members;
  members.emplace_back("input_tokens", json::Value(u.inputTokens()));
  members.emplace_back("output_tokens", json::Value(u.outputTokens()));
  if (u.cachedInputTokens()) members.emplace_back("cached_input_tokens", *u.cachedInputTokens());
  return json::Value(std::move(members));
}

llm::Usage JSONCoding<llm::Usage>::decode(const json::Value& value,
                                          std::vector<std::string>& path) {
  using llm::UsageNumbers::reported;
  coding::ObjectReader r(value, path);
  int64_t input = reported(r.read<double>("input_tokens"));
  int64_t output = reported(r.read<double>("output_tokens"));
  std::optional<int64_t> cached;
  if (auto c = r.read<std::optional<double>>("cached_input_tokens")) {
    llm::JSONValue n(*c);
    cached = llm::UsageNumbers::cachedToken(&n);
  }
  return llm::Usage(input, output, cached);
}

}  // namespace tavrel
