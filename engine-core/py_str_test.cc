#include "engine-core/py_str.h"

#include <gtest/gtest.h>

#include <thread>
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

// Texts over characters that sit at the edges of the byte paths: every ASCII white-space
// kind, the neighbours of A-Z and a-z, at lengths around the 16- and 64-byte blocks.
std::vector<std::string> asciiEdgeTexts() {
  const std::string alphabet =
      "aZ@[`{z A\t\n\x0b\x0c\r\x1c\x1d\x1e\x1f"
      "0";
  std::vector<std::string> out;
  uint64_t x = 7;
  for (size_t n : {0, 1, 2, 15, 16, 17, 31, 33, 63, 64, 65, 127, 128, 129, 200}) {
    for (int variant = 0; variant < 6; ++variant) {
      std::string text;
      for (size_t i = 0; i < n; ++i) {
        x = x * 6364136223846793005ull + 1442695040888963407ull;
        // Variants 0-2 mostly letters (long pieces), 3-5 mostly white space (empty runs).
        size_t pick = (x >> 33) % alphabet.size();
        if (variant < 3 && pick > 8 && (x >> 20) % 4 != 0) pick %= 3;
        text.push_back(alphabet[pick]);
      }
      out.push_back(text);
    }
  }
  return out;
}

Scalars codePointsOf(const std::string& ascii) { return Scalars(ascii.begin(), ascii.end()); }

// A compact text (made from UTF-8) and the same text as code points must give the same
// answers; the code-point paths are the ones checked against CPython.
TEST(PyStr, CompactASCIITextAnswersAsItsCodePoints) {
  for (const std::string& text : asciiEdgeTexts()) {
    const PyStr compact(text);
    const PyStr wide(codePointsOf(text));
    SCOPED_TRACE(wide.debugDescription());
    EXPECT_EQ(compact, wide);
    EXPECT_EQ(compact.hash(), wide.hash());
    EXPECT_EQ(compact.len(), wide.len());
    EXPECT_EQ(compact.string(), text);
    EXPECT_EQ(compact.split(), wide.split());
    for (int64_t maxsplit : {0, 1, 3}) {
      EXPECT_EQ(compact.split(std::nullopt, maxsplit), wide.split(std::nullopt, maxsplit));
      EXPECT_EQ(compact.rsplit(std::nullopt, maxsplit), wide.rsplit(std::nullopt, maxsplit));
    }
    EXPECT_EQ(compact.split(PyStr(" ")), wide.split(PyStr(U" ")));
    EXPECT_EQ(compact.rsplit(PyStr("aZ"), 2), wide.rsplit(PyStr(U"aZ"), 2));
    EXPECT_EQ(compact.splitlines(true), wide.splitlines(true));
    EXPECT_EQ(compact.strip(), wide.strip());
    EXPECT_EQ(compact.lstrip(), wide.lstrip());
    EXPECT_EQ(compact.rstrip(PyStr(U"z\u00e9 ")), wide.rstrip(PyStr(U"z\u00e9 ")));
    EXPECT_EQ(compact.lower(), wide.lower());
    EXPECT_EQ(compact.upper(), wide.upper());
    EXPECT_EQ(compact.casefold(), wide.casefold());
    EXPECT_EQ(compact.title(), wide.title());
    EXPECT_EQ(compact.isspace(), wide.isspace());
    EXPECT_EQ(compact.isupper(), wide.isupper());
    EXPECT_EQ(compact.slice(3, {}, 2), wide.slice(3, {}, 2));
    EXPECT_EQ(compact.replace(PyStr("a"), PyStr(U"\u00e9")),
              wide.replace(PyStr("a"), PyStr(U"\u00e9")));
    for (const char* needle : {"a", "Z@", "z A", "{0"}) {
      EXPECT_EQ(compact.find(PyStr(needle)), wide.find(PyStr(needle))) << needle;
      EXPECT_EQ(compact.count(PyStr(needle)), wide.count(PyStr(needle))) << needle;
      EXPECT_EQ(compact.rfind(PyStr(needle), 1), wide.rfind(PyStr(needle), 1)) << needle;
    }
    EXPECT_FALSE(compact.contains(PyStr(U"a\u00e9")));
  }
}

TEST(PyStr, SplitsAtEveryKindOfWhiteSpace) {
  // Python's str.split() white space: \t \n \v \f \r, \x1c-\x1f, space, and non-ASCII such
  // as \x85, \xa0 and \u3000.
  EXPECT_EQ(PyStr("a\tb\nc\x0b"
                  "d\x0c"
                  "e\rf\x1cg\x1dh\x1ei\x1fj k")
                .split(),
            (V{"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k"}));
  EXPECT_EQ(PyStr("a\u0085b\u00a0c\u3000d").split(), (V{"a", "b", "c", "d"}));
  EXPECT_EQ(PyStr("a\x1b"
                  "b!c")
                .split(),
            (V{"a\x1b"
               "b!c"}));
  EXPECT_EQ(PyStr(std::string(100, ' ')).split(), V{});
  EXPECT_EQ(PyStr(std::string(64, 'x') + " " + std::string(63, 'y')).split(),
            (V{PyStr(std::string(64, 'x')), PyStr(std::string(63, 'y'))}));
}

// A non-ASCII code point anywhere in a UTF-8 text must be found, whatever its place in the
// blocks the ASCII test reads.
TEST(PyStr, NonASCIIAtAnyPositionIsDecoded) {
  for (size_t n : {1, 16, 63, 64, 65, 130}) {
    for (size_t at = 0; at < n; ++at) {
      std::string text(n, 'q');
      text.replace(at, 1, "\u00c9");
      PyStr s(text);
      ASSERT_EQ(s.len(), static_cast<int64_t>(n)) << n << " " << at;
      ASSERT_EQ(s[static_cast<int64_t>(at)], PyStr(U"\u00c9"));
      ASSERT_EQ(s.lower().string(), std::string(at, 'q') + "\u00e9" + std::string(n - at - 1, 'q'));
      ASSERT_FALSE(s.isascii());
    }
  }
}

TEST(PyStr, CompactAndCodePointTextsCombine) {
  const PyStr ascii("abc");
  const PyStr accented("\u00e9");
  EXPECT_EQ(ascii + PyStr(U"def"), PyStr("abcdef"));
  EXPECT_EQ(ascii + accented, PyStr(U"abc\u00e9"));
  EXPECT_EQ(accented + ascii, PyStr(U"\u00e9abc"));
  EXPECT_EQ(PyStr() + ascii, ascii);
  PyStr twice("ab");
  twice += twice;
  EXPECT_EQ(twice, PyStr(U"abab"));
  EXPECT_LT(PyStr("ab"), PyStr(U"abc"));
  EXPECT_LT(PyStr(U"ab"), PyStr("abc"));
  EXPECT_GT(PyStr("b"), PyStr(U"abc"));
  EXPECT_LT(PyStr("z"), accented);
  EXPECT_EQ(PyStr("-").join({PyStr("a"), PyStr(U"b"), accented}), PyStr(U"a-b-\u00e9"));
  EXPECT_TRUE(PyStr(U"abc").startswith(PyStr("ab")));
  EXPECT_TRUE(ascii.endswith(PyStr(U"bc")));
  EXPECT_EQ(PyStr("a=b").partition(PyStr(U"=")).tail, PyStr("b"));
  EXPECT_EQ(PyStr("a=b").partition(accented).head, PyStr("a=b"));
  EXPECT_EQ(PyStr("a b").split(accented), (V{"a b"}));
}

TEST(PyStr, CodePointsOfCompactTextCanBeReadAndWritten) {
  PyStr s("abc");
  const PyStr& shared = s;
  EXPECT_EQ(shared.scalars(), U"abc");
  EXPECT_EQ(shared.view(), U"abc");
  PyStr copy = s;
  PyStr moved = std::move(copy);
  EXPECT_EQ(moved.view(), U"abc");
  EXPECT_TRUE(copy.isEmpty());  // NOLINT(bugprone-use-after-move): moved-from is empty
  s.scalars().push_back(U'\u00e9');
  EXPECT_EQ(s, PyStr(U"abc\u00e9"));
  EXPECT_EQ(s.string(), "abc\u00e9");
  EXPECT_EQ(s.len(), 4);
  s += PyStr("d");
  EXPECT_EQ(s.view(), U"abc\u00e9d");
}

// Threads that read the code points of one compact text at once all see them whole.
TEST(PyStr, CodePointsOfASharedCompactTextAreBuiltOnce) {
  for (int round = 0; round < 20; ++round) {
    const PyStr text(std::string(5000, 'x') + "end");
    std::vector<std::thread> readers;
    std::vector<const char32_t*> seen(8);
    for (size_t t = 0; t < seen.size(); ++t) {
      readers.emplace_back([&, t] {
        std::u32string_view v = text.view();
        if (v.size() == 5003 && v.substr(5000) == U"end") seen[t] = v.data();
      });
    }
    for (std::thread& r : readers) r.join();
    for (const char32_t* p : seen) ASSERT_EQ(p, seen[0]);
    ASSERT_NE(seen[0], nullptr);
  }
}

}  // namespace
}  // namespace tavrel::engine
