// Behaviour of PyRegex against Python's re, case by case (the generated differential run
// against CPython lives in py_regex_oracle_test.cc).
#include "engine-core/py_regex.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "engine-core/prefilter.h"
#include "engine-core/regex_parser.h"

namespace tavrel::engine {
namespace {

std::string spans(const std::vector<PyRegexMatch>& ms) {
  std::string out;
  for (const auto& m : ms) out += std::to_string(m.start()) + ".." + std::to_string(m.end()) + " ";
  return out;
}

std::string errorOfPyRegex(const std::string& pattern, int64_t flags = 0, bool bytes = false) {
  try {
    if (bytes) {
      PyRegex::fromBytes(pattern, flags);
    } else {
      PyRegex r(pattern, flags);
    }
  } catch (const PyRegexError& e) {
    switch (e.kind()) {
      case PyRegexError::Kind::syntax:
        return e.message() + " @" + std::to_string(e.position());
      case PyRegexError::Kind::unsupported:
        return "unsupported: " + e.message();
      default:
        return "other: " + e.message();
    }
  }
  return "ok";
}

TEST(PyRegexParser, ErrorsWithPositions) {
  struct Case {
    std::string pattern;
    int64_t flags;
    bool bytes;
    std::string expected;
  } cases[] = {
      {"*", 0, false, "nothing to repeat @1"},
      {"a**", 0, false, "multiple repeat @3"},
      {"^*", 0, false, "nothing to repeat @2"},
      {"a{3,2}", 0, false, "min repeat greater than max repeat @2"},
      {"a{4294967295}", 0, false, "the repetition number is too large @2"},
      // Counts far past 64 bits saturate instead of overflowing (found by fuzzing).
      {"a{1,3111111111111111111111111}", 0, false, "the repetition number is too large @2"},
      {"a{99999999999999999999999}", 0, false, "the repetition number is too large @2"},
      {"[]", 0, false, "unterminated character set @0"},
      {"[z-a]", 0, false, "bad character range @1"},
      {"[\\d-z]", 0, false, "bad character range @1"},
      {"\\1", 0, false, "invalid group reference 1 @1"},
      {"(a\\1)", 0, false, "cannot refer to an open group @2"},
      {"\\400", 0, false, "octal escape value outside of range 0-0o377 @0"},
      {"(?P<a>x)(?P<a>y)", 0, false, "redefinition of group name a as group 2; was group 1 @0"},
      {"(?P<1a>x)", 0, false, "bad character in group name @4"},
      {"(?P<é>x)", 0, false, "unsupported: non-ASCII group name"},
      {"a(?i)b", 0, false, "global flags not at the start of the expression @1"},
      {"(?au)", 0, false, "bad inline flags: flags 'a', 'u' and 'L' are incompatible @4"},
      {"(?L)", 0, false, "bad inline flags: cannot use 'L' flag with a str pattern @3"},
      {"(?L)", 0, true, "unsupported: re.LOCALE"},
      {"(?i", 0, false, "missing -, : or ) @3"},
      {"(?<=a|bc)", 0, false, "look-behind requires fixed-width pattern @0"},
      {"(?<=(a)\\1)", 0, false,
       "cannot refer to group defined in the same lookbehind subpattern @9"},
      {"(?(1)a|b)", 0, false, "invalid group reference 1 @3"},
      {"(a)(?(1)a|b|c)", 0, false, "conditional backref with more than two branches @11"},
      {"(a)(?(1)a|b)", 0, false, "unsupported: conditional group (?(id)yes|no)"},
      {"\\N{DASH}", 0, false, "unsupported: \\N{...} named escape"},
      {"\\u00e9", 0, true, "bad escape @0"},
      {"a)", 0, false, "unbalanced parenthesis @1"},
      {"(a", 0, false, "missing ), unterminated subpattern @0"},
      {"a\\", 0, false, "bad escape (end of pattern) @1"},
      {"\\", 0, false, "bad escape (end of pattern) @0"},
      {"\\x4", 0, false, "incomplete escape \\x @0"},
      {"\\q", 0, false, "bad escape @0"},
      {"(?P<n", 0, false, "missing >, unterminated name @4"},
      {"(?P=n)", 0, false, "unknown group name 'n' @4"},
      {"(?<x)", 0, false, "unknown extension ?< @4"},
      {"(?", 0, false, "unexpected end of pattern @2"},
      {"a", 4, false, "cannot use LOCALE flag with a str pattern @0"},
      {"a", 256 | 32, false, "ASCII and UNICODE flags are incompatible @0"},
      {"a", 32, true, "cannot use UNICODE flag with a bytes pattern @0"},
      {"a", 1, false, "unsupported: re.TEMPLATE"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(errorOfPyRegex(c.pattern, c.flags, c.bytes), c.expected) << c.pattern;
}

TEST(PyRegexParser, AcceptedShapes) {
  EXPECT_EQ(PyRegexParser::parse(U"", 0, true).nodes.size(), 0u);
  EXPECT_EQ(PyRegexParser::parse(U"", 0, true).flags, 32);
  EXPECT_EQ(PyRegexParser::parse(U"", 256, true).flags, 256);
  EXPECT_EQ(PyRegexParser::parse(U"", 0, false).flags, 0);
  EXPECT_EQ(PyRegexParser::parse(U"()", 0, true).groups, 1);
  EXPECT_EQ(PyRegexParser::parse(U"a{}", 0, true).nodes.size(), 3u);
  EXPECT_EQ(PyRegexParser::parse(U"a{x}", 0, true).nodes.size(), 4u);
  auto any = PyRegexParser::parse(U"a{,}", 0, true);
  ASSERT_EQ(any.nodes.size(), 1u);
  EXPECT_EQ(any.nodes[0].kind, PyNode::Kind::repeatNode);
  EXPECT_FALSE(any.nodes[0].max.has_value());
  EXPECT_EQ(errorOfPyRegex("a{4294967294}"),
            "unsupported: ICU refused the translated pattern: U_REGEX_NUMBER_TOO_BIG");
  EXPECT_EQ(PyRegexParser::parse(U"[]]", 0, true).nodes[0].kind, PyNode::Kind::literal);
  EXPECT_EQ(PyRegexParser::parse(U"[^a]", 0, true).nodes[0].kind, PyNode::Kind::notLiteral);
  EXPECT_EQ(PyRegexParser::parse(U"[aa]", 0, true).nodes[0].kind, PyNode::Kind::literal);
  EXPECT_EQ(PyRegexParser::parse(U"\\141", 0, true).nodes[0].code, U'a');
  EXPECT_EQ(PyRegexParser::parse(U"(?x) a b # c", 0, true).nodes.size(), 2u);
  EXPECT_EQ(PyRegexParser::parse(U"(?x)[ ]", 0, true).nodes[0].code, U' ');
  EXPECT_EQ(errorOfPyRegex("(?#c)(?i)a"), "ok");
  EXPECT_EQ(errorOfPyRegex("(?<=ab|cd)"), "ok");
}

TEST(PyRegexParser, WidthSaturates) {
  auto p = PyRegexParser::parse(U"(?:ab){2,3}", 0, true);
  EXPECT_EQ(pyWidth(p.nodes, {}), std::make_pair(int64_t{4}, int64_t{6}));
  EXPECT_EQ(pyWidth(PyRegexParser::parse(U"a*", 0, true).nodes, {}),
            std::make_pair(int64_t{0}, kPyWidthMax));
  EXPECT_EQ(pyWidth(PyRegexParser::parse(U"(?=a)*", 0, true).nodes, {}),
            std::make_pair(int64_t{0}, int64_t{0}));
}

TEST(PyRegexTranslate, ExplicitIcuText) {
  struct Case {
    std::string pattern;
    int64_t flags;
    std::string icu;
  } cases[] = {
      {"a", 0, "a"},
      {".", 0, "[^\\x{A}]"},
      {".", 16, "[\\x{0}-\\x{10FFFF}]"},
      {"\\.", 0, "\\x{2E}"},
      {"\\ud800", 0, "\\x{D800}"},
      {"a", 2, "[Aa]"},
      {"k", 2, "[Kk\\x{212A}]"},
      {"k", 2 | 256, "[Kk]"},
      {"s", 2, "[Ss\\x{17F}]"},
      {"1", 2, "1"},
      {"[^a]", 0, "[^a]"},
      {"a*?", 0, "(?:a)*?"},
      {"a{2,3}+", 0, "(?>(?:a){2,3})"},
      {"a{3}", 0, "(?:a){3}"},
      {"a{0,1}", 0, "(?:a)?"},
      {"a{2,}", 0, "(?:a){2,}"},
      {"(a)|b", 0, "(?:(a)|b)"},
      {"(?>ab)", 0, "(?>ab)"},
      {"(?<!a)b", 0, "(?<!a)b"},
      {"^", 0, "\\A"},
      {"^", 8, "(?:\\A|(?<=\\x{A}))"},
      {"$", 0, "(?=\\x{A}?\\z)"},
      {"\\Z", 0, "\\z"},
      {"(a)\\1", 0, "(a)(?:\\1)"},
      {"(a)(?i:\\1)", 0, "(a)(?i:\\1)"},
      {"", 0, "(?:)"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PyRegex(c.pattern, c.flags).icuPattern(), c.icu) << c.pattern;
  EXPECT_EQ(PyRegex::fromBytes("\\b").icuPattern(),
            "(?:(?<=[0-9A-Z\\x{5F}a-z])(?![0-9A-Z\\x{5F}a-z])|(?<![0-9A-Z\\x{5F}a-z])(?=[0-9A-Z\\x{"
            "5F}a-z]))");
  EXPECT_EQ(PyRegex("(?i)(a)\\1").compiled().lowering, PyRegexLowering::unicode);
  EXPECT_TRUE(PyRegex("(?i)(a)\\1").isExact());
  EXPECT_FALSE(PyRegex("(a)(?i:\\1)").isExact());
  EXPECT_EQ(PyRegex("(?i)(a)(?a:b)\\1").compiled().lowering, PyRegexLowering::none);
  EXPECT_FALSE(PyRegex("(a)\\1").compiled().icuNonEmpty.has_value());
  EXPECT_TRUE(PyRegex("").compiled().icuNonEmpty.has_value());
  EXPECT_EQ(PyRegex("").compiled().icuFull, "(?:(?:))\\z");
  // The class of one astral letter, case-insensitive: its lower-case partner matches too.
  EXPECT_TRUE(PyRegex("[\\U00010400]", 2).fullmatch("\U00010428").has_value());
}

TEST(PyRegexUnicodeTables, SetsAndMaps) {
  PyCodePointSet s({{5, 9}, {0, 3}, {4, 4}, {8, 12}});
  ASSERT_EQ(s.ranges().size(), 1u);
  EXPECT_EQ(s.ranges()[0], std::make_pair(0u, 12u));
  EXPECT_TRUE(PyCodePointSet::full().complement().empty());
  EXPECT_EQ(PyCodePointSet({{0x41, 0x5A}}).complement().ranges().size(), 2u);
  EXPECT_EQ(PyCodePointSet({{'a', 'z'}}).removing({'b'}).ranges().size(), 2u);
  EXPECT_TRUE(PyCodePointSet().removing({'b'}).empty());
  EXPECT_TRUE(PyRegexUnicode::isCased('A'));
  EXPECT_TRUE(PyRegexUnicode::isCased(0x130));
  EXPECT_TRUE(PyRegexUnicode::isCased(0x1E9E));
  EXPECT_FALSE(PyRegexUnicode::isCased('1'));
  EXPECT_FALSE(PyRegexUnicode::isCased(0xAA));
  EXPECT_FALSE(PyRegexUnicode::isCased(0x2BC));
  EXPECT_TRUE(PyRegexUnicode::digit().contains(0x660));
  EXPECT_FALSE(PyRegexUnicode::digit().contains(0xB2));
  EXPECT_TRUE(PyRegexUnicode::word().contains(0xB2));
  EXPECT_TRUE(PyRegexUnicode::space().contains(0x1C));
  EXPECT_FALSE(PyRegexUnicode::space().contains(0x200B));
  EXPECT_EQ(PyRegexUnicode::lower(0x130), U'i');
  EXPECT_EQ(PyRegexUnicode::upper(0xDF), U'S');
  EXPECT_EQ(*PyRegexUnicode::extraCases(0x3C2), std::vector<uint32_t>{0x3C3});
  EXPECT_EQ(*PyRegexUnicode::extraCases(0x345), (std::vector<uint32_t>{0x3B9, 0x1FBE}));
  EXPECT_EQ(PyRegexUnicode::lowerPairs().size(), 1433u);
  EXPECT_EQ(PyRegexUnicode::upperPairs().size(), 1525u);
  EXPECT_EQ(PyRegexUnicode::cased().size(), 2927u);
  EXPECT_EQ(PyRegexUnicode::word().size(), 137936u);
  EXPECT_EQ(PyRegexUnicode::digit().size(), 680u);
}

TEST(PyRegexOps, PositionsAndEmptyMatches) {
  EXPECT_FALSE(PyRegex("a").search("abc", 5));
  EXPECT_EQ(PyRegex("").search("abc", 5)->span(), std::make_pair(int64_t{3}, int64_t{3}));
  EXPECT_FALSE(PyRegex("").search("abc", 2, 1));
  EXPECT_EQ(PyRegex("b").match("ab", 1)->span(), std::make_pair(int64_t{1}, int64_t{2}));
  EXPECT_FALSE(PyRegex("^b").search("ab", 1));
  EXPECT_EQ(PyRegex("a|ab").fullmatch("ab")->span(), std::make_pair(int64_t{0}, int64_t{2}));
  EXPECT_EQ(PyRegex("a").fullmatch("ab", 0, 1)->span(), std::make_pair(int64_t{0}, int64_t{1}));
  EXPECT_EQ(PyRegex("$").search("ab", 0, 1)->start(), 1);
  EXPECT_EQ(spans(PyRegex("").finditer("abc", 0, -2)), "0..0 ");
  EXPECT_EQ(spans(PyRegex("x*").finditer("abxd")), "0..0 1..1 2..3 3..3 4..4 ");
  EXPECT_EQ(spans(PyRegex("|a").finditer("aa")), "0..0 0..1 1..1 1..2 2..2 ");
  EXPECT_EQ(PyRegex("x*").sub("-", "abxd"), "-a-b--d-");
  EXPECT_EQ(PyRegex("a").search("\U0001F600a")->span(), std::make_pair(int64_t{1}, int64_t{2}));
  auto kelvin = PyRegex("k", 2).search("\u212A");
  ASSERT_TRUE(kelvin);
  EXPECT_EQ(*kelvin->group(0), "\u212A");
  EXPECT_EQ(kelvin->string(), "\u212A");
}

TEST(PyRegexOps, FindallSplitSub) {
  auto items = PyRegex("(a)|b").findall("ab");
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(std::get<std::string>(items[1]), "");
  auto tuple = PyRegex("(a)(b)?").findall("a");
  EXPECT_EQ(std::get<std::vector<std::string>>(tuple[0]), (std::vector<std::string>{"a", ""}));
  auto sp = PyRegex("(x)|y").split("1y2x3");
  std::vector<std::optional<std::string>> want = {"1", std::nullopt, "2", "x", "3"};
  EXPECT_EQ(sp, want);
  EXPECT_EQ(PyRegex("x").split("axb", -1), (std::vector<std::optional<std::string>>{"axb"}));
  std::vector<std::optional<std::string>> words = {"", "a", " ", "b", ""};
  EXPECT_EQ(PyRegex("\\b").split("a b"), words);
  EXPECT_EQ(PyRegex("a").subn("b", "aaa", 2), std::make_pair(std::string("bba"), int64_t{2}));
  EXPECT_EQ(PyRegex("a").subn("b", "aaa", -1), std::make_pair(std::string("aaa"), int64_t{0}));
  EXPECT_THROW(PyRegex("z").sub("\\q", "aaa"), PyRegexError);
  EXPECT_EQ(PyRegex("(\\w)").subFunction("ab", 0,
                                         [](const PyRegexMatch& m) { return *m.group(1) + "!"; }),
            "a!b!");
  EXPECT_EQ(PyRegex::escape("a.b c"), "a\\.b\\ c");
  EXPECT_EQ(PyRegex::escape("é_"), "é_");
}

TEST(PyRegexTemplate, ParseErrorsAndExpansion) {
  std::map<std::string, int64_t> none;
  auto err = [&](const std::string& t, int64_t groups) {
    try {
      PyTemplate::parse(t, groups, none);
    } catch (const PyRegexError& e) {
      return e.message();
    }
    return std::string("ok");
  };
  EXPECT_EQ(err("\\1\\2", 1), "invalid group reference 2");
  EXPECT_EQ(PyTemplate::parse("\\1\\2", 2, none).size(), 2u);
  EXPECT_EQ(err("\\10", 3), "invalid group reference 10");
  EXPECT_EQ(std::get<std::string>(PyTemplate::parse("\\101", 0, none)[0].value), "A");
  EXPECT_EQ(err("\\400", 0), "octal escape value outside of range 0-0o377");
  EXPECT_EQ(std::get<std::string>(PyTemplate::parse("\\08", 0, none)[0].value), std::string("\0"
                                                                                            "8",
                                                                                            2));
  EXPECT_EQ(std::get<int64_t>(PyTemplate::parse("\\g<00>", 0, none)[0].value), 0);
  EXPECT_EQ(err("\\g<x", 0), "missing >, unterminated name");
  EXPECT_EQ(err("\\g", 0), "missing <");
  EXPECT_EQ(err("\\gx", 0), "missing <");
  EXPECT_EQ(err("\\g<>", 0), "missing group name");
  EXPECT_EQ(err("\\g<a-b>", 0), "unknown group name 'a-b'");
  EXPECT_EQ(err("\\q", 0), "bad escape \\q");
  EXPECT_EQ(err("x\\", 0), "bad escape (end of pattern)");
  EXPECT_EQ(std::get<std::string>(PyTemplate::parse("\\-", 0, none)[0].value), "\\-");
  EXPECT_EQ(PyRegex("(a)?b").search("b")->expand("[\\1]"), "[]");
  EXPECT_EQ(std::get<std::string>(PyTemplate::parse("a\\nb", 0, none)[0].value), "a\nb");
}

TEST(PyRegexInputs, Utilities) {
  EXPECT_TRUE(PyRegexInput("Authorization: BEARER x").lowerContains(PyStr("bearer")));
  EXPECT_TRUE(PyRegexInput("\u212A").lowerContains(PyStr("k")));
  EXPECT_TRUE(PyRegexInput("abc").lowerContains(PyStr("")));
  EXPECT_FALSE(PyRegexInput("abc").lowerContains(PyStr("abd")));
  using R = std::vector<std::pair<int64_t, int64_t>>;
  EXPECT_EQ(PyRegexInput("").lineRanges(), (R{{0, 0}}));
  EXPECT_EQ(PyRegexInput("a\n").lineRanges(), (R{{0, 1}, {2, 2}}));
  EXPECT_EQ(PyRegexInput("a\nb").lineRanges(), (R{{0, 1}, {2, 3}}));
  EXPECT_TRUE(PyRegexInput("a \t\u3000b").isBlank(1, 4));
  PyText t(U"\U0001F600a", PyRegexLowering::none);
  EXPECT_EQ(t.utf16Count, 3);
  EXPECT_EQ(t.u16OfCP, (std::vector<int32_t>{0, 2, 3}));
  EXPECT_EQ(t.cpOfU16, (std::vector<int32_t>{0, 0, 1, 2}));
  EXPECT_EQ(PyText(U"\u0130", PyRegexLowering::unicode).matchString, u"i");
  EXPECT_EQ(PyText(U"\u0130", PyRegexLowering::ascii).matchString, u"\u0130");
}

TEST(PyRegexPrefilterTest, RefusesAndKeepsResults) {
  PyRegex re("(?i)bearer\\s+([A-Za-z0-9._-]{8,})");
  ASSERT_TRUE(re.hasPrefilter());
  EXPECT_FALSE(re.mayMatch(PyRegexInput("nothing to see here")));
  PyRegexInput in("x Authorization: Bearer abcdefgh123 and bearer zzzzzzzzz");
  EXPECT_TRUE(re.mayMatch(in));
  auto occ = re.factorOccurrences(in);
  ASSERT_TRUE(occ);
  EXPECT_EQ(occ->starts.size(), 2u);
  EXPECT_EQ(spans(re.finditer(in)), "17..35 40..56 ");
  {
    PyRegex::ScopedPrefiltering off(false);
    EXPECT_FALSE(PyRegex::prefiltering());
    EXPECT_EQ(spans(re.finditer(in)), "17..35 40..56 ");
    EXPECT_TRUE(re.mayMatch(PyRegexInput("nothing")));
  }
  EXPECT_TRUE(PyRegex::prefiltering());
  EXPECT_FALSE(PyRegex("a*").hasPrefilter());
}

// A backreference inside a look-behind and repeat counts of 2^31 and above are accepted by
// Python but refused by ICU; they fail as unsupported instead of matching wrongly.
TEST(PyRegexUnsupported, IcuRefusals) {
  EXPECT_EQ(PyRegexParser::parse(U"(a)(?<=\\1)", 0, true).groups, 1) << "Python accepts it";
  EXPECT_EQ(errorOfPyRegex("(a)(?<=\\1)"),
            "unsupported: ICU refused the translated pattern: U_REGEX_LOOK_BEHIND_LIMIT");
  EXPECT_EQ(spans(PyRegex("(?:a?)*+b").finditer("aab")), "0..3 ");
  EXPECT_EQ(errorOfPyRegex("a{2147483648}"),
            "unsupported: ICU refused the translated pattern: U_REGEX_NUMBER_TOO_BIG");
}

std::string allOffsets(const std::vector<PyRegexMatch>& ms) {
  std::string out;
  for (const auto& m : ms) {
    if (!out.empty()) out += " ";
    for (size_t i = 0; i < m.allOffsets().size(); ++i)
      out += (i ? "," : "") + std::to_string(m.allOffsets()[i]);
  }
  return out;
}

// Repeats of a group that can match empty text: an optional iteration that matched empty
// ends the loop, as in Python, so nested loops of such groups finish at once; lazy loops
// over them run instead of being refused; a possessive repeat never revisits an iteration,
// not even to reach its minimum count. Expected offsets are CPython 3.12's finditer.
TEST(PyRegexRepeats, EmptyIterationsEndTheLoop) {
  struct Case {
    const char* pattern;
    const char* subject;
    const char* want;
    bool backtracking;
  } cases[] = {
      {"[\\s\\d]^|([ς]|([ab](?>\\0|){0}|){1,3}){0,61}", "ıB\nIabςéAς",
       "0,0,0,0,0,0 1,1,1,1,1,1 2,2,2,2,2,2 3,3,3,3,3,3 4,7,7,7,7,7 7,7,7,7,7,7 8,8,8,8,8,8 "
       "9,10,10,10,10,10 10,10,10,10,10,10",
       true},
      {"(?:a?)*?b", "aab", "0,3", true},
      {"(?:a|)+?b", "xaab", "1,4", true},
      {"(a|)*?c", "aac", "0,3,1,2", true},
      {"(?:(a)|b|){2,5}", "abab", "0,4,2,3 4,4,-1,-1", true},
      {"(?:|a){1,3}b", "aab", "0,3", true},
      {"(?:(a)|()){3,}x", "aax", "0,3,1,2,2,2", true},
      {"(?:x?){2,}?y", "xxy", "0,3", true},
      {"((?:a|){1,4}?)b", "aaab", "0,4,0,3", true},
      {"(?:a|ab){2}+", "abab", "", false},
      {"(?:a|ab){2}+", "aab", "0,2", false},
      {"(?:a|b)*", "ab", "0,2 2,2", false},
  };
  for (const Case& c : cases) {
    PyRegex re(c.pattern);
    EXPECT_EQ(re.backtracking(), c.backtracking) << c.pattern;
    EXPECT_EQ(allOffsets(re.finditer(c.subject)), c.want) << c.pattern;
    PyRegex::ScopedBacktracking forced(true);
    EXPECT_EQ(allOffsets(PyRegex(c.pattern).finditer(c.subject)), c.want) << c.pattern;
  }
}

// The backtracking matcher keeps its stacks on the heap: a loop of 200,000 iterations
// runs, and a lowered limit is reported as an error.
TEST(PyRegexRepeats, BacktrackingStackLimit) {
  std::string text(200'000, 'a');
  PyRegex re("(?:a|()){0,2000000}b|(?:a|){1,2000000}");
  ASSERT_TRUE(re.backtracking());
  auto m = re.match(text);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->end(), 200'000);
  PyRegex::setStackLimitForTesting(4 << 20);
  try {
    re.match(text);
    ADD_FAILURE() << "expected an engine error";
  } catch (const PyRegexError& e) {
    EXPECT_EQ(e.kind(), PyRegexError::Kind::engine);
  }
  PyRegex::setStackLimitForTesting(PyRegex::kDefaultStackLimit);
}

// A long alternation loop needs more backtracking stack than ICU's default 8 MB; the
// engine's limit lets it finish, and a lowered limit is reported as an error, never as
// "no match".
TEST(PyRegexEngineLimits, StackOverflowIsAnError) {
  std::string text(2'000'000, 'a');
  PyRegex re("(?:a|b)*c|(?:a|b)*");
  auto m = re.match(text);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->end(), 2'000'000);
  PyRegex::setStackLimitForTesting(8 << 20);
  try {
    re.match(text);
    ADD_FAILURE() << "expected an engine error";
  } catch (const PyRegexError& e) {
    EXPECT_EQ(e.kind(), PyRegexError::Kind::engine);
    EXPECT_NE(e.message().find("U_REGEX_STACK_OVERFLOW"), std::string::npos);
  }
  PyRegex::setStackLimitForTesting(PyRegex::kDefaultStackLimit);
}

// The prefilter on realistic masking work: the benchmark's 60 expressions over screen-like
// text, every input operation compared with prefiltering off and with the string form.
TEST(PyRegexPrefilterTest, MaskingCorpusUnchanged) {
  std::ifstream in(std::string(TAVREL_SOURCE_DIR) + "/bench/pyregex_bench.data");
  ASSERT_TRUE(in);
  std::vector<PyRegex> patterns;
  std::string line, block;
  bool text = false;
  while (std::getline(in, line)) {
    if (text) {
      block += line + "\n";
    } else if (line == "TEXT") {
      text = true;
    } else if (line.rfind("P\t", 0) == 0) {
      patterns.emplace_back(line.substr(2));
    }
  }
  ASSERT_EQ(patterns.size(), 60u);
  std::string subject;
  for (int i = 0; i < 6; ++i) subject += block;
  subject += "tail without secrets \U0001F600 end";
  PyRegexInput input(subject);
  int prefiltered = 0;
  for (const PyRegex& re : patterns) {
    if (re.hasPrefilter()) ++prefiltered;
    std::string on = spans(re.finditer(input));
    auto first = re.search(input, 300);
    std::string off;
    std::optional<PyRegexMatch> firstOff;
    {
      PyRegex::ScopedPrefiltering noPrefilter(false);
      off = spans(re.finditer(input));
      firstOff = re.search(input, 300);
    }
    EXPECT_EQ(on, off) << re.pattern();
    EXPECT_EQ(on, spans(re.finditer(subject))) << re.pattern();
    EXPECT_EQ(first.has_value(), firstOff.has_value()) << re.pattern();
    if (first && firstOff) {
      EXPECT_EQ(first->allOffsets(), firstOff->allOffsets()) << re.pattern();
    }
    for (int64_t pos : {0, 17, 500}) {
      EXPECT_EQ(re.match(input, pos).has_value(), re.match(subject, pos).has_value())
          << re.pattern();
    }
    if (!re.mayMatch(input)) {
      EXPECT_EQ(on, "") << re.pattern();
    }
  }
  EXPECT_GT(prefiltered, 40);
}

TEST(PyRegexParser, DeepNestingIsRefusedNotOverflowed) {
  std::string deep = std::string(20000, '(') + std::string(20000, ')');
  EXPECT_EQ(errorOfPyRegex(deep), "unsupported: pattern nested too deeply");
  std::string nested;
  nested.append(50, '(');
  nested.push_back('a');
  nested.append(50, ')');
  auto m = PyRegex(nested).search("xa");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->span(50), std::make_pair(int64_t{1}, int64_t{2}));
}

// One compiled expression used by several threads at once.
TEST(PyRegexOps, SharedAcrossThreads) {
  PyRegex re("(?i)(\\w+)@(\\w+)\\.com");
  std::string text;
  for (int i = 0; i < 200; ++i) text += "user" + std::to_string(i) + "@Example.com, ";
  std::vector<std::thread> threads;
  std::vector<size_t> counts(4);
  for (size_t t = 0; t < counts.size(); ++t) {
    threads.emplace_back([&, t] {
      PyRegexInput in(text);
      for (int k = 0; k < 20; ++k) counts[t] += re.finditer(in).size();
    });
  }
  for (auto& th : threads) th.join();
  for (size_t c : counts) EXPECT_EQ(c, 200u * 20u);
}

}  // namespace
}  // namespace tavrel::engine
