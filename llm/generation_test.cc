#include "llm/generation.h"

#include <gtest/gtest.h>

namespace tavrel::llm {
namespace {

TEST(ChatResponse, AssistantMessage) {
  ChatResponse r;
  r.text = "hi";
  r.model = ModelRef{ProviderID::gateway, "m"};
  r.providerBlocks = ProviderBlocks{"p", "m", "[]"};
  ChatMessage m = r.assistantMessage();
  EXPECT_EQ(m.role, Role::assistant);
  EXPECT_FALSE(m.toolCalls);
  EXPECT_EQ(m.providerBlocks, r.providerBlocks);
  r.toolCalls.push_back(ToolCall{"1", "f", JSONValue::emptyObject()});
  EXPECT_EQ(r.assistantMessage().toolCalls->size(), 1u);
  ChatResponse other = r;
  other.raw = JSONValue::object({{"a", 1}});
  EXPECT_NE(other, r);
  other.raw.reset();
  EXPECT_EQ(other, r);
}

TEST(GenerationOptions, DefaultsAndEquality) {
  GenerationOptions a;
  EXPECT_EQ(a.toolChoice, ToolChoice::automatic);
  EXPECT_TRUE(a.stopSequences.empty());
  GenerationOptions b = a;
  b.jsonSchema = JSONValue::object({{"type", "object"}});
  EXPECT_NE(a, b);
  GenerationOptions c = b;
  c.jsonSchema = *JSONValue::parse(R"({"type":"object"})");
  EXPECT_EQ(b, c);
}

TEST(FinishReason, WireNames) {
  EXPECT_EQ(finishReasonFromRaw("toolCalls"), FinishReason::toolCalls);
  EXPECT_FALSE(finishReasonFromRaw("tool_calls"));
  EXPECT_EQ(rawValue(FinishReason::contentFilter), "contentFilter");
}

}  // namespace
}  // namespace tavrel::llm
