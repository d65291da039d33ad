#include "engine-core/case.h"

#include <gtest/gtest.h>

#include "engine-core/py_str.h"

namespace tavrel::engine {
namespace {

struct CaseRow {
  const char* input;
  const char* expected;
};

TEST(PyStrCase, LowerAppliesFinalSigma) {
  const CaseRow rows[] = {
      {"\u03a3\u0391\u03a3", "\u03c3\u03b1\u03c2"},  // first not final, last final
      {"\u03a3", "\u03c3"},
      {"A\u03a3", "a\u03c2"},
      {"A\u03a3b", "a\u03c3b"},
      {"A\u03a3'", "a\u03c2'"},  // apostrophe is case-ignorable
      {"A'\u03a3 b", "a'\u03c2 b"},
      {"\u0130", "i\u0307"},
      {"ABC\u212a", "abck"},
  };
  for (const CaseRow& row : rows) {
    EXPECT_EQ(PyStr(row.input).lower(), PyStr(row.expected)) << row.input;
  }
}

TEST(PyStrCase, UpperAndCasefoldUseFullMappings) {
  EXPECT_EQ(PyStr("\u00df").upper(), PyStr("SS"));
  EXPECT_EQ(PyStr("\u00df").casefold(), PyStr("ss"));
  EXPECT_EQ(PyStr("\u0149").upper(), PyStr("\u02bcN"));
  EXPECT_EQ(PyStr("A\u03a3").casefold(), PyStr("a\u03c3"));  // no final-sigma rule
  EXPECT_EQ(PyStr("\u0378x").upper(), PyStr("\u0378X"));     // unassigned stays
  EXPECT_EQ(PyStr("\u13f8").casefold(), PyStr("\u13f0"));    // folds to the capital
  EXPECT_EQ(PyStr("\u13a0").casefold(), PyStr("\u13a0"));    // no folding entry: itself
}

TEST(PyStrCase, Title) {
  const CaseRow rows[] = {
      {"they're", "They'Re"}, {"hello world", "Hello World"},
      {"3rd", "3Rd"},         {"\u01c6", "\u01c5"},
      {"\u00dfa", "Ssa"},     {"A\u03a3 \u03a3", "A\u03c2 \u03a3"},
  };
  for (const CaseRow& row : rows) {
    EXPECT_EQ(PyStr(row.input).title(), PyStr(row.expected)) << row.input;
  }
}

TEST(PyStrCase, Predicates) {
  EXPECT_FALSE(PyStrCase::isupper(U""));
  EXPECT_TRUE(PyStrCase::isupper(U"A1"));
  EXPECT_FALSE(PyStrCase::isupper(U"1"));
  EXPECT_FALSE(PyStrCase::isupper(U"\u01c5"));
  EXPECT_TRUE(PyStrCase::islower(U"a1"));
  EXPECT_FALSE(PyStrCase::islower(U"a\u01c5"));
  EXPECT_TRUE(PyStrCase::islower(U"\u02b0"));  // modifier letter: Other_Lowercase
}

TEST(PyStrCase, LowerASCIIProjection) {
  constexpr CodePoint M = PyStrCase::kProjectionMarker;
  EXPECT_EQ(PyStrCase::lowerASCIIProjection(U"\u0130stanbul"),
            (Scalars{U'i', M, U's', U't', U'a', U'n', U'b', U'u', U'l'}));
  EXPECT_EQ(PyStrCase::lowerASCIIProjection(U"\u212am"), Scalars(U"km"));
  EXPECT_EQ(PyStrCase::lowerASCIIProjection(U"Caf\u00e9"), (Scalars{U'c', U'a', U'f', M}));
  EXPECT_EQ(PyStrCase::lowerASCIIProjection(U""), Scalars());
}

// The projection's promise: an all-ASCII lowercase needle occurs in it exactly when it occurs
// in lower(s). Checked over every string of up to four code points from a small alphabet of
// the characters that matter (those lowering to ASCII, mixed scripts, a multi-code-point
// lowercase), against every ASCII needle of up to three letters from "ikx".
TEST(PyStrCase, LowerASCIIProjectionAgreesWithLower) {
  const Scalars alphabet = U"iKx\u0130\u212a\u00e9\u03a3\u1e9e";
  std::vector<Scalars> needles = {U""};
  for (size_t len = 1; len <= 3; ++len) {
    std::vector<Scalars> next;
    for (const Scalars& n : needles) {
      if (n.size() + 1 != len) continue;
      for (CodePoint c : std::u32string_view(U"ikx")) next.push_back(n + c);
    }
    needles.insert(needles.end(), next.begin(), next.end());
  }
  std::vector<Scalars> inputs = {U""};
  for (size_t round = 0; round < 4; ++round) {
    std::vector<Scalars> next;
    for (const Scalars& s : inputs) {
      if (s.size() != round) continue;
      for (CodePoint c : alphabet) next.push_back(s + c);
    }
    inputs.insert(inputs.end(), next.begin(), next.end());
  }
  for (const Scalars& s : inputs) {
    Scalars lowered = PyStrCase::lower(s);
    Scalars projected = PyStrCase::lowerASCIIProjection(s);
    for (const Scalars& n : needles) {
      ASSERT_EQ(lowered.find(n) != Scalars::npos, projected.find(n) != Scalars::npos)
          << PyStr(s).debugDescription() << " needle " << PyStr(n).string();
    }
  }
}

// The mappings one code point at a time, as defined: ASCII letters shifted, capital sigma by
// its context, every other code point by its own full mapping. Whole-text lower, upper and
// casefold must agree with this wherever ASCII runs and other text meet.
Scalars mappedOneByOne(std::u32string_view s, Scalars (*map)(std::u32string_view), bool sigma) {
  Scalars out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (sigma && s[i] == 0x03A3) {
      out.push_back(PyStrCase::isFinalSigma(s, i) ? 0x03C2 : 0x03C3);
    } else {
      out += map(s.substr(i, 1));
    }
  }
  return out;
}

TEST(PyStrCase, MappingsAgreeWhereASCIIAndOtherTextMeet) {
  // Non-ASCII code points with mappings that change, grow or keep the length, and the sigma
  // whose form depends on the letters around it.
  const Scalars others = U"\u03a3\u0130\u00df\u00e9\u212a\U0001F600\u0149\u1e9e";
  const std::u32string_view ascii = U"Hello, World! tHe QUICK bRoWn fox @[`{ 0123456789 AZaz";
  std::vector<Scalars> texts;
  // Every length around the multiples of the block size, ASCII only, then with one other code
  // point at every position, and with two at every pair of positions around the first block
  // edge.
  for (size_t len = 0; len <= 50; ++len) {
    Scalars base(ascii.substr(0, std::min(len, ascii.size())));
    while (base.size() < len) base.push_back(ascii[base.size() % ascii.size()]);
    texts.push_back(base);
    for (size_t at = 0; at < len; ++at) {
      for (CodePoint c : others) {
        Scalars t = base;
        t[at] = c;
        texts.push_back(t);
      }
    }
  }
  for (size_t a = 12; a < 20; ++a) {
    for (size_t b = a + 1; b < 22; ++b) {
      Scalars t(U"abcdefghijklmnopqrstuvwxyz");
      t[a] = U'\u03a3';
      t[b] = U'\u00df';
      texts.push_back(t);
    }
  }
  for (const Scalars& t : texts) {
    EXPECT_EQ(PyStrCase::lower(t), mappedOneByOne(t, PyStrCase::lower, true))
        << PyStr(t).debugDescription();
    EXPECT_EQ(PyStrCase::upper(t), mappedOneByOne(t, PyStrCase::upper, false))
        << PyStr(t).debugDescription();
    EXPECT_EQ(PyStrCase::casefold(t), mappedOneByOne(t, PyStrCase::casefold, false))
        << PyStr(t).debugDescription();
  }
  // The final sigma sees across an all-ASCII block: 16 letters, then the sigma at the end.
  EXPECT_EQ(PyStr("ABCDEFGHIJKLMNOP\u03a3").lower(), PyStr("abcdefghijklmnop\u03c2"));
  EXPECT_EQ(PyStr("\u03a3ABCDEFGHIJKLMNOP").lower(), PyStr("\u03c3abcdefghijklmnop"));
  EXPECT_EQ(PyStr("ABCDEFGHIJKLMNO\u03a3 QRSTUVWXYZ").lower(),
            PyStr("abcdefghijklmno\u03c2 qrstuvwxyz"));
}

TEST(PyStrCase, LowersToASCIITables) {
  const auto& table = PyStrCase::lowersToASCII();
  ASSERT_EQ(table.size(), 2u);
  EXPECT_EQ(table[0].first, 0x130u);
  EXPECT_EQ(table[0].second, (Scalars{U'i', PyStrCase::kProjectionMarker}));
  EXPECT_EQ(table[1].first, 0x212Au);
  EXPECT_EQ(table[1].second, Scalars(U"k"));
  EXPECT_EQ(PyStrCase::lowersToASCIILetters(),
            (uint64_t{1} << ('i' - 'a')) | (uint64_t{1} << ('k' - 'a')));
}

}  // namespace
}  // namespace tavrel::engine
