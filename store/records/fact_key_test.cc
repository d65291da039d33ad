// The follow-up text key: the normalised words of a follow-up that the store matches and
// merges on.
#include "store/records/fact_key.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace tavrel::store {
namespace {

std::string repeated(const std::string& piece, int times, const std::string& separator = "") {
  std::string out;
  for (int i = 0; i < times; ++i) out += (i ? separator : "") + piece;
  return out;
}

TEST(FactKey, MakesTheNormalisedKey) {
  struct Case {
    std::string text;
    std::string key;
  };
  const Case cases[] = {
      {"", ""},
      {"  ,;!! -- ", ""},
      {"  Hello,   World!!", "hello world"},
      {"Send the Q3 report \u2014 by Friday!", "send the q3 report by friday"},
      {"don't stop", "don t stop"},
      {"e-mail: x.y", "e mail x y"},
      {"Version 2.5.1", "version 2 5 1"},
      {"\u00bd cup", "\u00bd cup"},            // a vulgar fraction has a numeric type
      {"x\u00b2 + \u216b", "x\u00b2 \u217b"},  // superscript two; Roman twelve, lowered
      {"\u0130stanbul", "i stanbul"},          // the dot above is no letter
      {"caf\u00e9", "caf\u00e9"},              // precomposed: a letter
      {"cafe\u0301", "cafe"},                  // decomposed: the accent separates
      {"Ab", "ab"},
      {"AB", "ab"},
      {"A+", "a"},
      {"a\U0001F642b\tc\n", "a b c"},  // emoji and controls separate
      {"\xff\xfeok", "ok"},            // bad UTF-8 separates
      {"\u041f\u0420\u0418\u0412\u0415\u0422 \u043c\u0438\u0440",
       "\u043f\u0440\u0438\u0432\u0435\u0442 \u043c\u0438\u0440"},
  };
  for (const Case& c : cases) EXPECT_EQ(FactKey::make(c.text), c.key) << c.text;
}

TEST(FactKey, StopsAtOneHundredTwentyCharacters) {
  // 24 words and 23 blanks make 119; the blank after the 24th word reaches 120, stops the
  // walk and is trimmed.
  const std::string words = repeated("abcd", 40, " ");
  EXPECT_EQ(FactKey::make(words), repeated("abcd", 24, " "));
  EXPECT_EQ(FactKey::make(words).size(), 119u);

  EXPECT_EQ(FactKey::make(repeated("x", 130)), repeated("x", 120));

  // Counted in user-perceived characters: a consonant with a vowel sign (an alphabetic
  // combining mark) is one character of two scalars. The walk stops as soon as the 120th
  // character begins, before its vowel sign.
  const std::string ka = "\u0915\u093e";
  EXPECT_EQ(FactKey::make(repeated(ka, 130)), repeated(ka, 119) + "\u0915");
}

// ASCII texts take a walk of their own; its keys must be the general walk's, which a
// trailing "é" (a letter that ends the key unless the walk stopped before it) forces.
TEST(FactKey, AsciiKeysAreTheGeneralWalksKeys) {
  std::vector<std::string> texts = {"",
                                    "  ",
                                    "A+B",
                                    "\r\n",
                                    "Tab\there",
                                    "ends with. ",
                                    "x\x7f\x01y",
                                    repeated("ab ", 60),
                                    repeated("9", 119) + "!",
                                    repeated("word ", 24) + "x"};
  std::mt19937 random(11);
  const std::string alphabet = "aZ09 .-_\t\r\n!\x7f";
  for (int i = 0; i < 300; ++i) {
    std::string t;
    for (size_t n = random() % 200; n > 0; --n) t.push_back(alphabet[random() % alphabet.size()]);
    texts.push_back(t);
  }
  for (const std::string& text : texts) {
    std::string general = FactKey::make(text + "\u00e9");
    if (general.size() >= 2 && general.compare(general.size() - 2, 2, "\u00e9") == 0) {
      general.resize(general.size() - 2);
      while (!general.empty() && general.back() == ' ') general.pop_back();
    }
    EXPECT_EQ(FactKey::make(text), general) << text;
  }
}

}  // namespace
}  // namespace tavrel::store
