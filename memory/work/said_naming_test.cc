#include "memory/work/said_naming.h"

#include <gtest/gtest.h>

namespace tavrel::memory::WorkSay {
namespace {

using NamingWords = std::vector<std::string>;

Task namingTask(int64_t id, std::string title) { return Task{id, std::move(title)}; }

TEST(SaidNamingTest, WordPrimitives) {
  EXPECT_EQ(distinctive("the report for the report"), NamingWords{"report"});
  EXPECT_EQ(replacing("на завтра", "Купить хлеб НА ЗАВТРА", " "), "Купить хлеб  ");
  EXPECT_EQ(replacing("завтра", "Купить назавтра", " "), "Купить назавтра");
  EXPECT_EQ(replacing("", "abc", " "), "abc");
  EXPECT_EQ(replacing("add", "Add milk, add bread", "+"), "+ milk, + bread");
  EXPECT_EQ(naming("add milk and bread for tomorrow please", {"add", "for tomorrow"}),
            "milk and bread");
  EXPECT_EQ(title("the quarterly report"), "Quarterly report");
  EXPECT_EQ(title(""), "");
  EXPECT_EQ(title(std::string(200, 'x')).size(), 140u);
}

TEST(SaidNamingTest, Likeness) {
  struct Case {
    const char* a;
    const char* b;
    bool want;
  };
  const Case cases[] = {{"report", "reports", true},    {"отчет", "отчета", true},
                        {"call", "calls", true},        {"plan", "planet", true},
                        {"report", "reporting", false}, {"cat", "cats", false},
                        {"invoices", "invoice", true},  {"same", "same", true}};
  for (const Case& c : cases) EXPECT_EQ(alike(c.a, c.b), c.want) << c.a << " " << c.b;
}

TEST(SaidNamingTest, SettlesAndOffers) {
  std::vector<Task> twoReports = {namingTask(1, "Quarterly report"),
                                  namingTask(2, "Report to Anna")};
  EXPECT_EQ(settled({"report"}, twoReports), std::nullopt);
  EXPECT_EQ(candidates({"report"}, twoReports), (std::vector<int64_t>{1, 2}));

  std::vector<Task> budget = {namingTask(1, "Budget review"), namingTask(2, "Budget plan")};
  EXPECT_EQ(settled({"budget", "review", "march"}, budget), 1);
  EXPECT_EQ(settled({"budget", "march", "april"}, budget), std::nullopt);
  std::vector<Task> twoBudget = {namingTask(1, "Budget review"),
                                 namingTask(2, "Budget review draft")};
  EXPECT_EQ(settled({"budget", "review", "march"}, twoBudget), std::nullopt);
  EXPECT_EQ(settled({}, budget), std::nullopt);

  EXPECT_EQ(overlap({"invoices"}, namingTask(1, "Send invoice")), 1);
  EXPECT_EQ(overlap({"reporting"}, namingTask(1, "Write report")), 0);

  std::vector<Task> many;
  for (int i = 0; i < 20; ++i) many.push_back(namingTask(i, "Shared word " + std::to_string(i)));
  EXPECT_EQ(candidates({"shared"}, many).size(), 8u);
  // More shared words first, ties in list order.
  std::vector<Task> ranked = {namingTask(1, "Alpha"), namingTask(2, "Alpha beta"),
                              namingTask(3, "Beta")};
  EXPECT_EQ(candidates({"alpha", "beta"}, ranked), (std::vector<int64_t>{2, 1, 3}));

  EXPECT_EQ(sameTask({"quarterly", "reports"}, {namingTask(4, "Quarterly report")}), 4);
  EXPECT_EQ(sameTask({"quarterly"}, {namingTask(4, "Quarterly report")}), std::nullopt);
}

TEST(SaidNamingTest, DoingWordsAndOrdinals) {
  EXPECT_TRUE(startsWithDoingWord("позвонить маме"));
  EXPECT_TRUE(startsWithDoingWord("call mom"));
  EXPECT_TRUE(startsWithDoingWord("email the landlord"));
  EXPECT_FALSE(startsWithDoingWord("budget review"));
  EXPECT_FALSE(startsWithDoingWord("..."));
  EXPECT_EQ(ordinal("третью"), 2);
  EXPECT_EQ(ordinal("9"), std::nullopt);
  EXPECT_EQ(ordinal("first"), 0);
  EXPECT_EQ(ordinal("firstly"), std::nullopt);
  EXPECT_EQ(ordinal("the second one"), 1);
}

TEST(SaidNamingTest, ChoosesAmongOffered) {
  std::vector<Task> three = {namingTask(10, "Call the bank"), namingTask(20, "Send invoice"),
                             namingTask(30, "Quarterly report")};
  EXPECT_EQ(choose("the second one", three), 20);
  EXPECT_EQ(choose("2", {three[0]}), std::nullopt);
  EXPECT_EQ(choose("да", {three[0]}), 10);
  EXPECT_EQ(choose("yes", three), std::nullopt);
  EXPECT_EQ(choose("no", three), std::nullopt);
  EXPECT_EQ(choose("invoice", three), 20);
  EXPECT_EQ(choose("", three), std::nullopt);
  EXPECT_EQ(choose("something else", three), std::nullopt);
}

}  // namespace
}  // namespace tavrel::memory::WorkSay
