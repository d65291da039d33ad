#include "llm/structured_decoding.h"

#include <gtest/gtest.h>

#include "platform/record_coding.h"

namespace tavrel::llm {
namespace structured_test {

// A model's structured reply.
struct Point {
  static constexpr std::string_view typeName = "Point";
  int64_t x = 0;
  static constexpr auto members() { return std::tuple{member("x", &Point::x)}; }
  TAVREL_RECORD(Point)
};
TAVREL_DEFINE_RECORD(Point)

}  // namespace structured_test

namespace {

using structured_test::Point;

TEST(StructuredDecoding, FinishAndFences) {
  auto decode = [](std::string_view text, FinishReason f) {
    return Structured<Point>::decode(text, f).x;
  };
  auto error = [&](std::string_view text, FinishReason f) -> std::string {
    try {
      decode(text, f);
      return "decoded";
    } catch (const LLMError& e) {
      return e.description();
    }
  };
  EXPECT_EQ(error(R"({"x":1})", FinishReason::length),
            "badResponse(response was truncated (finish: length))");
  EXPECT_EQ(error("x", FinishReason::contentFilter), "contentFiltered(content filter)");
  std::string longText;
  for (int i = 0; i < 150; ++i) longText += "e\u0301";
  std::string first120;
  for (int i = 0; i < 120; ++i) first120 += "e\u0301";
  EXPECT_EQ(error(longText, FinishReason::refusal), "badResponse(model refused: " + first120 + ")");
  EXPECT_EQ(error("", FinishReason::refusal), "badResponse(model refused: )");
  EXPECT_EQ(error(" \n\t", FinishReason::stop), "badResponse(empty response)");
  EXPECT_EQ(error("```json\n```", FinishReason::stop), "badResponse(empty response)");
  EXPECT_EQ(decode("```json\n{\"x\":2}\n```", FinishReason::stop), 2);
  EXPECT_EQ(decode("```json\n{\"x\":3}\n  ```  ", FinishReason::other), 3);
  EXPECT_EQ(decode("```\n{\"x\":4}", FinishReason::toolCalls), 4);
  EXPECT_EQ(decode("Sure! {\"x\":5} Hope that helps.", FinishReason::stop), 5);
  EXPECT_EQ(error("{\"x\":6} trailing words", FinishReason::stop),
            "badResponse(response was not Point)");
  EXPECT_EQ(error("{\"y\":1}", FinishReason::stop), "badResponse(response was not Point)");
  EXPECT_EQ(StructuredDecoding::stripFences("a [1] then { b"), "[1]");
  EXPECT_EQ(StructuredDecoding::stripFences("x } then { y"), "x } then { y");
  EXPECT_EQ(StructuredDecoding::stripFences("  no brackets\n"), "no brackets");
  EXPECT_EQ(StructuredDecoding::stripFences("\u00a0{\"a\":1}\u2028"), "{\"a\":1}");
}

}  // namespace
}  // namespace tavrel::llm
