// The values of one model call: generation options, the finish reason, token usage and
// its metering record, the completed response, stream events, the rules that turn reported
// token counts into whole numbers, and structured-reply decoding. The model layer's error
// is in llm_errors.h.
//
// `Usage` JSON: {"input_tokens", "output_tokens", "cached_input_tokens"?}; counts are
// normalised to 0 … 2,147,483,647 with -1 for a reported count that cannot be right.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "llm/chat.h"
#include "llm/json_value.h"
#include "llm/llm_errors.h"
#include "llm/models.h"
#include "platform/platform_errors.h"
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

struct GenerationOptions {
  std::optional<int64_t> maxOutputTokens;
  std::optional<double> temperature;
  std::vector<std::string> stopSequences;
  std::optional<JSONValue> jsonSchema;
  std::optional<std::string> schemaName;
  ToolChoice toolChoice = ToolChoice::automatic;
  std::optional<std::string> reasoningEffort;

  friend bool operator==(const GenerationOptions& a, const GenerationOptions& b);
};

enum class FinishReason { stop, length, toolCalls, contentFilter, refusal, other };
TAVREL_ENUM_TEXTS(FinishReason, "stop", "length", "toolCalls", "contentFilter", "refusal", "other");
std::string_view rawValue(FinishReason f);
std::optional<FinishReason> finishReasonFromRaw(std::string_view text);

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

struct ChatResponse {
  std::string text;
  std::vector<ToolCall> toolCalls;
  FinishReason finish = FinishReason::stop;
  std::optional<Usage> usage;
  ModelRef model;
  std::optional<JSONValue> raw;
  std::optional<ProviderBlocks> providerBlocks;

  // The assistant turn that records this answer (tool calls absent when there are none).
  ChatMessage assistantMessage() const;

  friend bool operator==(const ChatResponse& a, const ChatResponse& b);
};

struct TextDelta {
  std::string text;
  friend bool operator==(const TextDelta&, const TextDelta&) = default;
};
struct ToolCallDelta {
  int64_t index = 0;
  std::optional<std::string> id;
  std::optional<std::string> name;
  std::string argumentsDelta;
  friend bool operator==(const ToolCallDelta&, const ToolCallDelta&) = default;
};
struct Progress {
  std::string text;
  friend bool operator==(const Progress&, const Progress&) = default;
};
struct Finished {
  ChatResponse response;
  friend bool operator==(const Finished&, const Finished&) = default;
};
// One event of a streamed answer.
using StreamEvent = std::variant<TextDelta, ToolCallDelta, Progress, Finished>;

// Turning a model's structured reply into a value.
namespace StructuredDecoding {
// The JSON part of a reply: fences and surrounding prose cut away.
std::string stripFences(std::string_view text);
// Checks the finish reason and strips the text; gives the JSON text to decode or throws
// `LLMError` ("response was truncated (finish: length)", "content filter",
// "model refused: …", "empty response").
std::string prepare(std::string_view text, FinishReason finish);

// Decodes a `T` with `decode(const JSONValue&)`; a failure throws
// `badResponse("response was not <typeName>")`.
template <typename T, typename Decode>
T decode(std::string_view typeName, std::string_view text, FinishReason finish, Decode decode) {
  std::string json = prepare(text, finish);
  try {
    return decode(JSONValue::fromData(json));
  } catch (const DecodingError&) {
    throw LLMError::badResponse("response was not " + std::string(typeName));
  }
}
}  // namespace StructuredDecoding

// The structured-decoding front for a record `T` (platform/record.h, declared with
// TAVREL_RECORD) with `static constexpr std::string_view typeName`.
template <Record T>
struct Structured {
  static T decode(const ChatResponse& response) { return decode(response.text, response.finish); }
  static T decode(std::string_view text, FinishReason finish) {
    // A generic parameter keeps the call dependent: `json::Value` is only declared here.
    return StructuredDecoding::decode<T>(T::typeName, text, finish,
                                         [](const auto& v) { return T::fromJSON(v.document()); });
  }
};

}  // namespace tavrel::llm

// Usage is read by the token-count rules: reported counts normalise, never fail for range.
template <>
struct tavrel::JSONCoding<tavrel::llm::Usage> {
  static json::Value encode(const llm::Usage& usage);
  static llm::Usage decode(const json::Value& value, std::vector<std::string>& path);
};
