#include "ingest/capture/import_values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine-store/store_errors.h"
#include "ingest/ingest_errors.h"

namespace tavrel::ingest {
namespace {

using engine::MaskedJSON;
using engine::MaskedText;
using engine::PyJSON;
using engine::StoreCell;
using engine::StoreRow;
using engine::StoreValue;

template <typename F>
std::string malformedText(F&& f) {
  try {
    f();
  } catch (const IngestError& e) {
    EXPECT_EQ(e.kind(), IngestError::Kind::malformed);
    return e.text();
  }
  return "<no error>";
}

TEST(ImportValuesTest, CellsTruthStrAndJSON) {
  struct Case {
    StoreCell cell;
    bool truthy;
    std::string str;
    PyJSON json;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<Case> cases = {
      {StoreCell(int64_t{0}), false, "0", PyJSON(int64_t{0})},
      {StoreCell(int64_t{-7}), true, "-7", PyJSON(int64_t{-7})},
      {StoreCell(0.0), false, "0.0", PyJSON(0.0)},
      {StoreCell(-0.0), false, "-0.0", PyJSON(-0.0)},
      {StoreCell(1.0), true, "1.0", PyJSON(1.0)},
      {StoreCell(1e16), true, "1e+16", PyJSON(1e16)},
      {StoreCell(nan), true, "nan", PyJSON(nan)},
      {StoreCell(MaskedText("0")), true, "0", PyJSON("0")},
      {StoreCell(MaskedText("")), false, "", PyJSON("")},
      {StoreCell(), false, "None", PyJSON()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ImportValues::truthy(c.cell), c.truthy) << c.str;
    EXPECT_EQ(ImportValues::pyStr(c.cell).string(), c.str);
    if (!std::isnan(c.json.doubleValue().value_or(0))) {
      EXPECT_EQ(ImportValues::json(c.cell).value, c.json) << c.str;
    }
  }
  EXPECT_FALSE(ImportValues::truthy(StoreCell(StoreCell::Blob{})));
  EXPECT_TRUE(ImportValues::truthy(StoreCell(StoreCell::Blob{0})));
  EXPECT_EQ(malformedText([] { ImportValues::pyStr(StoreCell(StoreCell::Blob{1})); }),
            "str() of a BLOB");
  EXPECT_EQ(malformedText([] { ImportValues::json(StoreCell(StoreCell::Blob{1})); }),
            "a BLOB where the importer writes JSON");
}

TEST(ImportValuesTest, RowValuesKeepTheirKind) {
  StoreRow row{{"i", "t", "n", "b", "d"},
               {StoreCell(int64_t{3}), StoreCell(MaskedText("")), StoreCell(),
                StoreCell(StoreCell::Blob{1}), StoreCell(2.5)}};
  EXPECT_EQ(ImportValues::value(row, "i"), StoreValue(int64_t{3}));
  EXPECT_NE(ImportValues::value(row, "i"), StoreValue(3.0));
  EXPECT_EQ(ImportValues::value(row, "t"), StoreValue(MaskedText("")));
  EXPECT_EQ(ImportValues::value(row, "n"), StoreValue());
  EXPECT_EQ(ImportValues::value(row, "d"), StoreValue(2.5));
  EXPECT_EQ(malformedText([&] { ImportValues::value(row, "b"); }),
            "a BLOB where the importer binds a value back");
  EXPECT_TRUE(ImportValues::truthy(row, "i"));
  EXPECT_FALSE(ImportValues::truthy(row, "t"));
  EXPECT_THROW(ImportValues::value(row, "missing"), engine::EngineStoreError);
  EXPECT_THROW(ImportValues::truthy(row, "missing"), engine::EngineStoreError);
}

TEST(ImportValuesTest, JSONBindingTruthAndFallback) {
  auto j = [](PyJSON v) { return MaskedJSON::alreadyMasked(std::move(v)); };
  EXPECT_EQ(ImportValues::bound(j(true)), StoreValue(int64_t{1}));
  EXPECT_EQ(ImportValues::bound(j(false)), StoreValue(int64_t{0}));
  EXPECT_EQ(ImportValues::bound(j(int64_t{5})), StoreValue(int64_t{5}));
  EXPECT_EQ(ImportValues::bound(j(0.5)), StoreValue(0.5));
  EXPECT_EQ(ImportValues::bound(j("x")), StoreValue(MaskedText("x")));
  EXPECT_EQ(ImportValues::bound(j(PyJSON())), StoreValue());
  for (const PyJSON& v : {PyJSON(PyJSON::Array{}), PyJSON(engine::PyJSONObject())}) {
    EXPECT_EQ(malformedText([&] { ImportValues::bound(j(v)); }),
              "a list or dict where the importer binds a value");
  }

  const PyJSON empty{engine::PyJSONObject()};
  for (const PyJSON& falsy : {PyJSON(), PyJSON(false), PyJSON(int64_t{0}), PyJSON(-0.0), PyJSON(""),
                              PyJSON(PyJSON::Array{}), empty}) {
    EXPECT_FALSE(ImportValues::truthy(falsy)) << falsy.jdump();
    EXPECT_EQ(ImportValues::orEmptyObject(j(falsy)).value, empty);
  }
  const PyJSON list = PyJSON::array({PyJSON(int64_t{0})});
  EXPECT_TRUE(ImportValues::truthy(list));
  EXPECT_EQ(ImportValues::orEmptyObject(j(list)).value, list);
  EXPECT_TRUE(ImportValues::truthy(PyJSON("0")));
}

TEST(ImportValuesTest, CutCountsCodePoints) {
  EXPECT_EQ(ImportValues::cut(MaskedText("h\xc3\xa9llo"), 2).string(), "h\xc3\xa9");
  EXPECT_EQ(ImportValues::cut(MaskedText("hello"), -1).string(), "hell");
  EXPECT_EQ(ImportValues::cut(MaskedText("hi"), 10).string(), "hi");
}

TEST(ImportValuesTest, StrictFloatText) {
  struct Case {
    const char* text;
    double value;
  };
  for (const Case& c : std::vector<Case>{{"1e3", 1000.0},
                                         {"-0.5", -0.5},
                                         {"+.5", 0.5},
                                         {"5.", 5.0},
                                         {"0x1.8p1", 3.0},
                                         {"0X10", 16.0},
                                         {"1E-2", 0.01},
                                         {"1695000000.123", 1695000000.123}}) {
    EXPECT_EQ(PyFloatText::parse(c.text), c.value) << c.text;
  }
  EXPECT_EQ(PyFloatText::parse("inf"), std::numeric_limits<double>::infinity());
  EXPECT_EQ(PyFloatText::parse("-Infinity"), -std::numeric_limits<double>::infinity());
  EXPECT_TRUE(std::isnan(PyFloatText::parse("NaN")));
  for (const char* bad : {"", " 1", "1 ", "1_000", "1e", "e3", ".", "-", "0x", "nan(1)", "1e3.5",
                          "0x1e+3p", "infinit", "1,5", "\xef\xbc\x91"}) {
    EXPECT_EQ(malformedText([&] { PyFloatText::parse(bad); }),
              std::string("float(") + bad + "): not a number");
  }
}

}  // namespace
}  // namespace tavrel::ingest
