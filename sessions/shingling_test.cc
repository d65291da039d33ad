#include "sessions/shingling.h"

#include <gtest/gtest.h>

namespace tavrel::sessions {
namespace {

TEST(ShinglingTest, Shingles) {
  struct Case {
    const char* text;
    int k;
    ShingleSet shingles;
  };
  const Case cases[] = {
      {"A b c d", 3, {"a b c", "b c d"}},
      {"A b c d", 10, {"a b c d"}},
      {"A b c d", 0, {"a", "b", "c", "d"}},
      {"", 2, {}},
      {" \n\t\u2028 ", 2, {}},
      {"x y x y x", 2, {"x y", "y x"}},              // repeated runs count once
      {"Done. done\r\ndone", 1, {"done.", "done"}},  // punctuation stays in its word
      {"a\u00A0b\u2029c", 1, {"a", "b", "c"}},       // no-break space and paragraph separator split
      {"\u0130STANBUL Straße", 1, {"i\u0307stanbul", "straße"}},  // full lower-casing
  };
  for (const Case& c : cases) EXPECT_EQ(Shingling::shingles(c.text, c.k), c.shingles) << c.text;
}

TEST(ShinglingTest, Jaccard) {
  EXPECT_EQ(Shingling::jaccard({}, {}), 1.0);
  EXPECT_EQ(Shingling::jaccard({"a"}, {}), 0.0);
  EXPECT_EQ(Shingling::jaccard({}, {"a"}), 0.0);
  EXPECT_DOUBLE_EQ(Shingling::jaccard({"a b", "b c"}, {"b c", "c d"}), 1.0 / 3.0);
  EXPECT_DOUBLE_EQ(Shingling::jaccard({"a", "b", "c", "d"}, {"a"}), 0.25);
  EXPECT_EQ(Similarity::jaccard({"x"}, {"x"}), 1.0);
}

TEST(ShinglingTest, PrefixGrowth) {
  struct Case {
    const char* oldText;
    const char* newText;
    bool growth;
  };
  const Case cases[] = {
      {"hello", "hello world", true},
      {"hello  ", "hello world", true},
      {"hello\n\n", "hello\nworld\n", true},
      {"hello", "hello", false},       // not longer
      {"hello", "hello   \n", false},  // longer only by white space
      {"", "hello", false},
      {"  ", "hello", false},
      {"hello", "help world", false},
      {"cafe", "cafe\u0301 au lait", false},      // the last character changed, not grown
      {"caf\u00E9", "cafe\u0301 au lait", true},  // the same characters, written decomposed
      {"line\r", "line\r\nnext", true},           // trailing white space trimmed before comparing
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Similarity::isPrefixGrowth(c.oldText, c.newText), c.growth)
        << c.oldText << " -> " << c.newText;
  }
}

TEST(ShinglingTest, TrimmedTrailingWhitespace) {
  EXPECT_EQ(Shingling::trimmedTrailingWhitespace("a b \t\r\n\u3000"), "a b");
  EXPECT_EQ(Shingling::trimmedTrailingWhitespace("a \u0301"), "a");  // a space with a mark
  EXPECT_EQ(Shingling::trimmedTrailingWhitespace("e\u0301 "), "e\u0301");
  EXPECT_EQ(Shingling::trimmedTrailingWhitespace("  "), "");
}

TEST(DedupConfigTest, InitializerCorrectsOutOfRangeValues) {
  DedupConfig c(0.8, 300'000, -5, 0, -1);
  EXPECT_EQ(c.similarityThreshold, 0.8);
  EXPECT_EQ(c.sessionGapMs, 300'000);
  EXPECT_EQ(c.resumeWindowMs, 0);
  EXPECT_EQ(c.shingleSize, 1);
  EXPECT_EQ(c.maxShingleChars, 1);
  c.shingleSize = -3;  // fields change afterwards without correction
  EXPECT_EQ(c.shingleSize, -3);
}

}  // namespace
}  // namespace tavrel::sessions
