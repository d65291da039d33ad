// The literal prefilter: what it builds for typical patterns, its summary and occurrence
// answers, the engine-free run and literal scans, intervals and windows, and a randomized
// comparison over long texts showing that every input operation returns what the ICU
// programs return with the prefilter off.
#include "engine-core/prefilter.h"

#include <gtest/gtest.h>

#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "engine-core/py_regex.h"
#include "engine-core/py_str.h"

namespace tavrel::engine {
namespace {

const PyRegexPrefilter& prefilterOf(const PyRegex& re) {
  const PyRegexPrefilter* p = re.prefilter();
  if (p == nullptr) throw std::runtime_error("no prefilter for " + re.pattern());
  return *p;
}

// A factor's classes as text: each class as its ranges, e.g. "[61]" or "[30-39]".
std::string classesOf(const PyRegexPrefilter& p, const PyPrefilterFactor& f) {
  std::string out;
  char buf[32];
  for (int id : f.classes) {
    out += "[";
    bool firstRange = true;
    for (auto [lo, hi] : p.table().set(id).ranges()) {
      if (!firstRange) out += ",";
      firstRange = false;
      if (lo == hi) {
        std::snprintf(buf, sizeof buf, "%X", lo);
      } else {
        std::snprintf(buf, sizeof buf, "%X-%X", lo, hi);
      }
      out += buf;
    }
    out += "]";
  }
  return out;
}

TEST(PrefilterBuild, PatternsWithoutPrefilter) {
  for (const char* pattern : {"a*", "x?", "(?:)", "(.)", "(..)", "(?i)(a)\\1"}) {
    EXPECT_FALSE(PyRegex(pattern).hasPrefilter()) << pattern;
  }
  EXPECT_FALSE(PyRegex::fromBytes("abc").hasPrefilter());
}

TEST(PrefilterBuild, ExactLiteralsAndRuns) {
  struct Case {
    const char* pattern;
    bool exact;
    int64_t runLength;
    std::string classes;  // factor 0
  };
  const Case cases[] = {
      {"abc", true, 0, "[61][62][63]"},
      {"a|b", true, 0, "[61-62]"},
      {".", true, 0, "[0-9,B-10FFFF]"},
      {"a{2}b", true, 0, "[61][61][62]"},
      {"\\d+", false, 1, ""},
      {"[a-z]{3,}", false, 3, "[61-7A][61-7A][61-7A]"},
      {"[a-z]{2,5}[a-z]+", false, 3, "[61-7A][61-7A][61-7A]"},
  };
  for (const Case& c : cases) {
    PyRegex re(c.pattern);
    const auto& p = prefilterOf(re);
    EXPECT_EQ(p.exact(), c.exact) << c.pattern;
    EXPECT_EQ(p.runLength(), c.runLength) << c.pattern;
    ASSERT_EQ(p.factorCount(), 1u) << c.pattern;
    if (!c.classes.empty()) {
      EXPECT_EQ(classesOf(p, p.factors()[0]), c.classes) << c.pattern;
    }
  }
  // Neither form: bounded runs, lazy runs, capturing groups, more than 16 exact repeats.
  for (const char* pattern : {"\\d{2,5}x", "\\d+?x", "(\\d+)", "a{65}", "a{17}"}) {
    PyRegex re(pattern);
    const auto& p = prefilterOf(re);
    EXPECT_FALSE(p.exact()) << pattern;
    EXPECT_EQ(p.runLength(), 0) << pattern;
  }
  for (const char* pattern : {"\\d{2,5}", "\\d+?"}) {
    EXPECT_EQ(prefilterOf(PyRegex(pattern)).runLength(), 0) << pattern;
  }
}

TEST(PrefilterBuild, ChosenFactors) {
  {
    // Two options of equal score; the first, with nothing before it, wins.
    PyRegex re1("(\\d+)");
    const auto& p = prefilterOf(re1);
    ASSERT_EQ(p.factorCount(), 1u);
    EXPECT_TRUE(p.factors()[0].prefix.empty());
  }
  {
    PyRegex re2("cat|dog");
    const auto& p = prefilterOf(re2);
    ASSERT_EQ(p.factorCount(), 2u) << "one factor per alternative";
    PyRegex re3("(cat|dog)s");
    const auto& q = prefilterOf(re3);
    ASSERT_EQ(q.factorCount(), 2u);
    EXPECT_EQ(classesOf(q, q.factors()[0]), "[63][61][74][73]");
    EXPECT_EQ(classesOf(q, q.factors()[1]), "[64][6F][67][73]");
  }
  {
    PyRegex re4("a{65}");
    const auto& p = prefilterOf(re4);
    ASSERT_EQ(p.factorCount(), 1u);
    EXPECT_EQ(p.factors()[0].classes.size(), 48u);
    EXPECT_TRUE(p.factors()[0].prefix.empty());
  }
  {
    PyRegex re5("(\\w+);(\\w+)");
    const auto& p = prefilterOf(re5);
    ASSERT_EQ(p.factorCount(), 1u);
    const PyPrefilterFactor& f = p.factors()[0];
    ASSERT_EQ(f.classes.size(), 3u);
    EXPECT_EQ(f.key, 1u);
    EXPECT_EQ(f.classes[0], f.classes[2]);
    ASSERT_EQ(f.prefix.size(), 1u);
    EXPECT_EQ(f.prefix[0], PyReach::run(f.classes[0]));
    EXPECT_EQ(f.prefixMin, 0);
    EXPECT_EQ(f.check.size(), 1u + 2 * 3) << "no pair entries for a class of many ASCII members";
  }
  {
    // 48 unrolled repeats would pass 64 positions: the repeat's own body serves.
    PyRegex re6("(?:ab){50}(x)");
    const auto& p = prefilterOf(re6);
    const PyPrefilterFactor& f = p.factors()[0];
    EXPECT_EQ(classesOf(p, f), "[61][62]");
    EXPECT_TRUE(f.prefix.empty());
  }
}

TEST(PrefilterBuild, CheckBlocksAndHomogeneity) {
  {
    PyRegex re7("ab");
    const auto& f = prefilterOf(re7).factors()[0];
    ASSERT_EQ(f.check.size(), 1u + 2 * 3 + 1);
    EXPECT_EQ(f.check[0], 2u);
    EXPECT_EQ(f.check[1], 0u);
    EXPECT_EQ(f.check[2], uint64_t{1} << ('a' - 64));
    EXPECT_EQ(f.check[3], 0u);
    EXPECT_EQ(f.check[7], 97u | (98u << 8) | (1u << 17));
  }
  {
    PyRegex re8("(?i:k)a");
    const auto& f = prefilterOf(re8).factors()[0];
    ASSERT_EQ(f.check.size(), 1u + 2 * 3 + 1);
    EXPECT_EQ(f.check[3], 1u) << "K, k and the Kelvin sign";
    EXPECT_EQ(f.check[7], 10u | (0u << 8) | (1u << 16));
  }
  EXPECT_TRUE(prefilterOf(PyRegex("\\w{5}")).factors()[0].homogeneous);
  EXPECT_FALSE(prefilterOf(PyRegex("\\w{4}")).factors()[0].homogeneous);
  EXPECT_FALSE(prefilterOf(PyRegex("a{5}")).factors()[0].homogeneous) << "one member";
}

TEST(PrefilterBuild, LeftReachAndReach) {
  EXPECT_EQ(prefilterOf(PyRegex("\\bfoo")).leftReach(), 2);
  EXPECT_EQ(prefilterOf(PyRegex("(?<=ab)c")).leftReach(), 3);
  EXPECT_EQ(prefilterOf(PyRegex("abc")).leftReach(), 1);
  PyRegex re9("(abc)");
  const auto& p = prefilterOf(re9);
  std::u32string text(1000, U' ');
  EXPECT_EQ(p.window(text, 100, 120), std::make_pair(int64_t{98}, int64_t{125}));
  EXPECT_EQ(p.window(text, 0, 997), std::make_pair(int64_t{0}, int64_t{1000}));
}

TEST(PrefilterSummary, PairsAndLetters) {
  PyTextSummary a(U"a\u00E9b");
  EXPECT_TRUE(a.nonASCII);
  EXPECT_FALSE(a.hasPair('a', 'b'));
  EXPECT_FALSE(a.hasLetterPair(0, 1));
  PyTextSummary b(U"Ab");
  EXPECT_TRUE(b.hasLetterPair(0, 1));
  EXPECT_TRUE(b.hasPair('A', 'b'));
  EXPECT_FALSE(b.hasPair('a', 'b'));
  EXPECT_EQ(b.letters(), 0b11u);
  PyTextSummary c(U"a-b");
  EXPECT_FALSE(c.hasLetterPair(0, 1)) << "a non-letter breaks the letter chain";
  EXPECT_TRUE(c.hasPair('a', '-'));
}

TEST(PrefilterScan, MayMatchFromTheSummary) {
  PyRegex abc("abc");
  EXPECT_FALSE(abc.mayMatch(PyRegexInput("bca cba")));
  EXPECT_TRUE(abc.mayMatch(PyRegexInput("xxabcxx")));
  // A pair whose class has a non-ASCII member is not enforced on non-ASCII text.
  PyRegex mixed("[a\u00E9]b");
  EXPECT_FALSE(mixed.mayMatch(PyRegexInput("xb a")));
  EXPECT_TRUE(mixed.mayMatch(PyRegexInput("xb a \u00FC")));
  EXPECT_TRUE(mixed.search(PyRegexInput("x \u00E9b"))) << "the occurrence itself passes";
  // Folded pairs for case-insensitive literals.
  PyRegex token("(?i)token");
  EXPECT_TRUE(token.mayMatch(PyRegexInput("a ToKeN here")));
  EXPECT_FALSE(token.mayMatch(PyRegexInput("to ken")));
  {
    PyRegex::ScopedPrefiltering off(false);
    EXPECT_TRUE(abc.mayMatch(PyRegexInput("bca")));
    EXPECT_FALSE(abc.factorOccurrences(PyRegexInput("abc")));
  }
}

TEST(PrefilterScan, OccurrenceLists) {
  PyRegex ab("ab");
  std::string text;
  for (int i = 0; i < 4096; ++i) text += "ab";
  auto all = ab.factorOccurrences(PyRegexInput(text));
  ASSERT_TRUE(all);
  EXPECT_EQ(all->starts.size(), 4096u);
  EXPECT_FALSE(ab.factorOccurrences(PyRegexInput(text + "ab")));

  PyRegex two("(cat|dog)s");
  auto occ = two.factorOccurrences(PyRegexInput("dogs cats dogs"));
  ASSERT_TRUE(occ);
  EXPECT_EQ(occ->starts, (std::vector<int64_t>{0, 5, 10}));
  EXPECT_EQ(occ->lengths, (std::vector<int64_t>{4, 4, 4}));
  EXPECT_FALSE(occ->any(0, 3)) << "half an occurrence";
  EXPECT_TRUE(occ->any(1, 9)) << "the second lies wholly inside";
  EXPECT_FALSE(occ->any(11, 40));
  EXPECT_TRUE(occ->any(0, 14));
}

TEST(PrefilterScan, RunPatternsWithoutTheEngine) {
  PyRegex digits("\\d+");
  PyRegexInput in("a12b345");
  auto offsets = [](const std::vector<PyRegexMatch>& ms) {
    std::string out;
    for (const auto& m : ms)
      out += std::to_string(m.start()) + ".." + std::to_string(m.end()) + " ";
    return out;
  };
  EXPECT_EQ(offsets(digits.finditer(in)), "1..3 4..7 ");
  EXPECT_EQ(offsets(digits.finditer(in, 2)), "2..3 4..7 ");
  EXPECT_EQ(digits.search(in, 5)->span(), std::make_pair(int64_t{5}, int64_t{7}));
  PyRegex twoOrMore("\\d{2,}");
  EXPECT_FALSE(twoOrMore.fullmatch(PyRegexInput("1")));
  EXPECT_FALSE(twoOrMore.fullmatch(PyRegexInput("12a")));
  EXPECT_EQ(twoOrMore.fullmatch(PyRegexInput("12"))->span(),
            std::make_pair(int64_t{0}, int64_t{2}));
  EXPECT_EQ(twoOrMore.fullmatch(PyRegexInput("x123"), 1)->span(),
            std::make_pair(int64_t{1}, int64_t{4}));
  EXPECT_EQ(offsets(PyRegex("\\d{5}").finditer(PyRegexInput("123456"))), "0..5 ");
  EXPECT_EQ(offsets(PyRegex("[a-z]{5}").finditer(PyRegexInput("abcdefghij"))), "0..5 5..10 ");
  EXPECT_EQ(offsets(PyRegex("aa").finditer(PyRegexInput("aaaaa"))), "0..2 2..4 ");
  EXPECT_EQ(PyRegex("\\w{5}").search(PyRegexInput("ab cdefgh"))->span(),
            std::make_pair(int64_t{3}, int64_t{8}));
  EXPECT_EQ(PyRegex("[0-9a-f]{2}")
                .subn(PyRegexInput("ff 0a zz 1"), 1,
                      [](const PyRegexMatch&) { return std::string("#"); }),
            std::make_pair(std::string("# 0a zz 1"), int64_t{1}));
}

TEST(PrefilterScan, IntervalsMergeWithin48) {
  PyRegex re10("(xy)");
  const auto& p = prefilterOf(re10);
  auto at = [](std::initializer_list<int> positions) {
    std::string s(1000, ' ');
    for (int q : positions) s.replace(static_cast<size_t>(q), 2, "xy");
    return PyRegexInput(s);
  };
  auto merged = p.intervals(at({100, 148}), 0, false);
  ASSERT_TRUE(merged);
  EXPECT_EQ(*merged, (std::vector<PyInterval>{{100, 148}}));
  auto apart = p.intervals(at({100, 149}), 0, false);
  ASSERT_TRUE(apart);
  EXPECT_EQ(*apart, (std::vector<PyInterval>{{100, 100}, {149, 149}}));
  EXPECT_EQ(*p.intervals(at({100, 149}), 101, false), (std::vector<PyInterval>{{149, 149}}));
  EXPECT_TRUE(p.intervals(at({}), 0, false)->empty());
  // A prefix widens the interval to where a match could start.
  PyRegex re11("(\\d+)xy");
  const auto& q = prefilterOf(re11);
  std::string s(1000, ' ');
  s.replace(500, 6, "1234xy");
  EXPECT_EQ(*q.intervals(PyRegexInput(s), 0, false), (std::vector<PyInterval>{{500, 503}}));
}

TEST(PrefilterScan, ManyOccurrencesFallBackToTheWholeText) {
  PyRegex re("(q)z");
  std::string s;
  for (int i = 0; i < 1100; ++i) s += "qz" + std::string(60, ' ');
  PyRegexInput in(s);
  EXPECT_FALSE(prefilterOf(re).intervals(in, 0, false)) << "more than 1024 intervals";
  EXPECT_TRUE(re.match(in, 62)) << "an overflow means a match may start anywhere";
  EXPECT_EQ(re.finditer(in).size(), 1100u);
  // The first window holds no match and the rest are too many: the whole text is searched.
  PyRegex notSpace("(q)z(?!\\s)");
  PyRegexInput tail(s + "qzx");
  auto m = notSpace.search(tail);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->start(), static_cast<int64_t>(s.size()));
  EXPECT_EQ(notSpace.finditer(tail).size(), 1u);
}

// A short input whose summary allows a cheap factor but holds no occurrence is answered
// without running the engine: with the engine's stack limit too small for any match
// attempt, the engine would fail.
TEST(PrefilterScan, CheapFactorsSpareTheEngine) {
  PyRegex re("(abcdefgh)");
  ASSERT_TRUE(re.prefilter()->cheap());
  PyRegexInput near("abcde bcdefgh");
  ASSERT_TRUE(re.mayMatch(near));
  PyRegex::setStackLimitForTesting(8);
  EXPECT_FALSE(re.search(near));
  EXPECT_TRUE(re.finditer(near).empty());
  EXPECT_THROW(re.search(PyRegexInput("xx abcdefgh")), PyRegexError) << "the engine does run";
  PyRegex::setStackLimitForTesting(PyRegex::kDefaultStackLimit);
  EXPECT_EQ(re.search(PyRegexInput("xx abcdefgh"))->start(), 3);
}

// ---------------------------------------------------------------- randomized comparison

// Patterns of the kinds the masking rules use and the edge constructs around windows.
const char* const kPatterns[] = {
    "(key)=(\\w+)",
    "\\bpass(?:word)?\\s*[:=]\\s*(\\S+)",
    "(?<=id:)\\d{3,}",
    "(?<![\\w.])tok_[A-Za-z0-9]{6,}",
    "^token:.*$",
    "(?m)^token:.*$",
    "(?m)^\\s*secret\\b",
    "(\\d+)-(\\d+)-z",
    "(a|bb|ccc)x\\1",
    "(?i)bearer\\s+([\\w.-]+)",
    "x(?=\\d{2})\\d",
    "(?:[A-Z]{2}\\d{2}){2,}",
    "[\\w.+-]+@[\\w-]+\\.[a-z]{2,}",
    "q.{0,40}?z",
    "(?s)q.*?z",
    "q[^z]*z",
    "(?:ab|cd)+ef",
    "\\d{3}\\s?\\d{4}",
    "\u00E9t\u00E9\\w*",
    "(\U0001F600)+x",
    "(?<=\\b)wx\\b",
    "zz\\Z",
    "\\Aab",
    "(?x) w  x  (?# comment) \\d",
    "[^\\n]{2}qz",
    "(qz)",
    "(?:qz){3}",
    "x{2,}y",
    "(?>q\\w+)z",
    "(?=.{0,5}q)\\w+",
};

std::u32string randomText(std::mt19937& rng, size_t n, double rare) {
  static const std::u32string common =
      U"     abcdefghijklmnoprstuvwABCDEFGHIJ.,;:=-_@\n\t\u00E9\u00FC\U0001F600";
  static const std::vector<std::u32string> pieces = {
      U"key=",       U"password: ", U"pass=", U"id:",    U"id:4821",
      U"7",          U"12-345-z",   U"tok_",  U"token:", U"secret",
      U"-z",         U"ccc",        U"bb",    U"x",      U"Bearer ",
      U"AB12",       U"@",          U".com",  U"q",      U"z",
      U"ab",         U"cd",         U"ef",    U"wx",     U"\u00E9t\u00E9",
      U"\U0001F600", U"zz",         U"qz",    U"xxy",    U"12",
      U"345 6789",   U"\n"};
  std::u32string out;
  std::uniform_real_distribution<double> u(0, 1);
  while (out.size() < n) {
    if (u(rng) < rare) {
      out += pieces[rng() % pieces.size()];
    } else {
      out.push_back(common[rng() % common.size()]);
    }
  }
  out.resize(n);
  return out;
}

std::string answers(const PyRegex& re, const PyRegexInput& in, std::mt19937& rng) {
  std::string out;
  auto regs = [](const std::optional<PyRegexMatch>& m) {
    return m ? "[" + std::to_string(m->start()) + "," + std::to_string(m->end()) + "]" : "-";
  };
  int64_t n = in.count();
  for (int k = 0; k < 4; ++k) {
    int64_t pos = k == 0 ? 0 : static_cast<int64_t>(rng() % static_cast<uint64_t>(n + 2)) - 1;
    out += "s" + std::to_string(pos) + regs(re.search(in, pos)) + regs(re.match(in, pos)) +
           regs(re.fullmatch(in, pos)) + " ";
  }
  for (const auto& m : re.finditer(in)) {
    for (int64_t o : m.allOffsets()) out += std::to_string(o) + ",";
    out += ";";
  }
  int64_t count = static_cast<int64_t>(rng() % 4);
  out += "|" + std::to_string(re.subnPrepared(in, count, [](const PyRegexMatch&) {
                                  return std::string("#");
                                }).second);
  return out;
}

TEST(PrefilterScan, LongTextsMatchTheEngine) {
  std::mt19937 rng(20261216);
  int windowed = 0, compared = 0;
  for (const char* pattern : kPatterns) {
    PyRegex re(pattern);
    ASSERT_TRUE(re.hasPrefilter()) << pattern;
    for (size_t n : {40, 300, 1100, 3000, 12000}) {
      for (double rare : {0.0005, 0.004, 0.05}) {
        auto in = PyRegexInput::fromCodePoints(randomText(rng, n, rare));
        std::mt19937 a(static_cast<unsigned>(n)), b(static_cast<unsigned>(n));
        std::string on = answers(re, in, a);
        std::string off;
        {
          PyRegex::ScopedPrefiltering noPrefilter(false);
          off = answers(re, in, b);
        }
        ASSERT_EQ(on, off) << pattern << " n=" << n << " rare=" << rare;
        ++compared;
        const auto& p = *re.prefilter();
        auto iv = p.intervals(in, 0, false);
        if (!p.exact() && p.runLength() == 0 && n >= 2048 &&
            p.score() * static_cast<double>(n) <= 256 && iv && !iv->empty() &&
            static_cast<int64_t>(iv->size()) <= static_cast<int64_t>(n) / 512)
          ++windowed;
      }
    }
  }
  EXPECT_GT(windowed, 20) << "the window path was exercised (" << compared << " compared)";
  std::cout << "windowed " << windowed << " of " << compared << "\n";
}

}  // namespace
}  // namespace tavrel::engine
