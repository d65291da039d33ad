#include "store/snapshots/fts_query.h"

#include <gtest/gtest.h>

#include "store/snapshots/fts_russian.h"

namespace tavrel::store {
namespace {

using FTSQuery::Combination;
using FTSQuery::Term;

std::vector<Term> termsOf(const char* q, bool forms = true, bool numbers = true) {
  return FTSQuery::rankedTerms(q, forms, numbers);
}

TEST(FTSQueryTest, WordsAreQuotedAndNeverSyntax) {
  struct Case {
    const char* query;
    bool forms, numbers;
    std::optional<std::string> all;
  } cases[] = {
      {"", true, true, std::nullopt},
      {"  ... !! ", true, true, std::nullopt},
      {"***", true, true, std::nullopt},
      {"a AND b", false, false, "\"a\" AND \"AND\" AND \"b\""},
      {"NEAR(x OR", false, false, "\"NEAR(x\" AND \"OR\""},
      {"title:foo ^bar", false, false, "\"title:foo\" AND \"^bar\""},
      {"say \"hi\"", false, false, "\"say\" AND \"\"\"hi\"\"\""},
      {"inv**", true, true, "\"inv\"*"},
      {"cat", true, true, "\"cat\""},
      {"table", true, true, "(\"table\" OR \"table\"*)"},
      {"tables", true, true, "(\"tables\" OR \"table\"*)"},
      {"café", true, true, "\"café\""},
      {"e-mail", true, true, "\"e-mail\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FTSQuery::expression(termsOf(c.query, c.forms, c.numbers), Combination::all), c.all)
        << c.query;
  }
}

TEST(FTSQueryTest, NumberGrouping) {
  auto t = termsOf("1 234 567", false, true);
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].matching, "(\"1234567\" OR \"1,234,567\")");
  EXPECT_EQ(t[0].typed, "\"1234567\"");

  t = termsOf("2024", false, true);
  EXPECT_EQ(t[0].matching, "(\"2024\" OR \"2,024\")");
  EXPECT_EQ(t[0].typed, "\"2024\"");

  t = termsOf("1,234,567", false, true);
  EXPECT_EQ(t[0].matching, "(\"1234567\" OR \"1,234,567\")");
  EXPECT_EQ(t[0].typed, "\"1,234,567\"");

  t = termsOf("12 apples", false, true);
  EXPECT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].matching, "\"12\"");

  t = termsOf("12 3456", false, true);
  ASSERT_EQ(t.size(), 2u) << "a four-digit group is not absorbed";
  EXPECT_EQ(t[0].matching, "\"12\"");

  t = termsOf("10:30 3.14 1/2", false, true);
  EXPECT_EQ(FTSQuery::expression(t, Combination::all), "\"10:30\" AND \"3.14\" AND \"1/2\"");

  t = termsOf("2024", false, false);
  EXPECT_EQ(t[0].matching, "\"2024\"");
}

TEST(FTSQueryTest, TermLimitAndExactPriority) {
  std::string q;
  for (int i = 0; i < 40; ++i) q += "w" + std::to_string(i) + " ";
  auto t = termsOf(q.c_str());
  ASSERT_EQ(t.size(), 32u);
  EXPECT_EQ(t.back().typed, "\"w31\"");

  EXPECT_EQ(FTSQuery::exactPriorityExpression(termsOf("inv* cat"), Combination::all), std::nullopt);
  EXPECT_EQ(FTSQuery::exactPriorityExpression(termsOf("invoice cat"), Combination::any),
            "\"invoice\" OR \"cat\"");
}

TEST(FTSQueryTest, Phrases) {
  EXPECT_EQ(FTSQuery::phrases(termsOf("invoice")[0]),
            (std::vector<std::string>{"\"invoice\"", "\"invoi\"*"}));
  EXPECT_EQ(FTSQuery::phrases(termsOf("cat")[0]), (std::vector<std::string>{"\"cat\""}));
  EXPECT_EQ(FTSQuery::phrases(termsOf("1 234", false, true)[0]),
            (std::vector<std::string>{"\"1234\"", "\"1,234\""}));
}

TEST(FTSRussianTest, StemsOfTheAlgorithm) {
  struct Case {
    const char* word;
    const char* stem;
  } cases[] = {
      {"книгами", "книг"},    {"красивая", "красив"}, {"бегающий", "бега"},
      {"читавшись", "чита"},  {"гуляла", "гуля"},     {"обязательно", "обязательн"},
      {"длиннейший", "длин"}, {"радость", "радост"},  {"вдохновенность", "вдохновен"},
      {"тст", "тст"},
  };
  for (const auto& c : cases) {
    std::string word = c.word;
    std::u32string w;
    // Decode UTF-8 through the expression API's helpers is private; build the UTF-32 here.
    for (size_t i = 0; i < word.size();) {
      unsigned char b = static_cast<unsigned char>(word[i]);
      char32_t cp;
      int len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
      cp = len == 1 ? b : len == 2 ? b & 0x1F : len == 3 ? b & 0x0F : b & 0x07;
      for (int k = 1; k < len; ++k)
        cp = (cp << 6) | (static_cast<unsigned char>(word[i + k]) & 0x3F);
      w.push_back(cp);
      i += static_cast<size_t>(len);
    }
    std::u32string s = FTSRussian::stem(w);
    std::string out;
    for (char32_t c32 : s) {
      if (c32 < 0x80) {
        out.push_back(static_cast<char>(c32));
      } else {
        out.push_back(static_cast<char>(0xC0 | (c32 >> 6)));
        out.push_back(static_cast<char>(0x80 | (c32 & 0x3F)));
      }
    }
    EXPECT_EQ(out, c.stem) << c.word;
  }
}

TEST(FTSRussianTest, Expressions) {
  EXPECT_EQ(FTSRussian::matchExpression("hello"), std::nullopt);
  EXPECT_EQ(FTSRussian::matchExpression("книга1"), std::nullopt);
  EXPECT_EQ(FTSRussian::matchExpression("Україна"), std::nullopt);
  EXPECT_EQ(FTSRussian::matchExpression("пол-литра"), std::nullopt);
  // Stem of six characters or more: the word, the stem, its five-letter prefix, then ё
  // spellings of the prefix and of the stem's tail, four at most.
  EXPECT_EQ(FTSRussian::matchExpression("Переменные"),
            "(\"Переменные\" OR \"перемен\"* OR \"перем\"* OR \"пёрем\"* OR \"перём\"* OR "
            "\"перемён\"*)");
  // A short stem gets the 22 endings, without repeating the typed word.
  auto e = FTSRussian::matchExpression("дом");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->find("\"дом\" OR \"дома\" OR \"домя\""), 1u) << *e;
  EXPECT_EQ(e->find("*"), std::string::npos);
  // Ё in the typed word is kept in its first form only.
  auto yo = FTSRussian::matchExpression("Ёлками");
  ASSERT_TRUE(yo);
  EXPECT_EQ(yo->rfind("(\"Ёлками\" OR \"елк", 0), 0u) << *yo;
}

}  // namespace
}  // namespace tavrel::store
