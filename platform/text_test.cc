#include "platform/text.h"

#include <gtest/gtest.h>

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
  // ASCII texts are counted without the break iterator; the count must be the clusters'.
  for (std::string_view ascii : {"a\r\nb", "\r\r\n\n", "\n\r", "\t\x01\x7f ", "\r\n\r\n"}) {
    EXPECT_EQ(graphemeCount(ascii), graphemes(ascii).size()) << debugQuoted(ascii);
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

}  // namespace
}  // namespace tavrel::platform
