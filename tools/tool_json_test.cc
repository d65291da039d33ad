#include "tools/tool_json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tavrel::tools {
namespace {

TEST(ToolJSON, IntValueAcceptsWholeRealsBelowTheBound) {
  struct Case {
    ToolJSON value;
    std::optional<int64_t> expected;
  };
  const Case cases[] = {
      {ToolJSON(int64_t{42}), 42},
      {ToolJSON(3.0), 3},
      {ToolJSON(3.5), std::nullopt},
      {ToolJSON(-0.0), 0},
      {ToolJSON(9.1e18), int64_t{9100000000000000000}},
      {ToolJSON(9.2e18), std::nullopt},
      {ToolJSON(-9.2e18), std::nullopt},
      {ToolJSON(std::nan("")), std::nullopt},
      {ToolJSON(std::numeric_limits<double>::infinity()), std::nullopt},
      {ToolJSON("3"), std::nullopt},
      {ToolJSON(true), std::nullopt},
      {ToolJSON(), std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(intValue(c.value), c.expected) << jsonString(c.value);
  }
  EXPECT_EQ(doubleValue(ToolJSON(7)), 7.0);
  EXPECT_EQ(doubleValue(ToolJSON("7")), std::nullopt);
}

TEST(ToolJSON, AccessorsAreTotal) {
  ToolJSON array(json::Array{ToolJSON(1), ToolJSON("x")});
  EXPECT_EQ(element(array, -1), nullptr);
  EXPECT_EQ(element(array, 2), nullptr);
  ASSERT_NE(element(array, 1), nullptr);
  EXPECT_EQ(*element(array, 1), ToolJSON("x"));
  EXPECT_EQ(member(array, "a"), nullptr);
  ToolJSON obj = object({{"a", ToolJSON()}});
  ASSERT_NE(member(obj, "a"), nullptr);
  EXPECT_TRUE(member(obj, "a")->isNull());
  EXPECT_EQ(member(obj, "b"), nullptr);
  EXPECT_EQ(stringValue(ToolJSON(1)), nullptr);
  EXPECT_EQ(optionalInt(std::nullopt), ToolJSON());
  EXPECT_EQ(optionalString(std::string("s")), ToolJSON("s"));
}

TEST(ToolJSON, EncodesSortedCompactWithEscapedSlashes) {
  EXPECT_EQ(encoded(object()), "{}");
  EXPECT_EQ(encoded(object({{"b", 1}, {"a", 2}, {"c", 3}})), R"({"a":2,"b":1,"c":3})");
  EXPECT_EQ(encoded(ToolJSON("a/b")), R"("a\/b")");
  EXPECT_EQ(encoded(ToolJSON("a/b"), true), R"("a\/b")");
  EXPECT_EQ(encoded(ToolJSON("\xC3\xA9")), "\"\xC3\xA9\"");
  EXPECT_EQ(encodedByteCount(object({{"a", 1}})), 7u);
  ToolJSON bad(json::Array{ToolJSON(std::nan(""))});
  EXPECT_THROW(encoded(bad), json::WriteError);
  EXPECT_EQ(jsonString(bad), "");
  EXPECT_EQ(encodedByteCount(bad), 0u);
  // A later pair wins.
  EXPECT_EQ(encoded(object({{"a", 1}, {"a", 2}})), R"({"a":2})");
}

TEST(ToolJSON, DecodesIntegersApartFromReals) {
  EXPECT_EQ(decode("1"), ToolJSON(1));
  EXPECT_EQ(decode("1").type(), json::Type::integer);
  EXPECT_EQ(decode("1.5"), ToolJSON(1.5));
  EXPECT_EQ(decode("\"s\""), ToolJSON("s"));
  EXPECT_TRUE(decode("null").isNull());
  EXPECT_NE(ToolJSON(1), ToolJSON(1.0));
  EXPECT_EQ(ToolJSON(0.0), ToolJSON(-0.0));
  EXPECT_EQ(decode(R"({"a":1,"b":[true]})"), decode(R"({"b":[true],"a":1})"));
  EXPECT_THROW(decode("{"), json::ParseError);
  EXPECT_THROW(decode("\"\xFF\""), json::ParseError);
  EXPECT_FALSE(tryDecode(""));
}

TEST(ToolJSON, HashAgreesWithEquality) {
  EXPECT_EQ(hashValue(ToolJSON(0.0)), hashValue(ToolJSON(-0.0)));
  EXPECT_EQ(hashValue(decode(R"({"a":1,"b":2})")), hashValue(decode(R"({"b":2,"a":1})")));
  EXPECT_NE(hashValue(ToolJSON(1)), hashValue(ToolJSON("1")));
}

}  // namespace
}  // namespace tavrel::tools
