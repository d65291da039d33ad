#include "flow/next_step/next_step_plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavrel::flow {
namespace {

std::vector<std::string> itemTexts(const std::string& typed) {
  std::vector<std::string> out;
  if (auto plan = FlowPlanPrompt::proposal(typed)) {
    for (const auto& item : plan->items) out.push_back(item.text);
  }
  return out;
}

TEST(FlowPlanPrompt, Proposals) {
  struct Case {
    std::string typed;
    std::vector<std::string> items;
  };
  const std::vector<Case> cases = {
      {"1) abc 2) de", {}},             // 11 characters
      {"1) call mom 2) buy milk", {}},  // two items, no plan word
      {"today: 1) call mom 2) buy milk", {"call mom", "buy milk"}},
      {"1) call mom 2) buy milk 3) fix bike?", {}},  // a question
      {"1. call mom\n2: buy milk\n3) fix bike", {"call mom", "buy milk", "fix bike"}},
      {"1)call mom 2)buy milk 3)fix bike", {}},  // no blank after the marker
      {"Plan for the day\n1) one thing only\n• first bullet\n• second bullet\n• third one",
       {"first bullet", "second bullet", "third one"}},
      {"Intro for today 1) call mom 2) Bob 3) buy milk", {"call mom", "buy milk"}},
      {"Надо сделать:\n- позвонить маме\n— купить молоко", {"позвонить маме", "купить молоко"}},
  };
  for (const Case& c : cases) EXPECT_EQ(itemTexts(c.typed), c.items) << c.typed;

  std::string fifteen;
  for (int i = 1; i <= 15; ++i)
    fifteen += std::to_string(i) + ") task number " + std::to_string(i) + "\n";
  auto plan = FlowPlanPrompt::proposal(fifteen + "\n");
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->items.size(), 12u);
  EXPECT_EQ(plan->items.back().text, "task number 12");
  EXPECT_EQ(plan->raw.back(), '5');
}

TEST(FlowPlanPrompt, LongItemsAreCapped) {
  std::string words;
  while (words.size() < 300) words += "word ";
  std::vector<std::string> items = FlowPlanPrompt::split("1) " + words + "2) short item");
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0], FlowTurnNext::cap(std::string(words.substr(0, words.size() - 1)), 180));
  EXPECT_EQ(items[0].substr(items[0].size() - 3), "\u2026");
  EXPECT_EQ(items[0].substr(0, 5), "word ");
}

TEST(FlowPlanPrompt, AppHints) {
  struct Case {
    std::string item;
    std::string app;
    std::optional<std::string> url;
  };
  const std::vector<Case> cases = {
      {"push the fix to GitHub", "GitHub", "https://github.com/"},
      {"написать в телеграм и slack", "Telegram", std::nullopt},
      {"ping Slack then telegram", "Telegram", std::nullopt},
      {"read emails", "Mail", std::nullopt},
      {"update Notion about the email", "Notion", std::nullopt},
      {"check x.com thread", "X", "https://x.com/"},
      {"check box.com folder", "", std::nullopt},
      {"send tg message", "Telegram", std::nullopt},
      {"stg deploy", "", std::nullopt},
      {"walk the dog", "", std::nullopt},
  };
  for (const Case& c : cases) {
    auto [app, url] = FlowPlanPrompt::appHint(c.item);
    EXPECT_EQ(app, c.app) << c.item;
    EXPECT_EQ(url, c.url) << c.item;
  }
}

TEST(FlowTurnNext, Cap) {
  EXPECT_EQ(FlowTurnNext::cap("short", 10), "short");
  EXPECT_EQ(FlowTurnNext::cap("aaaaaaa bbbbbbb", 10), "aaaaaaa\u2026");     // space past half
  EXPECT_EQ(FlowTurnNext::cap("aa bbbbbbbbbbbb", 10), "aa bbbbbbb\u2026");  // space in first half
  EXPECT_EQ(FlowTurnNext::cap("abcdefghijklmnop", 10), "abcdefghij\u2026");
}

}  // namespace
}  // namespace tavrel::flow
