// The values of one model call: generation options, the finish reason, the completed
// response and stream events. Token usage is in usage.h, the model layer's error in
// llm_errors.h, and turning a structured reply into a value in structured_decoding.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "llm/chat.h"
#include "llm/json_value.h"
#include "llm/models.h"
#include "llm/usage.h"
#include "platform/record.h"

namespace tavrel::llm {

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

}  // namespace tavrel::llm
