#include "platform/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tavrel::json {
namespace {

TEST(JsonRead, AcceptsDocumentsAndScalars) {
  struct Case {
    const char* text;
    const char* compact;  // written back with sorted keys
  };
  const Case cases[] = {
      {"null", "null"},
      {" 1 ", "1"},
      {"-0", "0"},
      {"true", "true"},
      {"\"a/b\"", "\"a/b\""},
      {R"({"b":1,"a":[true,null]})", R"({"a":[true,null],"b":1})"},
      {R"([1.5, -2e3, 1E2, 0.1])", "[1.5,-2000,100,0.1]"},
      {R"("\u00e9\ud83d\ude00\n\t\"\\\/")", "\"é😀\\n\\t\\\"\\\\/\""},
      {R"({"k":1,"k":2})", R"({"k":2})"},
      {"9223372036854775807", "9223372036854775807"},
      {"12345678901234567890", "12345678901234567168"},
      {"[]", "[]"},
      {"{}", "{}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(write(parse(c.text)), c.compact);
  }
}

TEST(JsonRead, RejectsWhatIsNotOneDocument) {
  const char* bad[] = {
      "",
      "   ",
      "[1,]",
      "{\"a\":1,}",
      "[1 2]",
      "01",
      "1.",
      ".5",
      "+1",
      "1e",
      "tru",
      "nul",
      "\"abc",
      "\"\\x\"",
      "\"\\ud800\"",
      "\"\\udc00x\"",
      "{a:1}",
      "[1] [2]",
      "\"\x01\"",
      "\"\xff\"",
      "\"\xc0\xaf\"",
      "\"\xed\xa0\x80\"",
      "NaN",
      "Infinity",
      "{\"a\" 1}",
  };
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    EXPECT_THROW(parse(text), ParseError);
    EXPECT_FALSE(tryParse(text).has_value());
  }
}

TEST(JsonRead, LimitsNesting) {
  std::string deep(600, '[');
  deep += std::string(600, ']');
  EXPECT_THROW(parse(deep), ParseError);
  std::string ok(100, '[');
  ok += std::string(100, ']');
  EXPECT_NO_THROW(parse(ok));
}

TEST(JsonRead, ErrorNamesTheOffset) {
  try {
    parse("[1, x]");
    FAIL();
  } catch (const ParseError& e) {
    EXPECT_EQ(e.offset(), 4u);
  }
}

TEST(JsonWrite, NumberForms) {
  struct Case {
    double d;
    const char* shortest;
    const char* decimalPoint;
  };
  const Case cases[] = {
      {1, "1", "1.0"},          {-3, "-3", "-3.0"},
      {0.5, "0.5", "0.5"},      {0.1, "0.1", "0.1"},
      {1e20, "1e+20", "1e+20"}, {123456789012345, "123456789012345", "123456789012345.0"},
      {1e-7, "1e-07", "1e-07"}, {2.5e-5, "2.5e-05", "2.5e-05"},
      {0.0, "0", "0.0"},        {-0.0, "-0.0", "-0.0"},
      // Integral and beyond 1e16, but plain digits are still the shortest text.
      {2222224422222442240.0, "2222224422222442240", "2222224422222442240.0"},
  };
  for (const auto& c : cases) {
    std::string a, b;
    appendNumber(a, c.d, NumberForm::shortest);
    appendNumber(b, c.d, NumberForm::decimalPoint);
    EXPECT_EQ(a, c.shortest);
    EXPECT_EQ(b, c.decimalPoint);
    // Every form reads back to the same double, sign included.
    for (const std::string& text : {a, b}) {
      EXPECT_EQ(parse(text).asDouble(), c.d) << text;
      EXPECT_EQ(std::signbit(parse(text).asDouble()), std::signbit(c.d)) << text;
    }
  }
  // Negative zero stays a double through a write and a read.
  Value again = parse(write(Value(Array{Value(-0.0)})));
  EXPECT_EQ(again.asArray().front().type(), Type::number) << write(again);
}

// Numbers beyond the range of a double are refused by the reader, whichever document reads
// them; tiny ones read as zero, as strtod has it.
TEST(JsonRead, NumbersBeyondADoubleAreRefused) {
  for (const std::string& text : {std::string("[1e400]"), std::string("-1E+309"),
                                  std::string("{\"a\":2.5e308}"), "1" + std::string(309, '0')}) {
    try {
      parse(text);
      ADD_FAILURE() << text;
    } catch (const ParseError& e) {
      EXPECT_EQ(e.message(), "number is out of the range of a double") << text;
    }
  }
  EXPECT_EQ(parse("1e-400").asDouble(), 0.0);
  EXPECT_EQ(parse("1.7976931348623157e308").asDouble(), 1.7976931348623157e308);
  EXPECT_EQ(parse("1" + std::string(308, '0')).asDouble(), 1e308);
}

TEST(JsonWrite, RefusesNonFiniteNumbers) {
  EXPECT_THROW(write(Value(std::nan(""))), WriteError);
  EXPECT_THROW(write(Value(Array{Value(std::numeric_limits<double>::infinity())})), WriteError);
}

TEST(JsonWrite, EscapesAndSlashes) {
  Value v(std::string("a/b\"c\\\x01\x1f\b\f\n\r\té"));
  EXPECT_EQ(write(v), R"("a/b\"c\\\u0001\u001f\b\f\n\r\té")");
  WriteOptions o;
  o.escapeSlashes = true;
  EXPECT_EQ(write(Value("a/b"), o), R"("a\/b")");
}

TEST(JsonWrite, EscapesAnywhereInLongTexts) {
  // Long runs are scanned in blocks of sixteen and eight bytes: whatever needs an escape or a
  // replacement must be seen at any offset of any block, also two in one block.
  struct Piece {
    std::string raw, written;
    bool escapeSlashes;
  };
  const Piece pieces[] = {
      {"\"", "\\\"", false},
      {"\\", "\\\\", false},
      {"\n", "\\n", false},
      {"\x01", "\\u0001", false},
      {"\x1f", "\\u001f", false},
      {"/", "\\/", true},
      {"/", "/", false},
      {"\x7f", "\x7f", false},
      {"\xc3\xa9", "\xc3\xa9", false},
      {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80", false},
      {"\xff", "\xef\xbf\xbd", false},
      {"\xc3", "\xef\xbf\xbd", false},
  };
  for (const Piece& piece : pieces) {
    for (size_t at = 0; at < 40; ++at) {
      for (size_t gap : {size_t{0}, size_t{1}, size_t{7}}) {
        const std::string a(at, 'a'), b(gap, 'b'), c(40 - at, 'c');
        std::string text = a + piece.raw + c;
        std::string expected = "\"" + a + piece.written + c + "\"";
        if (gap > 0) {
          text = a + piece.raw + b + piece.raw + c;
          expected = "\"" + a + piece.written + b + piece.written + c + "\"";
        }
        std::string out;
        appendQuoted(out, text, piece.escapeSlashes);
        EXPECT_EQ(out, expected) << piece.written << " at " << at << " gap " << gap;
      }
    }
  }
}

// Ill-formed UTF-8 in a string is written as U+FFFD, one for each maximal ill-formed
// subsequence, as ICU converts it; the output always reads back.
TEST(JsonWrite, IllFormedUTF8BecomesReplacementCharacters) {
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    std::string in, out;
  } cases[] = {
      {"a\xFF"
       "b",
       "a" + r + "b"},
      {"\xC3", r},  // truncated at the end
      {"\xE2\x82"
       "x",
       r + "x"},                            // one replacement for the subpart
      {"\xE0\x80\x80", r + r + r},          // overlong: each byte alone
      {"\xED\xA0\x80", r + r + r},          // an encoded surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
      {"\xF0\x9F\x98", r},                  // truncated four-byte sequence
      {"\xF0\x9F\x98\x80\xC0\xAF", "\xF0\x9F\x98\x80" + r + r},
      {"caf\xC3\xA9 \"q\"", "caf\xC3\xA9 \\\"q\\\""},
  };
  for (const auto& c : cases) {
    std::string written = write(Value(c.in));
    EXPECT_EQ(written, "\"" + c.out + "\"") << c.in;
    EXPECT_EQ(parse(written).asString(), parse("\"" + c.out + "\"").asString());
  }
}

TEST(JsonWrite, KeyOrderSwitch) {
  Value v(Object{});
  v.set("b", 1);
  v.set("a", 2);
  v.set("B", 3);
  EXPECT_EQ(write(v), R"({"B":3,"a":2,"b":1})");
  WriteOptions o;
  o.keyOrder = KeyOrder::insertion;
  EXPECT_EQ(write(v, o), R"({"b":1,"a":2,"B":3})");
}

TEST(JsonWrite, PrettyLayoutOfTheCommandLine) {
  Value v = parse(R"({"z":[],"a":{"k":[1,{"x":null}],"e":{}},"s":"p/q"})");
  EXPECT_EQ(write(v, WriteOptions::prettySorted()),
            "{\n"
            "  \"a\" : {\n"
            "    \"e\" : {\n"
            "\n"
            "    },\n"
            "    \"k\" : [\n"
            "      1,\n"
            "      {\n"
            "        \"x\" : null\n"
            "      }\n"
            "    ]\n"
            "  },\n"
            "  \"s\" : \"p/q\",\n"
            "  \"z\" : [\n"
            "\n"
            "  ]\n"
            "}");
  EXPECT_EQ(write(Value(Array{}), WriteOptions::prettySorted()), "[\n\n]");
}

TEST(JsonValue, EqualityIgnoresMemberOrder) {
  EXPECT_EQ(parse(R"({"a":1,"b":[1,2]})"), parse(R"({"b":[1,2],"a":1})"));
  EXPECT_NE(parse("[1,2]"), parse("[2,1]"));
  EXPECT_NE(parse("1"), parse("1.0"));  // integer and double are different types here
  EXPECT_NE(parse("1"), parse("true"));
}

TEST(JsonValue, CopiesAreIndependent) {
  Value a = parse(R"({"k":[1]})");
  Value b = a;
  b.find("k")->push(2);
  EXPECT_EQ(write(a), R"({"k":[1]})");
  EXPECT_EQ(write(b), R"({"k":[1,2]})");
}

// A handler that records events, to pin the event protocol.
struct Recorder {
  std::string log;
  void null() { log += "n "; }
  void boolean(bool b) { log += b ? "t " : "f "; }
  void string(std::string&& s) { log += "s:" + s + " "; }
  void number(std::string_view t, bool integral) {
    log += (integral ? "i:" : "d:") + std::string(t) + " ";
  }
  void beginArray() { log += "[ "; }
  void endArray() { log += "] "; }
  void beginObject() { log += "{ "; }
  void key(std::string&& k) { log += "k:" + k + " "; }
  void endObject() { log += "} "; }
};

TEST(JsonRead, EventsInDocumentOrder) {
  Recorder r;
  read(R"({"b":[1,2.5,"x"],"a":{"c":null,"d":false}})", r);
  EXPECT_EQ(r.log, "{ k:b [ i:1 d:2.5 s:x ] k:a { k:c n k:d f } } ");
}

}  // namespace
}  // namespace tavrel::json
