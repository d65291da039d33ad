#include "llm/generation.h"

#include <algorithm>

#include "platform/text.h"

namespace tavrel::llm {

namespace {

template <typename T>
bool optionalEqual(const std::optional<T>& a, const std::optional<T>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || *a == *b;
}

}  // namespace

// ---- Options and finish reasons -------------------------------------------------------------

bool operator==(const GenerationOptions& a, const GenerationOptions& b) {
  return a.maxOutputTokens == b.maxOutputTokens && a.temperature == b.temperature &&
         a.stopSequences.size() == b.stopSequences.size() &&
         std::equal(a.stopSequences.begin(), a.stopSequences.end(), b.stopSequences.begin(),
                    [](const std::string& x, const std::string& y) {
                      return platform::canonicallyEqual(x, y);
                    }) &&
         optionalEqual(a.jsonSchema, b.jsonSchema) && a.schemaName == b.schemaName &&
         a.toolChoice == b.toolChoice && a.reasoningEffort == b.reasoningEffort;
}

std::string_view rawValue(FinishReason f) { return enumText(f); }

std::optional<FinishReason> finishReasonFromRaw(std::string_view text) {
  return enumFromText<FinishReason>(text);
}

// ---- Responses ------------------------------------------------------------------------------

ChatMessage ChatResponse::assistantMessage() const {
  ChatMessage m = ChatMessage::assistant(text);
  if (!toolCalls.empty()) m.toolCalls = toolCalls;
  m.providerBlocks = providerBlocks;
  return m;
}

bool operator==(const ChatResponse& a, const ChatResponse& b) {
  return platform::canonicallyEqual(a.text, b.text) && a.toolCalls == b.toolCalls &&
         a.finish == b.finish && a.usage == b.usage && a.model == b.model &&
         optionalEqual(a.raw, b.raw) && optionalEqual(a.providerBlocks, b.providerBlocks);
}

}  // namespace tavrel::llm
