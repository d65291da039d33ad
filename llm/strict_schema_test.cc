#include "llm/strict_schema.h"

#include <gtest/gtest.h>

namespace tavrel::llm {
namespace {

JSONValue parseStrictSchema(std::string_view text) { return *JSONValue::parse(text); }

TEST(StrictSchema, Transform) {
  struct Case {
    const char* schema;
    const char* strict;
  };
  const Case cases[] = {
      {R"("hello")", R"("hello")"},
      {"3", "3"},
      {"[1,{}]", "[1,{}]"},
      {"null", "null"},
      {"{}", "{}"},
      {R"({"type":"object"})", R"({"additionalProperties":false,"required":[],"type":"object"})"},
      {R"({"type":"object","properties":{"a":{"type":"string"},"b":{"type":"integer"}},"required":["a"],"minProperties":1})",
       R"({"additionalProperties":false,"properties":{"a":{"type":"string"},"b":{"type":["integer","null"]}},"required":["a","b"],"type":"object"})"},
      // Optional properties become nullable: the type widened, null added to an enum.
      {R"({"properties":{"n":{"type":["string","null"],"enum":["x"]},"e":{"type":"string","enum":["x","y"]},"f":{"enum":[1]},"g":{"$ref":"#/$defs/G"},"h":{"type":"null","enum":[1]}}})",
       R"({"additionalProperties":false,"properties":{"e":{"enum":["x","y",null],"type":["string","null"]},"f":{"enum":[1,null]},"g":{"$ref":"#/$defs/G"},"h":{"enum":[1],"type":"null"},"n":{"enum":["x"],"type":["string","null"]}},"required":["e","f","g","h","n"]})"},
      {R"({"type":["object","null"],"additionalProperties":{"type":"string"}})",
       R"({"additionalProperties":false,"required":[],"type":["object","null"]})"},
      {R"({"type":"array","items":{"type":"object","properties":{"x":{}}},"minItems":2})",
       R"({"items":{"additionalProperties":false,"properties":{"x":{}},"required":["x"],"type":"object"},"type":"array"})"},
      {R"({"type":"array","items":[{"type":"object"}]})",
       R"({"items":[{"type":"object"}],"type":"array"})"},
      {R"({"type":"object","properties":[1],"required":[7,"a"]})",
       R"({"additionalProperties":false,"properties":[1],"required":[],"type":"object"})"},
      // Keywords are removed only where they are keywords, never as property names.
      {R"({"properties":{"not":{"type":"string"},"if":{"type":"string"}},"required":["not","if",3],"not":{},"if":{},"then":{},"else":{}})",
       R"({"additionalProperties":false,"properties":{"if":{"type":"string"},"not":{"type":"string"}},"required":["if","not"]})"},
      {R"({"anyOf":{"type":"object"},"oneOf":[{"type":"object"},{"type":"string","not":{}}]})",
       R"({"anyOf":{"type":"object"},"oneOf":[{"additionalProperties":false,"required":[],"type":"object"},{"type":"string"}]})"},
      {R"({"$defs":{"G":{"type":"object","uniqueItems":true}},"definitions":[1],"$ref":"#/$defs/G"})",
       R"({"$defs":{"G":{"additionalProperties":false,"required":[],"type":"object"}},"$ref":"#/$defs/G","definitions":[1]})"},
      {R"({"type":7,"properties":{"a":{}}})", R"({"properties":{"a":{}},"type":7})"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(StrictSchema::transform(parseStrictSchema(c.schema)).jsonText(),
              parseStrictSchema(c.strict).jsonText())
        << c.schema;
  EXPECT_EQ(StrictSchema::unsupportedKeywords().size(), 17u);
  EXPECT_EQ(StrictSchema::nullable(parseStrictSchema("[1]")).jsonText(), "[1]");
}

TEST(StrictSchema, RequiredNamesInCodePointOrderAfterComposition) {
  // "é" written decomposed (e + U+0301) sorts as the composed U+00E9, after "z".
  JSONValue strict = StrictSchema::transform(
      parseStrictSchema("{\"properties\":{\"e\\u0301\":{},\"z\":{},\"Z\":{},\"a\":{}}}"));
  EXPECT_EQ((*strict["required"]).jsonText(), "[\"Z\",\"a\",\"z\",\"e\xcc\x81\"]");
}

}  // namespace
}  // namespace tavrel::llm
