// Token usage of one model call: the rules that turn reported token counts into whole
// numbers, the normalised counts of an answer and its metering record.
//
// `Usage` JSON: {"input_tokens", "output_tokens", "cached_input_tokens"?}; counts are
// normalised to 0 … 2,147,483,647 with -1 for a reported count that cannot be right.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "llm/json_value.h"
#include "llm/models.h"
#include "platform/record.h"

namespace tavrel::llm {

// The token-count rules (cap 2,147,483,647, the largest 32-bit signed integer).
namespace UsageNumbers {
inline constexpr int64_t cap = 2147483647;
// The cap for NaN or at least the cap; 0 at most 0; otherwise truncated toward zero.
int64_t perCall(double x);
// -1 below 0; otherwise `perCall`.
int64_t reported(double x);
// None unless a number; -1 above the cap, not finite or below 0; else truncated.
std::optional<int64_t> cachedToken(const JSONValue* v);
}  // namespace UsageNumbers

// Token accounting of one answer; the counts stay normalised (see the setters).
class Usage {
 public:
  static constexpr double cachedInputWeight = 0.1;

  Usage(int64_t inputTokens = 0, int64_t outputTokens = 0,
        std::optional<int64_t> cachedInputTokens = std::nullopt);

  int64_t inputTokens() const { return input_; }
  int64_t outputTokens() const { return output_; }
  std::optional<int64_t> cachedInputTokens() const { return cached_; }
  // Setting the input re-checks the cached count against it.
  void setInputTokens(int64_t v);
  void setOutputTokens(int64_t v);
  void setCachedInputTokens(std::optional<int64_t> v);

  // Input plus output, negatives as 0, saturating.
  int64_t totalTokens() const;
  // Both counts within 0 … 2,147,483,646 and the cached count absent or within 0 … input.
  bool hasUsableAccounting() const;
  // Cached input tokens count one tenth (halves away from zero).
  int64_t billedTokens() const;

  friend bool operator==(const Usage&, const Usage&) = default;

 private:
  int64_t input_ = 0;
  int64_t output_ = 0;
  std::optional<int64_t> cached_;
};

JSONValue toJSON(const Usage& u);
// Reads and normalises; fails only when a count is missing or not a number.
Usage usageFromJSON(const JSONValue& v, const std::vector<std::string>& path = {});

// The metering record of one model call. Construction clamps; fields are plain after.
struct UsageEvent {
  double at = 0;  // seconds since 1970
  ProviderID provider = ProviderID::gateway;
  std::string model;
  std::optional<ModelRole> role;
  int64_t inputTokens = 0;
  int64_t outputTokens = 0;
  int64_t cachedInputTokens = 0;
  std::optional<int64_t> costMicros;
  bool batch = false;

  UsageEvent() = default;
  UsageEvent(double at, ProviderID provider, std::string model, std::optional<ModelRole> role,
             int64_t inputTokens, int64_t outputTokens, int64_t cachedInputTokens,
             std::optional<int64_t> costMicros, bool batch);

  int64_t totalTokens() const;

  friend bool operator==(const UsageEvent&, const UsageEvent&) = default;
};

}  // namespace tavrel::llm

// Usage is read by the token-count rules: reported counts normalise, never fail for range.
template <>
struct tavrel::JSONCoding<tavrel::llm::Usage> {
  static json::Value encode(const llm::Usage& usage);
  static llm::Usage decode(const json::Value& value, std::vector<std::string>& path);
};
