#include "engine-core/py_str.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace tavrel::engine {
namespace {

using V = std::vector<PyStr>;

TEST(PyStr, CountsCodePointsWithoutNormalising) {
  PyStr decomposed("e\u0301");
  PyStr precomposed("\u00e9");
  EXPECT_EQ(decomposed.len(), 2);
  EXPECT_EQ(precomposed.len(), 1);
  EXPECT_NE(decomposed, precomposed);
  EXPECT_EQ(PyStr("a\U0001F600b").len(), 3);
  EXPECT_EQ(PyStr("a\U0001F600b").string(), "a\U0001F600b");
}

TEST(PyStr, InvalidUTF8DecodesWithReplacement) {
  EXPECT_EQ(PyStr(std::string_view("a\xff"
                                   "b")),
            PyStr(U"a\uFFFDb"));
}

TEST(PyStr, FindRfindCountNormaliseIndicesAsPython) {
  PyStr abc("abc");
  EXPECT_EQ(abc.find(""), 0);
  EXPECT_EQ(abc.rfind(""), 3);
  EXPECT_EQ(abc.count(""), 4);
  EXPECT_EQ(abc.count("", 5), 0);
  EXPECT_EQ(abc.find("", 5), -1);
  EXPECT_EQ(abc.find("c", -1), 2);
  EXPECT_EQ(abc.find("a", -10, -2), 0);
  EXPECT_EQ(abc.find("c", 0, -1), -1);
  EXPECT_EQ(PyStr("aaaa").count("aa"), 2);
  EXPECT_EQ(PyStr("abab").rfind("ab"), 2);
  EXPECT_EQ(PyStr("abab").rfind("ab", 0, 3), 0);
  EXPECT_TRUE(abc.contains(""));
  EXPECT_FALSE(abc.contains("d"));
}

// Forward searches (find, count, replace, split and partition at a separator, contains) scan
// many start positions at once. Checked against the plain definition (the first start where
// every code point matches) for needles whose first and last code points recur, whose middle
// differs, that end the text, that cross a group of starts, and of one and two code points.
TEST(PyStr, ForwardSearchFindsTheFirstMatchAtEveryOffset) {
  auto reference = [](std::u32string_view hay, std::u32string_view needle, size_t from) {
    for (size_t i = from; i + needle.size() <= hay.size(); ++i) {
      if (hay.substr(i, needle.size()) == needle) return static_cast<int64_t>(i);
    }
    return int64_t{-1};
  };
  const std::vector<Scalars> needles = {
      U"a", U"\u00e9", U"ab", U"aXa", U"a\u00e9a", U"aaaa", U"abcdefghijklmnopqrs", U"\U0001F600b"};
  for (size_t len = 0; len <= 70; ++len) {
    Scalars hay;
    for (size_t i = 0; i < len; ++i) hay.push_back(i % 7 == 3 ? U'X' : U'a');
    for (const Scalars& needle : needles) {
      // Plant the needle at every place it fits, one at a time.
      for (size_t at = 0; at + needle.size() <= len; ++at) {
        Scalars planted = hay;
        planted.replace(at, needle.size(), needle);
        for (size_t from : {size_t{0}, size_t{1}, at, len}) {
          int64_t expected = reference(planted, needle, from);
          ASSERT_EQ(PyStr(planted).find(PyStr(needle), static_cast<int64_t>(from)), expected)
              << PyStr(planted).debugDescription() << " " << PyStr(needle).debugDescription()
              << " from " << from;
        }
        ASSERT_EQ(PyStr(planted).contains(PyStr(needle)), reference(planted, needle, 0) >= 0);
      }
      ASSERT_EQ(PyStr(hay).find(PyStr(needle)), reference(hay, needle, 0));
    }
  }
  // The end bound cuts a match that would finish past it.
  PyStr long40(U"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxabc");
  EXPECT_EQ(long40.find(PyStr("abc")), 37);
  EXPECT_EQ(long40.find(PyStr("abc"), 0, 39), -1);
  EXPECT_EQ(long40.count(PyStr("x")), 37);
  EXPECT_EQ(PyStr(U"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa").count(PyStr("aaa")), 11);
  EXPECT_EQ(PyStr(U"x,\u00e9,,yyyyyyyyyyyyyyyyyyyy,z").split(PyStr(",")),
            (V{"x", "\u00e9", "", "yyyyyyyyyyyyyyyyyyyy", "z"}));
  EXPECT_EQ(PyStr(U"0123456789abcdef0123456789--x--").replace(PyStr("--"), PyStr("+")),
            PyStr("0123456789abcdef0123456789+x+"));
  EXPECT_EQ(PyStr(U"0123456789abcdef0123456789\u00e9x").partition(PyStr("\u00e9")).tail,
            PyStr("x"));
}

TEST(PyStr, SplitAndRsplit) {
  EXPECT_EQ(PyStr("a,b,,c").split(PyStr(",")), (V{"a", "b", "", "c"}));
  EXPECT_EQ(PyStr("  a b  ").split(), (V{"a", "b"}));
  EXPECT_EQ(PyStr("a b  c  ").split(std::nullopt, 1), (V{"a", "b  c  "}));
  EXPECT_EQ(PyStr("  a b c  ").rsplit(std::nullopt, 1), (V{"  a b", "c"}));
  EXPECT_EQ(PyStr("").split(PyStr(",")), (V{""}));
  EXPECT_EQ(PyStr(" \u3000 ").split(), V{});
  EXPECT_EQ(PyStr("a,b,c").rsplit(PyStr(","), 1), (V{"a,b", "c"}));
  EXPECT_EQ(PyStr("a,b,c").split(PyStr(","), 0), (V{"a,b,c"}));
  EXPECT_THROW(PyStr("a").split(PyStr("")), PyStrError);
}

TEST(PyStr, Splitlines) {
  EXPECT_EQ(PyStr("a\r\nb\n").splitlines(), (V{"a", "b"}));
  EXPECT_EQ(PyStr("a\r\nb\n").splitlines(true), (V{"a\r\n", "b\n"}));
  EXPECT_EQ(PyStr("\n").splitlines(), (V{""}));
  EXPECT_EQ(PyStr("a\vb\x1c"
                  "c\u2028d")
                .splitlines(),
            (V{"a", "b", "c", "d"}));
  EXPECT_EQ(PyStr("").splitlines(), V{});
  EXPECT_EQ(PyStr("a\r\rb").splitlines(), (V{"a", "", "b"}));
}

TEST(PyStr, IndexingAndSlicing) {
  PyStr abc("abc");
  EXPECT_EQ(abc[-1], PyStr("c"));
  EXPECT_THROW(abc[3], PyStrError);
  EXPECT_THROW(abc[-4], PyStrError);
  EXPECT_EQ(abc.slice({}, {}, -1), PyStr("cba"));
  EXPECT_EQ(abc.slice(5, {}), PyStr(""));
  EXPECT_EQ(PyStr("abcdef").slice({}, {}, -2), PyStr("fdb"));
  EXPECT_EQ(PyStr("abcdef").slice(-100, 100, 3), PyStr("ad"));
  EXPECT_EQ(PyStr("abcdef").slice(4, 1, -1), PyStr("edc"));
  EXPECT_EQ(PyStr("abcdef").slice({}, {}, INT64_MIN), PyStr("f"));
  EXPECT_THROW(abc.slice({}, {}, 0), PyStrError);
}

TEST(PyStr, OrderingIsByCodePoint) {
  EXPECT_LT(PyStr("ab"), PyStr("abc"));
  EXPECT_LT(PyStr("abc"), PyStr("abd"));
  EXPECT_LT(PyStr("B"), PyStr("a"));
  EXPECT_GT(PyStr("\u00e9"), PyStr("z"));
  EXPECT_LT(PyStr("\uffff"), PyStr("\U00010000"));
}

TEST(PyStr, Strip) {
  EXPECT_EQ(PyStr(" \u00a0x\u3000").strip(), PyStr("x"));
  EXPECT_EQ(PyStr("xxaxx").strip(PyStr("x")), PyStr("a"));
  EXPECT_EQ(PyStr(" a ").strip(PyStr("")), PyStr(" a "));
  EXPECT_EQ(PyStr("  a  ").lstrip(), PyStr("a  "));
  EXPECT_EQ(PyStr("  a  ").rstrip(), PyStr("  a"));
  EXPECT_EQ(PyStr("\u200ba\u200b").strip(), PyStr("\u200ba\u200b"));
}

TEST(PyStr, ReplaceJoinPartitionAffixes) {
  EXPECT_EQ(PyStr("abc").replace("", "-", 2), PyStr("-a-bc"));
  EXPECT_EQ(PyStr("abc").replace("", "-"), PyStr("-a-b-c-"));
  EXPECT_EQ(PyStr("").replace("", "x"), PyStr("x"));
  EXPECT_EQ(PyStr("aaa").replace("a", "bb", 2), PyStr("bbbba"));
  EXPECT_EQ(PyStr("aaa").replace("a", "b", 0), PyStr("aaa"));
  EXPECT_EQ(PyStr("a").replace("aa", "b"), PyStr("a"));
  EXPECT_EQ(PyStr(", ").join({"a", "b", "c"}), PyStr("a, b, c"));
  EXPECT_EQ(PyStr(",").join({}), PyStr(""));
  EXPECT_EQ(PyStr("a=b=c").partition("="), (PyStr::Partition{"a", "=", "b=c"}));
  EXPECT_EQ(PyStr("a=b=c").rpartition("="), (PyStr::Partition{"a=b", "=", "c"}));
  EXPECT_EQ(PyStr("abc").partition("x"), (PyStr::Partition{"abc", "", ""}));
  EXPECT_EQ(PyStr("abc").rpartition("x"), (PyStr::Partition{"", "", "abc"}));
  EXPECT_THROW(PyStr("abc").partition(""), PyStrError);
  EXPECT_EQ(PyStr("prefix-x").removeprefix("prefix-"), PyStr("x"));
  EXPECT_EQ(PyStr("x.txt").removesuffix(".txt"), PyStr("x"));
  EXPECT_EQ(PyStr("x").removesuffix(""), PyStr("x"));
  EXPECT_TRUE(PyStr("abc").startswith(V{"x", "ab"}));
  EXPECT_FALSE(PyStr("abc").startswith(V{}));
  EXPECT_TRUE(PyStr("abc").endswith(""));
}

TEST(PyStr, Predicates) {
  PyStr empty;
  EXPECT_TRUE(empty.isascii());
  EXPECT_FALSE(empty.isspace());
  EXPECT_FALSE(empty.isalpha() || empty.isdecimal() || empty.isdigit() || empty.isnumeric() ||
               empty.isalnum() || empty.isupper() || empty.islower());
  EXPECT_TRUE(PyStr("\u0663").isdecimal());
  EXPECT_FALSE(PyStr("\u00b2").isdecimal());
  EXPECT_TRUE(PyStr("\u00b2").isdigit());
  EXPECT_FALSE(PyStr("\u00bd").isdigit());
  EXPECT_TRUE(PyStr("\u00bd").isnumeric());
  EXPECT_TRUE(PyStr("ABC").isupper());
  EXPECT_TRUE(PyStr("A1").isupper());
  EXPECT_FALSE(PyStr("\u01c5").isupper());
  EXPECT_TRUE(PyStr("\u00e9t\u00e9").isalpha());
  EXPECT_TRUE(PyStr("a1\u00bd").isalnum());
  EXPECT_TRUE(PyStr(" \x1c\u0085").isspace());
  EXPECT_FALSE(PyStr("\u00e9").isascii());
}

TEST(PyStr, HashAgreesWithEquality) {
  std::unordered_set<PyStr> set{PyStr("a"), PyStr("\u00e9"), PyStr("e\u0301")};
  EXPECT_EQ(set.size(), 3u);
  EXPECT_EQ(set.count(PyStr(U"\u00e9")), 1u);
}

TEST(PyStr, DebugDescriptionEscapes) {
  EXPECT_EQ(PyStr("a'b\n\u200b").debugDescription(), "\"a'b\\n\\u200b\"");
}

}  // namespace
}  // namespace tavrel::engine
