#include "platform/text.h"

#include <gtest/gtest.h>
#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace tavrel::platform {
namespace {

TEST(TextTest, NormalisationForms) {
  EXPECT_EQ(nfc("e\u0301"), "\u00e9");
  EXPECT_EQ(nfd("\u00e9"), "e\u0301");
  EXPECT_EQ(nfkc("\ufb01 \uff21"), "fi A");  // ligature and full-width letter
  EXPECT_TRUE(canonicallyEqual("\u00e9", "e\u0301"));
  EXPECT_FALSE(canonicallyEqual("\ufb01", "fi"));  // compatibility is not canonical
  // Ill-formed UTF-8 is read with U+FFFD in place of the bad byte.
  EXPECT_EQ(nfc("a\xff"
                "b"),
            "a\uFFFD"
            "b");
}

TEST(TextTest, LowercasingHasNoLanguageRules) {
  EXPECT_EQ(lowercased("ÀB\u0130"), "àbi\u0307");  // dotted capital I, root rules
  EXPECT_EQ(lowercased("ΣΑΣ"), "σας");             // final sigma by context
}

TEST(TextTest, TrimSets) {
  struct Case {
    std::string in;
    TrimSet set;
    std::string out;
  } cases[] = {
      {" \t a b \u00a0\u3000", TrimSet::whitespaces, "a b"},
      {" \n", TrimSet::whitespaces, "\n"},
      {"\n\r x \u2028\u0085", TrimSet::newlines, " x "},
      {"\u2029 \t\nword\u000b\u000c\u0085\u2028 ", TrimSet::whitespacesAndNewlines, "word"},
      {"   ", TrimSet::whitespacesAndNewlines, ""},
      {"\u200bx", TrimSet::whitespacesAndNewlines, "\u200bx"},  // zero-width space is Cf
  };
  for (const auto& c : cases) EXPECT_EQ(trimmed(c.in, c.set), c.out) << c.in;
}

TEST(TextTest, SimpleCaseFoldKeepsOneCodePointForOne) {
  EXPECT_EQ(simpleCaseFolded("Straße ΣΑΣ ÀB"), "straße σασ àb");
  EXPECT_TRUE(equalIgnoringCase("Claude Code", "CLAUDE code"));
  EXPECT_TRUE(equalIgnoringCase("Ärger", "äRGER"));
  EXPECT_FALSE(equalIgnoringCase("Straße", "STRASSE"));  // the simple fold keeps ß
  EXPECT_FALSE(equalIgnoringCase("ab", "abc"));
  EXPECT_FALSE(equalIgnoringCase("a@", "A`"));    // only letters differ by case
  EXPECT_TRUE(equalIgnoringCase("\u212A", "k"));  // the Kelvin sign folds to k
  EXPECT_TRUE(containsIgnoringCase("\u212Aelvin", "kel"));
  EXPECT_TRUE(containsIgnoringCase("Build — Ünïcode Tests", "ÜNÏCODE"));
  EXPECT_TRUE(containsIgnoringCase("anything", ""));
  EXPECT_FALSE(containsIgnoringCase("build", "builds"));
}

TEST(TextTest, GraphemeSuffixDropsWholeClustersFromTheFront) {
  EXPECT_EQ(graphemeSuffix("abc", 3), "abc");
  EXPECT_EQ(graphemeSuffix("abc", 2), "bc");
  EXPECT_EQ(graphemeSuffix("\U0001F600ab", 6), "\U0001F600ab");  // fits whole
  EXPECT_EQ(graphemeSuffix("\U0001F600ab", 5), "ab");            // never split
  EXPECT_EQ(graphemeSuffix("e\u0301x", 2), "x");                 // é is one cluster
  EXPECT_EQ(graphemeSuffix("e\u0301", 2), "");
}

TEST(TextTest, FoldingCaseDiacriticsAndWidth) {
  FoldOptions all = FoldOptions::all();
  EXPECT_EQ(folded("Café Zoë", all), "cafe zoe");
  EXPECT_EQ(folded("ＡＢＣ１", all), "abc1");
  EXPECT_EQ(folded("Straße", all), "strasse");
  EXPECT_EQ(folded("ｶﾞ", all), "カ");  // half-width katakana, its voicing mark removed
  EXPECT_EQ(folded("ø", all), "ø");    // no decomposition: nothing to remove
  EXPECT_EQ(folded("Café", {.caseInsensitive = true}), "café");
  EXPECT_EQ(folded("Café", {.diacriticInsensitive = true}), "Cafe");
  EXPECT_EQ(folded("Ａé", {.widthInsensitive = true}), "Aé");
}

TEST(TextTest, CharacterProperties) {
  EXPECT_TRUE(isAlphabetic(U'ж'));
  EXPECT_FALSE(isAlphabetic(U'1'));
  EXPECT_TRUE(hasNumericType(U'٣'));       // Arabic-Indic digit
  EXPECT_TRUE(hasNumericType(U'\u2155'));  // vulgar fraction one fifth
  EXPECT_FALSE(hasNumericType(U'x'));
  EXPECT_TRUE(isWhiteSpace(U'\u00a0'));
  EXPECT_FALSE(isWhiteSpace(U'\u200b'));
  EXPECT_EQ(firstCodePoint("ёж"), U'ё');
  EXPECT_EQ(firstCodePoint(""), 0u);
}

TEST(TextTest, Graphemes) {
  const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";
  EXPECT_EQ(graphemeCount("e\u0301x"), 2u);
  EXPECT_EQ(graphemeCount(family + "!"), 2u);
  EXPECT_EQ(graphemeCount(""), 0u);
  EXPECT_EQ(graphemes("a\r\nb"), (std::vector<std::string_view>{"a", "\r\n", "b"}));
  EXPECT_EQ(graphemePrefix(family + "ab", 2), family + "a");
  EXPECT_EQ(graphemePrefix("ab", 5), "ab");
  EXPECT_EQ(graphemePrefix("ab", 0), "");
  // ASCII texts are split and counted without the break iterator; the clusters must be the
  // break iterator's, which a trailing "é" makes it walk (it starts a cluster of its own).
  for (std::string_view ascii : {"a\r\nb", "\r\r\n\n", "\n\r", "\t\x01\x7f ", "\r\n\r\n", "\r"}) {
    const std::string withAccent = std::string(ascii) + "\u00e9";
    std::vector<std::string_view> expected = graphemes(withAccent);
    expected.pop_back();
    const std::vector<std::string_view> fast = graphemes(ascii);
    EXPECT_EQ(std::vector<std::string>(fast.begin(), fast.end()),
              std::vector<std::string>(expected.begin(), expected.end()))
        << debugQuoted(ascii);
    EXPECT_EQ(graphemeCount(ascii), expected.size()) << debugQuoted(ascii);
  }
}

// The clusters of `s` from the character break iterator over the whole text.
std::vector<std::string_view> clustersFromBreakIterator(std::string_view s) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> it(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  UText* text = utext_openUTF8(nullptr, s.data(), static_cast<int64_t>(s.size()), &status);
  EXPECT_TRUE(U_SUCCESS(status));
  it->setText(text, status);
  std::vector<std::string_view> out;
  int32_t start = it->first();
  for (int32_t end = it->next(); end != icu::BreakIterator::DONE; end = it->next()) {
    out.push_back(s.substr(static_cast<size_t>(start), static_cast<size_t>(end - start)));
    start = end;
  }
  it.reset();
  utext_close(text);
  return out;
}

std::string utf8(UChar32 c) {
  char buffer[4];
  int32_t n = 0;
  U8_APPEND_UNSAFE(buffer, n, c);
  return std::string(buffer, static_cast<size_t>(n));
}

// Code points beside which the cluster rules differ: CR LF, controls, extending and spacing
// marks, ZWJ, prepended marks, regional indicators, the Hangul jamo and syllables, emoji and
// their modifiers, an Indic consonant and virama, and plain letters.
const char* const kNeighbours[] = {
    "a",          "\r",           "\n",     "\x01",   "\u0301", "\u200D", "\u0903", "\u0600",
    "\U0001F1E9", "\U0001F1EA",   "\u1100", "\u1161", "\u11A8", "\uAC00", "\uAC01", "\U0001F468",
    "\U0001F3FB", "\u2764\uFE0F", "\u0915", "\u094D", "\u0436", "\u00AD", "\uFFFD", "\U000E0020"};

void expectSameClusters(std::string_view s) {
  std::vector<std::string_view> expected = clustersFromBreakIterator(s);
  std::vector<std::string_view> actual = graphemes(s);
  ASSERT_EQ(actual, expected) << debugQuoted(s);
  ASSERT_EQ(graphemeCount(s), expected.size()) << debugQuoted(s);
}

TEST(TextTest, GraphemesAgreeWithTheBreakIteratorForEveryCodePoint) {
  // Every code point, once after and before each of the neighbours, in long texts as the
  // search reads them.
  const size_t n = std::size(kNeighbours);
  for (size_t pass = 0; pass < n; ++pass) {
    std::string text;
    for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
      if (U_IS_SURROGATE(c)) continue;
      // Planes 4 to 13 are unassigned: once is enough.
      if (c >= 0x40000 && c < 0xE0000 && pass > 0) continue;
      text += kNeighbours[(static_cast<size_t>(c) + pass) % n];
      text += utf8(c);
      if (text.size() > 60000) {
        expectSameClusters(text);
        text.clear();
      }
    }
    expectSameClusters(text);
  }
}

TEST(TextTest, GraphemesAgreeWithTheBreakIteratorOnGeneratedAndRealTexts) {
  std::vector<std::string> pieces(std::begin(kNeighbours), std::end(kNeighbours));
  for (const char* more :
       {" ",      "e",          "\u00e9",     "\u00df",       "\u0416",      "\u0451",
        "\u0483", "\U0001F3F4", "\U000E0067", "\U000E007F",   "\U0001F600",  "\uFE0F",
        "\u0E33", "\u1160",     "\u0C95",     "\u0CCD",       "\u0995",      "\u09CD",
        "\xFF",   "\xE2\x82",   "\xC3",       "\xF0\x9F\x98", "\xED\xA0\x80"}) {
    pieces.emplace_back(more);
  }
  std::mt19937 rng(20261217);
  std::uniform_int_distribution<size_t> pick(0, pieces.size() - 1), length(0, 24);
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    for (size_t k = length(rng); k > 0; --k) text += pieces[pick(rng)];
    expectSameClusters(text);
    size_t count = std::uniform_int_distribution<size_t>(0, 8)(rng);
    std::vector<std::string_view> expected = clustersFromBreakIterator(text);
    size_t bytes = 0;
    for (size_t k = 0; k < count && k < expected.size(); ++k) bytes += expected[k].size();
    ASSERT_EQ(graphemePrefix(text, count), text.substr(0, bytes)) << debugQuoted(text);
  }
  for (std::string_view real : {
           "Настройки пользователя сохранены в файле ~/.config/app.conf\r\nГотово.",
           "Übergrößenträger maßen Straßenschäden; e\u0301te\u0301 na\u0308ive",
           "한국어 텍스트: 안녕하세요, \u1112\u1161\u11AB\u1100\u1173\u11AF 세계!",
           "Family \U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466 and flags "
           "\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7\U0001F1EC \U0001F44D\U0001F3FD "
           "\U0001F3F4\U000E0067\U000E0062\U000E0073\U000E0063\U000E0074\U000E007F ok",
           "हिन्दी में क्षत्रिय और ಕನ್ನಡ; ম্যাক \u0600\u0661\u0662 \u0E01\u0E33",
       }) {
    expectSameClusters(real);
  }
}

TEST(TextTest, IllFormedUTF8) {
  // One U+FFFD for each maximal ill-formed subsequence; well-formed text unchanged.
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain ascii text, longer than a word", "plain ascii text, longer than a word"},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80"},
      {"a\xFF"
       "b",
       "a" + r + "b"},
      {"\xE2\x82"
       "x",
       r + "x"},                            // a truncated sequence is one replacement
      {"\xE0\x80\x80", r + r + r},          // overlong: each byte alone
      {"\xED\xA0\x80", r + r + r},          // an encoded surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
      {"\xF0\x9F\x98", r},                  // truncated at the end
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isWellFormedUTF8(c.in), c.in == c.out) << debugQuoted(c.in);
    EXPECT_EQ(replacingIllFormedUTF8(c.in), c.out) << debugQuoted(c.in);
  }
}

TEST(TextTest, WellFormednessIsSeenAtAnyOffsetOfLongText) {
  // Long ASCII runs are skipped in blocks: a sequence at any offset of a block is checked.
  struct Piece {
    std::string bytes;
    bool wellFormed;
  } pieces[] = {{"\xc3\xa9", true},
                {"\xf0\x9f\x98\x80", true},
                {"\xff", false},
                {"\xc3", false},
                {"\xed\xa0\x80", false},
                {"\xc3\xa9\xa9", false},
                {"\xe2\x82\xac\xc0", false}};
  for (const Piece& piece : pieces) {
    for (size_t at = 0; at < 70; ++at) {
      const std::string text = std::string(at, 'a') + piece.bytes + std::string(70 - at, 'z');
      EXPECT_EQ(isWellFormedUTF8(text), piece.wellFormed) << debugQuoted(text);
      // After a well-formed sequence in the same block.
      const std::string after = "\xc3\xa9" + text;
      EXPECT_EQ(isWellFormedUTF8(after), piece.wellFormed) << debugQuoted(after);
    }
  }
  // Texts that end exactly where a block ends, in buffers of exactly their size (a string's
  // terminating NUL would hide a read one byte past the end).
  for (size_t size : {8, 16, 32, 40, 64, 96}) {
    const std::unique_ptr<char[]> ascii(new char[size]);
    std::memset(ascii.get(), 'a', size);
    EXPECT_TRUE(isWellFormedUTF8(std::string_view(ascii.get(), size))) << size;
  }
}

TEST(TextTest, DebugQuoted) {
  struct Case {
    std::string_view text;
    std::string_view quoted;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"plain caf\u00e9", "\"plain caf\u00e9\""},
      {"say \"hi\" \\ done", R"("say \"hi\" \\ done")"},
      {"\t\n\r", R"("\t\n\r")"},
      {std::string_view("a\0b", 3), R"("a\0b")"},
      {"\x01\x1b\x7f", R"("\u{1}\u{1B}\u{7F}")"},
      {"\xff", "\"\xff\""},  // ill-formed UTF-8 is kept as it is
  };
  for (const Case& c : cases) EXPECT_EQ(debugQuoted(c.text), c.quoted) << c.quoted;
}

TEST(TextTest, Join) {
  EXPECT_EQ(join(std::vector<std::string>{"a", "b", "c"}, ", "), "a, b, c");
  EXPECT_EQ(join(std::vector<std::string_view>{"", ""}, "\n"), "\n");
  EXPECT_EQ(join(std::vector<std::string>{"only"}, " OR "), "only");
  EXPECT_EQ(join(std::vector<std::string>{}, " OR "), "");
}

}  // namespace
}  // namespace tavrel::platform
