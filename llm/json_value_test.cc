#include "llm/json_value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/json.h"
#include "platform/platform_errors.h"

namespace tavrel::llm {
namespace {

TEST(JSONValue, ParseGivesValuesOrNothing) {
  EXPECT_FALSE(JSONValue::parse(""));
  EXPECT_FALSE(JSONValue::parse("{"));
  EXPECT_FALSE(JSONValue::parse("1 2"));
  auto null = JSONValue::parse("null");
  ASSERT_TRUE(null);
  EXPECT_TRUE(null->isNull());
  EXPECT_EQ(JSONValue::parse(" 1 ")->doubleValue(), 1.0);
  EXPECT_EQ(*JSONValue::parse("\"x\"")->stringValue(), "x");
  // Numbers beyond the double range are not JSON this layer can hold.
  EXPECT_FALSE(JSONValue::parse("1e400"));
}

TEST(JSONValue, FromDataThrowsTheDecoderError) {
  for (const char* bad : {"", "[", "{\"a\":}", "\xff"}) {
    try {
      JSONValue::fromData(bad);
      FAIL() << bad;
    } catch (const DecodingError& e) {
      EXPECT_EQ(e.kind(), DecodingError::Kind::dataCorrupted);
      EXPECT_TRUE(e.description().starts_with("The given data was not valid JSON"));
    }
  }
}

TEST(JSONValue, CompactSortedTextWithUnescapedSlashes) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {R"({"b":1,"a":[true,null]})", R"({"a":[true,null],"b":1})"},
      {R"("a/b")", R"("a/b")"},
      {"1.0", "1"},
      {"-2.50", "-2.5"},
      {"1e21", "1e+21"},
      {R"({"z":{"y":1,"x":2},"a":"\u00e9"})", R"({"a":"é","z":{"x":2,"y":1}})"},
      {R"({"k":1,"k":2})", R"({"k":2})"},
  };
  for (const auto& c : cases) EXPECT_EQ(JSONValue::parse(c.in)->jsonText(), c.out) << c.in;
  EXPECT_EQ(JSONValue(1).jsonText(), "1");
}

TEST(JSONValue, NonFiniteNumbersCannotBeWritten) {
  for (double d : {std::nan(""), std::numeric_limits<double>::infinity(),
                   -std::numeric_limits<double>::infinity()}) {
    JSONValue v(JSONValue::Array{JSONValue(d)});
    EXPECT_EQ(v.jsonText(), "null");
    EXPECT_THROW(v.data(), json::WriteError);
  }
}

TEST(JSONValue, Accessors) {
  EXPECT_EQ(JSONValue(2.9).intValue(), 2);
  EXPECT_EQ(JSONValue(-2.9).intValue(), -2);
  EXPECT_FALSE(JSONValue("3").intValue());
  EXPECT_FALSE(JSONValue(true).intValue());
  EXPECT_FALSE(JSONValue(std::nan("")).intValue());
  EXPECT_FALSE(JSONValue(1e300).intValue());
  EXPECT_EQ(JSONValue(true).boolValue(), true);
  EXPECT_FALSE(JSONValue(1).boolValue());
  EXPECT_FALSE(JSONValue(true).doubleValue());

  JSONValue a(JSONValue::Array{1, 2});
  EXPECT_FALSE(a.at(-1));
  EXPECT_FALSE(a.at(2));
  EXPECT_EQ(a.at(1)->doubleValue(), 2.0);
  EXPECT_FALSE(a["k"]);
  JSONValue o = JSONValue::object({{"k", 1}});
  EXPECT_FALSE(o.at(0));
  EXPECT_FALSE(o["missing"]);
  EXPECT_EQ(o["k"]->doubleValue(), 1.0);
}

TEST(JSONValue, LiteralsAndDropNils) {
  JSONValue twice = JSONValue::object({{"a", 1}, {"b", 2}, {"a", 3}});
  EXPECT_EQ(twice.jsonText(), R"({"a":3,"b":2})");
  JSONValue dropped = JSONValue::objectDropNils({{"a", std::nullopt}, {"b", JSONValue(1)}});
  EXPECT_EQ(dropped.jsonText(), R"({"b":1})");
  EXPECT_TRUE(JSONValue(nullptr).isNull());
  EXPECT_TRUE(JSONValue().isNull());
}

TEST(JSONValue, Equality) {
  struct Case {
    JSONValue a, b;
    bool equal;
  };
  const Case cases[] = {
      {JSONValue(1), JSONValue(1.0), true},
      {JSONValue(0.0), JSONValue(-0.0), true},
      {JSONValue(std::nan("")), JSONValue(std::nan("")), false},
      {JSONValue(1), JSONValue(true), false},
      {JSONValue("1"), JSONValue(1), false},
      {JSONValue("\u00e9"), JSONValue("e\u0301"), true},  // canonical equivalence
      {JSONValue("e"), JSONValue("E"), false},
      {*JSONValue::parse("[1,2]"), *JSONValue::parse("[2,1]"), false},
      {*JSONValue::parse(R"({"a":1,"b":2})"), *JSONValue::parse(R"({"b":2.0,"a":1})"), true},
      {*JSONValue::parse(R"({"a":1})"), *JSONValue::parse(R"({"a":1,"b":null})"), false},
      {JSONValue(), JSONValue(), true},
      {JSONValue(), JSONValue(false), false},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(cases[i].a == cases[i].b, cases[i].equal) << i;
    EXPECT_EQ(cases[i].b == cases[i].a, cases[i].equal) << i;
  }
}

TEST(JSONValue, CopiesAreIndependent) {
  JSONValue a = JSONValue::object({{"k", JSONValue(JSONValue::Array{1})}});
  JSONValue b = a;
  b.set("k", 2);
  EXPECT_EQ(a.jsonText(), R"({"k":[1]})");
  EXPECT_EQ(b.jsonText(), R"({"k":2})");
}

}  // namespace
}  // namespace tavrel::llm
