// Edge cases of the JSON reader and writers, the float text and the sort keys that the
// generated oracle cases do not reach (deep nesting, the refusal policy, equality).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine-core/float_format.h"
#include "engine-core/ordering.h"
#include "engine-core/py_json.h"
#include "engine-core/py_number.h"
#include "engine-core/py_sort.h"

namespace tavrel::engine {
namespace {

using Kind = PyJSONError::Kind;

PyJSONError errorOf(const std::string& text, bool replace = false) {
  try {
    replace ? PyJSON::jparse(text) : PyJSON::parse(text);
  } catch (const PyJSONError& e) {
    return e;
  }
  return PyJSONError(Kind::nonFiniteFloat, -1, "no error");
}

PyJSON bytes(const std::string& s) {
  return PyJSON::jparseUTF8(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(s.data()), s.size()));
}

TEST(PyJSONReader, ErrorsCarryPythonsMessageAndByteOffset) {
  struct Row {
    std::string text;
    Kind kind;
    int64_t offset;
    std::string reason;
  };
  const std::vector<Row> rows = {
      {"", Kind::invalid, 0, "Expecting value"},
      {"  ", Kind::invalid, 2, "Expecting value"},
      {"[1,]", Kind::invalid, 3, "Expecting value"},
      {"[1 2]", Kind::invalid, 3, "Expecting ',' delimiter"},
      {"{\"a\":1,}", Kind::invalid, 7, "Expecting property name enclosed in double quotes"},
      {"{\"a\" 1}", Kind::invalid, 5, "Expecting ':' delimiter"},
      {"1 x", Kind::invalid, 2, "Extra data"},
      {"01", Kind::invalid, 1, "Extra data"},
      {"1e+", Kind::invalid, 1, "Extra data"},
      {"-Inf", Kind::invalid, 0, "Expecting value"},
      {"\"a\tb\"", Kind::invalid, 2, "Invalid control character at"},
      {"\"\\x\"", Kind::invalid, 1, "Invalid \\escape"},
      {"\"abc", Kind::invalid, 0, "Unterminated string starting at"},
      {"\xEF\xBB\xBF"
       "1",
       Kind::invalid, 0, "Unexpected UTF-8 BOM"},
      {"NaN", Kind::unsupported, 0, "NaN and Infinity are not JSON; Python reads them as floats"},
      {"[-Infinity]", Kind::unsupported, 1, "-Infinity is not JSON; Python reads it as a float"},
      {"9223372036854775808", Kind::unsupported, 0, "int beyond 64 bits; Python reads a big int"},
      {"1e400", Kind::unsupported, 0, "float overflows to infinity; Python reads inf"},
      {"\"\\ud800\"", Kind::unsupported, 7,
       "lone surrogate; Python keeps it, an engine string cannot"},
      {"\"\\ud800\\u0041\"", Kind::unsupported, 13,
       "lone surrogate; Python keeps it, an engine string cannot"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(errorOf(r.text), PyJSONError(r.kind, r.offset, r.reason)) << r.text;
  }
}

TEST(PyJSONReader, ValuesAndDuplicateKeys) {
  EXPECT_EQ(PyJSON::parse(" 7 "), PyJSON(7));
  EXPECT_EQ(PyJSON::parse("9223372036854775807"), PyJSON(int64_t{9223372036854775807}));
  EXPECT_EQ(PyJSON::parse("-9223372036854775808").intValue(), INT64_MIN);
  EXPECT_EQ(PyJSON::parse("-0"), PyJSON(0));
  EXPECT_TRUE(std::signbit(*PyJSON::parse("-0.0").doubleValue()));
  EXPECT_EQ(PyJSON::parse("1e-400"), PyJSON(0.0));
  EXPECT_EQ(PyJSON::parse("1E2"), PyJSON(100.0));
  EXPECT_EQ(PyJSON::parse("\"\\u0000\"").stringValue()->size(), 1u);
  const PyJSON o = PyJSON::parse(R"({"a":1,"a":2,"b":3})");
  EXPECT_EQ(o.objectValue()->keys(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(o["a"], PyJSON(2));
  // Precomposed and decomposed e-acute are two keys.
  EXPECT_EQ(PyJSON::parse("{\"\xC3\xA9\":1,\"e\xCC\x81\":2}").objectValue()->count(), 2);
}

TEST(PyJSONReader, NestingLimitIs512) {
  const auto nested = [](int n) { return std::string(n, '[') + std::string(n, ']'); };
  EXPECT_NO_THROW(PyJSON::parse(nested(512)));
  EXPECT_EQ(errorOf(nested(513)), PyJSONError(Kind::unsupported, 512, "nesting deeper than 512"));
  // Deep input far past the limit is refused without exhausting the stack.
  EXPECT_EQ(errorOf(std::string(1000000, '[')).kind(), Kind::unsupported);
}

TEST(PyJSONReader, ReplacePolicyAndByteEntry) {
  EXPECT_EQ(*PyJSON::jparse("\"\\ud800\\u0041\"").stringValue(),
            "\xEF\xBF\xBD"
            "A");
  EXPECT_EQ(*PyJSON::jparse("\"\\ud83d\\ude00\"").stringValue(), "\xF0\x9F\x98\x80");
  const PyJSON one = PyJSON::jparse(R"({"\ud800":1,"\ufffd":2,"\ud800":3})");
  EXPECT_EQ(one.jdump(), "{\"\xEF\xBF\xBD\":2}");
  EXPECT_EQ(PyJSON::jparse(R"({"\ud800":1,"\udc00":2})").jdump(), "{\"\xEF\xBF\xBD\":2}");
  EXPECT_EQ(bytes("\xEF\xBB\xBF{}"), PyJSON(PyJSONObject()));
  // Python decodes bytes with utf-8-sig, which drops one BOM; a second one is the text's
  // first character, where a value was expected.
  try {
    bytes(
        "\xEF\xBB\xBF\xEF\xBB\xBF"
        "1");
    ADD_FAILURE();
  } catch (const PyJSONError& e) {
    EXPECT_EQ(e, PyJSONError(Kind::invalid, 0, "Expecting value"));
  }
  EXPECT_EQ(*bytes("\"\xED\xA0\x80\"").stringValue(), "\xEF\xBF\xBD");
  EXPECT_EQ(errorOf("\"\xED\xA0\x80\""), PyJSONError(Kind::invalid, 0, "invalid UTF-8"));
  try {
    bytes(std::string("{\0}\0", 4));
    FAIL();
  } catch (const PyJSONError& e) {
    EXPECT_EQ(e.reason(), "UTF-16 or UTF-32 text; Python's detect_encoding reads it");
  }
  EXPECT_EQ(PyJSON::load(std::nullopt, PyJSON(1)), PyJSON(1));
  EXPECT_EQ(PyJSON::load(std::string("{"), PyJSON(1)), PyJSON(1));
  EXPECT_THROW(PyJSON::load(std::string("NaN"), PyJSON(1)), PyJSONError);
}

TEST(PyJSONWriter, BothShapes) {
  const PyJSON v(PyJSONObject{{"b", 1}, {"a", PyJSON::array({true, nullptr, 1.5})}});
  EXPECT_EQ(v.jdump(), R"({"a":[true,null,1.5],"b":1})");
  EXPECT_EQ(v.dumps(false), R"({"b": 1, "a": [true, null, 1.5]})");
  EXPECT_EQ(PyJSON(PyJSONObject{{"\xC3\xA9", 1}, {"a", 2}, {"B", 3}}).jdump(),
            "{\"B\":3,\"a\":2,\"\xC3\xA9\":1}");
  const PyJSON s("\t\"\\\x01\x7f\xC3\xA9/\xF0\x9F\x98\x80");
  EXPECT_EQ(s.jdump(), "\"\\t\\\"\\\\\\u0001\x7f\xC3\xA9/\xF0\x9F\x98\x80\"");
  EXPECT_EQ(s.dumps(true), "\"\\t\\\"\\\\\\u0001\\u007f\\u00e9/\\ud83d\\ude00\"");
  EXPECT_EQ(PyJSON::array({1.0, 1e16, -0.0, 1e-5}).jdump(), "[1.0,1e+16,-0.0,1e-05]");
  EXPECT_THROW(PyJSON::array({PyJSON::array({NAN})}).jdump(), PyJSONError);
  EXPECT_THROW(PyJSON(PyJSONObject{{"x", INFINITY}}).dumps(true), PyJSONError);
  EXPECT_EQ(PyJSON(PyJSONObject()).dumps(true), "{}");
}

// Values built in code can nest far deeper than the reader's 512 levels; they are written,
// rewritten and destroyed without running the call stack out.
TEST(PyJSONWriter, AnyDepth) {
  constexpr int kDepth = 200'000;
  PyJSON v("é");
  for (int i = 0; i < kDepth; ++i) {
    if (i % 2) {
      PyJSON::Array items;
      items.push_back(std::move(v));
      v = PyJSON(std::move(items));
    } else {
      std::vector<std::pair<std::string, PyJSON>> members;
      members.emplace_back("k", std::move(v));
      members.emplace_back("a", PyJSON(1));
      v = PyJSON(PyJSONObject(std::move(members)));
    }
  }
  std::string canonical, spaced;
  for (int i = kDepth - 1; i >= 0; --i) canonical += i % 2 ? "[" : "{\"a\":1,\"k\":";
  canonical += "\"é\"";
  for (int i = 0; i < kDepth; ++i) canonical += i % 2 ? "]" : "}";
  EXPECT_EQ(v.jdump(), canonical);
  for (int i = kDepth - 1; i >= 0; --i) spaced += i % 2 ? "[" : "{\"k\": ";
  spaced += "\"\\u00e9\"";
  for (int i = 0; i < kDepth; ++i) spaced += i % 2 ? "]" : ", \"a\": 1}";
  EXPECT_EQ(v.dumps(true), spaced);
  PyJSON upper = v.mapStrings([](const std::string* key, const std::string& s) {
    return (key ? *key : std::string("-")) + s;
  });
  const std::string mapped = upper.jdump();
  EXPECT_EQ(mapped.size(), canonical.size() + 1);
  EXPECT_NE(mapped.find("{\"a\":1,\"k\":\"ké\"}"), std::string::npos);
  PyJSON::Array withNaN;
  withNaN.push_back(std::move(upper));
  withNaN.push_back(PyJSON(std::nan("")));
  PyJSON nan(std::move(withNaN));
  EXPECT_THROW(nan.jdump(), PyJSONError);
}

TEST(PyJSONValue, EqualityAndObjectEdits) {
  EXPECT_NE(PyJSON(1), PyJSON(1.0));
  EXPECT_NE(PyJSON(0.0), PyJSON(-0.0));
  EXPECT_EQ(PyJSON::parse(R"({"a":1,"b":2})"), PyJSON::parse(R"({"b":2,"a":1})"));
  PyJSONObject o;
  for (int i = 0; i < 20; ++i) o.set("k" + std::to_string(i), PyJSON(i));
  o.remove("k3");
  o.set("k5", PyJSON("five"));
  EXPECT_EQ(o.count(), 19);
  EXPECT_EQ(o.keys()[3], "k4");
  EXPECT_EQ(*o.find("k5"), PyJSON("five"));
  EXPECT_EQ(o.find("k3"), nullptr);
  EXPECT_EQ(*o.find("k19"), PyJSON(19));
}

TEST(PyNumber, TablesOfThePythonReference) {
  EXPECT_EQ(PyNumber::repr(1e16), "1e+16");
  EXPECT_EQ(PyNumber::repr(1e15), "1000000000000000.0");
  EXPECT_EQ(PyNumber::repr(5e-324), "5e-324");
  EXPECT_EQ(PyNumber::repr(-0.0), "-0.0");
  EXPECT_EQ(PyNumber::formatFixed(2.675, 2), "2.67");
  EXPECT_EQ(PyNumber::formatFixed(0.375, 2), "0.38");
  EXPECT_EQ(PyNumber::formatFixed(-0.001, 2), "-0.00");
  EXPECT_EQ(PyNumber::formatFixed(1e20, 2), "100000000000000000000.00");
  EXPECT_EQ(PyNumber::formatPercent(0.125, 1), "12.5%");
  EXPECT_EQ(PyNumber::round(1234.5, 2 - 4), 1200.0);
  EXPECT_TRUE(std::signbit(PyNumber::round(-0.4, 0)));
  EXPECT_EQ(PyNumber::round(2.5), 2);
  EXPECT_EQ(PyNumber::round(-1.5), -2);
  EXPECT_EQ(PyNumber::floorDiv(-7.0, 2.0), -4.0);
  EXPECT_EQ(PyNumber::mod(7.0, -2.0), -1.0);
  EXPECT_TRUE(std::signbit(PyNumber::mod(4.0, -2.0)));
  EXPECT_TRUE(std::signbit(PyNumber::floorDiv(-0.0, 5.0)));
  EXPECT_EQ(PyNumber::floorDiv(int64_t{-7}, int64_t{2}), -4);
  EXPECT_EQ(PyNumber::mod(int64_t{-7}, int64_t{2}), 1);
  EXPECT_EQ(PyNumber::sum(std::vector<double>(10, 0.1)), 1.0);
  EXPECT_EQ(PyNumber::sum(std::vector<double>{1e100, 1.0, -1e100}), 1.0);
  EXPECT_EQ(PyNumber::sum(std::vector<double>{}), 0.0);
  EXPECT_TRUE(PyNumber::withinULPTolerance(INFINITY, INFINITY, 0));
  EXPECT_FALSE(PyNumber::withinULPTolerance(NAN, 1, 1));
  EXPECT_THROW(PyNumber::formatFixed(1.0, -1), std::domain_error);
}

TEST(PyKeyOrder, ExactAcrossIntAndFloat) {
  EXPECT_EQ(PyKey(1), PyKey(1.0));
  EXPECT_LT(PyKey(9007199254740992.0), PyKey(int64_t{9007199254740993}));
  EXPECT_LT(PyKey(int64_t{9223372036854775807}), PyKey(9223372036854775808.0));
  const PyKey nan(NAN);
  EXPECT_FALSE(nan == nan);
  EXPECT_FALSE(nan < PyKey(1));
  EXPECT_FALSE(PyKey(1) < nan);
  EXPECT_LT(PyKey("B"), PyKey("a"));
  EXPECT_LT(PyKey("a"), PyKey("\xC3\xA9"));
  EXPECT_LT(PyKey(PyKey::Tuple{1}), PyKey(PyKey::Tuple{1, 0}));
  EXPECT_EQ(PyKey(PyKey::Tuple{1, 2}), PyKey(PyKey::Tuple{1.0, 2}));
  EXPECT_THROW((void)(PyKey("a") < PyKey(1)), PyKeyOrderError);
  EXPECT_FALSE(PyKey::fromJSON(PyJSON::parse("[1, null]")));
  EXPECT_EQ(*PyKey::fromJSON(PyJSON(true)), PyKey(1));
}

TEST(PySort, StableInBothDirectionsAndFirstOfEqualExtremes) {
  using P = std::pair<int, std::string>;
  const std::vector<P> items = {{1, "b"}, {0, "a"}, {1, "a"}};
  auto first = [](const P& p) { return p.first; };
  EXPECT_EQ(PySortImpl::stableSorted(items, first, false),
            (std::vector<P>{items[1], items[0], items[2]}));
  EXPECT_EQ(PySortImpl::stableSorted(items, first, true),
            (std::vector<P>{items[0], items[2], items[1]}));
  const std::vector<PyKey> keys = {PyKey(1), PyKey(1.0)};
  EXPECT_TRUE(
      std::holds_alternative<int64_t>(PySortImpl::firstMax(keys, std::less<>())->storage()));
  EXPECT_FALSE(PySortImpl::firstMin(std::vector<int>{}, std::less<>()));
}

TEST(PySort, AnyPredicateGivesAPermutation) {
  // A predicate that answers at random must still leave every element exactly once.
  uint64_t state = 42;
  std::vector<int> items(5000);
  for (int i = 0; i < 5000; ++i) items[static_cast<size_t>(i)] = i;
  auto coin = [&](int, int) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return (state >> 62) & 1;
  };
  auto sorted = PySortImpl::stableSorted(items, coin);
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, items);
}

}  // namespace
}  // namespace tavrel::engine
