#include "tools/text_budget.h"

#include <gtest/gtest.h>

#include "platform/text.h"

namespace tavrel::tools {
namespace {

// A 1000-character text of distinct-looking characters with "needle" at `offset`.
std::string textWithMatchAt(size_t offset) {
  std::string text;
  for (size_t i = 0; i < 1000; ++i) text += static_cast<char>('a' + i % 7);  // a..g, no "n"
  text.replace(offset, 6, "NEEDLE");
  return text;
}

std::string characters(const std::string& text, size_t from, size_t to) {
  return text.substr(from, to - from);  // ASCII: characters are bytes
}

const std::string kEllipsis = "\u2026";

TEST(TextBudget, PreviewCapAndSharedBudget) {
  TextBudget budget{5000, 1000};
  std::string text(3000, 'x');
  ToolJSON row = object({{"id", 1}});
  budget.apply(text, row, {});
  EXPECT_EQ(row.find("text")->asString(), std::string(1000, 'x'));
  EXPECT_EQ(*row.find("truncated"), ToolJSON(true));
  EXPECT_EQ(*row.find("text_chars"), ToolJSON(3000));
  EXPECT_EQ(budget.remaining, 4000);

  // A text that fits goes out whole; graphemes count one each.
  ToolJSON whole = object();
  budget.apply("cafe\u0301 \U0001F44D\U0001F3FD", whole, {});
  EXPECT_EQ(whole.find("text")->asString(), "cafe\u0301 \U0001F44D\U0001F3FD");
  EXPECT_EQ(*whole.find("truncated"), ToolJSON(false));
  EXPECT_EQ(*whole.find("text_chars"), ToolJSON(6));
  EXPECT_EQ(budget.remaining, 3994);

  // Once spent, every later text goes out empty and marked cut.
  TextBudget spent{0, 1000};
  ToolJSON empty = object({{"text", "old"}});
  spent.apply("abc", empty, {});
  EXPECT_EQ(encoded(empty), R"({"text":"","text_chars":3,"truncated":true})");
  EXPECT_EQ(spent.remaining, 0);

  ToolContext preview = ToolContext::make(ToolCaller::mcp, 0, false, -5, std::nullopt, false, true);
  EXPECT_EQ(TextBudget::from(preview).remaining, 0);
  EXPECT_EQ(TextBudget::from(preview).perItem, 1000);
  ToolContext full = ToolContext::make(ToolCaller::cli, 0, true, 60000, std::nullopt, false, true);
  EXPECT_EQ(TextBudget::from(full).remaining, 60000);
  EXPECT_EQ(TextBudget::from(full).perItem, std::nullopt);
}

TEST(TextBudget, FullTextWindowsAroundTheMatch) {
  struct Case {
    size_t offset;
    std::string expected;
  };
  const std::string at500 = textWithMatchAt(500), at10 = textWithMatchAt(10),
                    at990 = textWithMatchAt(990);
  const Case cases[] = {
      {500, kEllipsis + characters(at500, 476, 574) + kEllipsis},
      {10, characters(at10, 0, 99) + kEllipsis},
      {990, kEllipsis + characters(at990, 901, 1000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    TextBudget budget{100, std::nullopt};
    ToolJSON row = object();
    budget.apply(textWithMatchAt(c.offset), row, {"zzz", "needle"});
    EXPECT_EQ(row.find("text")->asString(), c.expected);
    EXPECT_EQ(platform::graphemeCount(c.expected), 100u);
    EXPECT_EQ(*row.find("truncated"), ToolJSON(true));
    EXPECT_EQ(*row.find("text_chars"), ToolJSON(1000));
    EXPECT_EQ(budget.remaining, 0);
  }
  // No term found, or no terms: the plain prefix without a marker.
  for (std::vector<std::string> terms :
       {std::vector<std::string>{"zzz"}, std::vector<std::string>{}}) {
    TextBudget budget{100, std::nullopt};
    ToolJSON row = object();
    budget.apply(at500, row, terms);
    EXPECT_EQ(row.find("text")->asString(), characters(at500, 0, 100));
  }
  // Limits of 1 and 2 around a match in the middle give no window, so the prefix goes out.
  EXPECT_EQ(textWindow(at500, 1, {"needle"}), std::nullopt);
  EXPECT_EQ(textWindow(at500, 2, {"needle"}), std::nullopt);
  TextBudget two{2, std::nullopt};
  ToolJSON row = object();
  two.apply(at500, row, {"needle"});
  EXPECT_EQ(row.find("text")->asString(), "ab");
  EXPECT_EQ(textWindow(at500, 3, {"needle"}), kEllipsis + "N" + kEllipsis);
  EXPECT_EQ(textWindow("short", 10, {"short"}), std::nullopt);
}

TEST(TextBudget, MatchingIgnoresCaseAndDiacritics) {
  std::string text = std::string(50, '.') + "Caf\u00e9 au lait" + std::string(50, '.');
  std::optional<std::string> w = textWindow(text, 20, {"cafe"});
  ASSERT_TRUE(w);
  // The window starts a quarter of its length (18 / 4 = 4 characters) before the match.
  EXPECT_EQ(*w, kEllipsis + "....Caf\u00e9 au lait.." + kEllipsis);
  // Offsets count characters, not bytes: a wide character before the match counts one.
  std::string wide = std::string(20, '.') + "\U0001F44D\U0001F3FD" + std::string(20, '.') + "x" +
                     std::string(20, '.');
  EXPECT_EQ(textWindow(wide, 10, {"X"}), kEllipsis + "..x....." + kEllipsis);
}

TEST(Excerpt, CutsAtAWordPastHalfWay) {
  EXPECT_EQ(excerpt("alpha beta gamma", 12), "alpha beta" + kEllipsis);
  EXPECT_EQ(excerpt("abcdefgh", 4), "abcd" + kEllipsis);
  EXPECT_EQ(excerpt("ab cdefgh", 6), "ab cde" + kEllipsis);  // the blank is not past half-way
  EXPECT_EQ(excerpt("short", 5), "short");
  EXPECT_EQ(excerpt("one\u3000two three", 9), "one\u3000two" + kEllipsis);

  TextBudget budget{100, 1000};
  ToolJSON row = object();
  budget.applyExcerpt("abcdefgh", 4, row);
  EXPECT_EQ(encoded(row), R"({"excerpt":"abcd","text_chars":8,"truncated":true})");
  EXPECT_EQ(budget.remaining, 96);
  budget.applyExcerpt("alpha beta gamma", 12, row);
  EXPECT_EQ(row.find("excerpt")->asString(), "alpha beta" + kEllipsis);
  EXPECT_EQ(budget.remaining, 85);
  budget.applyExcerpt("fits", 12, row);
  EXPECT_EQ(encoded(row), R"({"excerpt":"fits","text_chars":4,"truncated":false})");

  // The cap per text lowers the limit; nothing left hands out "".
  TextBudget capped{100, 3};
  capped.applyExcerpt("abcdefgh", 6, row);
  EXPECT_EQ(row.find("excerpt")->asString(), "abc");
  TextBudget none{0, std::nullopt};
  none.applyExcerpt("abc", 10, row);
  EXPECT_EQ(encoded(row), R"({"excerpt":"","text_chars":3,"truncated":true})");
  EXPECT_EQ(none.remaining, 0);
}

}  // namespace
}  // namespace tavrel::tools
