#include "memory/work/work_day_line.h"

#include <gtest/gtest.h>

#include "memory/work/work_model_test_support.h"

namespace tavrel::memory::WorkDayLine {
namespace {

Material lineMaterial(Moment moment, WorkLanguage language = WorkLanguage::en) {
  Material m;
  m.moment = moment;
  m.language = language;
  m.weekday = "Tuesday";
  m.openCount = 5;
  m.closedCount = 2;
  m.leftCount = 1;
  m.titles = {"Quarterly report", "Call the bank"};
  return m;
}

TEST(WorkDayLineTest, AcceptsOnlyCheckedLines) {
  Material morning = lineMaterial(Moment::morning);
  Material evening = lineMaterial(Moment::evening);
  Material eveningDone = evening;
  eveningDone.leftCount = 0;
  struct Case {
    const char* text;
    const Material& m;
    bool ok;
  };
  const std::string long221 = std::string(220, 'a') + "?";
  const Case cases[] = {
      {"  5 tasks. Start with «Quarterly report»?  ", morning, true},
      {"5 tasks. Start with «Quarterly report».", morning, false},
      {"All closed, 2 done.", eveningDone, true},
      {"«Report» first?", morning, false},
      {"3 things today?", morning, false},
      {"«Call the bank» then 5 more?", morning, true},
      {"See [1] for more?", morning, false},
      {"Пять задач. С чего начнём?", morning, false},
      {"«Quarterly report»?", morning, false},
      {"«A“B»”?", morning, false},
      {"stray » here?", morning, false},
      {"Left: «Call the bank». What now?", evening, true},
      {"", morning, false},
  };
  for (const Case& c : cases) EXPECT_EQ(accept(c.text, c.m).has_value(), c.ok) << c.text;
  EXPECT_FALSE(accept(long221, morning));
  EXPECT_TRUE(accept("  " + std::string(219, 'a') + "?  ", morning));
  EXPECT_TRUE(isWellQuoted("«A» “B”"));
  EXPECT_EQ(numbers("at 18:30 «12»"), (std::set<std::string>{"18", "30"}));
  EXPECT_EQ(accept("  Done?  ", morning), "Done?");
}

TEST(WorkDayLineTest, FixedLines) {
  Material m = lineMaterial(Moment::morning);
  m.titles = {"Call the bank", "Send the invoice"};
  m.sources = {{"Slack", 3}};
  EXPECT_EQ(fixed(m),
            "5 tasks — 3 from Slack. For today: «Call the bank» and «Send the invoice». What's the "
            "focus?");
  Material ru = lineMaterial(Moment::evening, WorkLanguage::ru);
  ru.closedCount = 4;
  ru.leftCount = 0;
  EXPECT_EQ(fixed(ru), "Итог дня: закрыто 4, на сегодня всё.");
  Material three = lineMaterial(Moment::morning);
  three.titles = {"A", "B", "C"};
  three.moreCount = 2;
  three.sources = {{"Mail", 0}, {" ", 2}};
  EXPECT_EQ(fixed(three), "5 tasks. For today: «A», «B», «C» and 2 more. What's the focus?");
  three.language = WorkLanguage::ru;
  EXPECT_EQ(fixed(three), "5 задач. На сегодня: «A», «B», «C» и ещё 2. На чём фокус?");
  Material evening = lineMaterial(Moment::evening);
  EXPECT_EQ(fixed(evening),
            "Day's end: 2 done, 1 left — «Quarterly report» and «Call the bank». What do we do "
            "with them?");
  Material bare = lineMaterial(Moment::morning);
  bare.titles.clear();
  EXPECT_EQ(fixed(bare), "5 tasks. What's the focus?");
  // The material lists every source, also those the fixed line leaves out.
  std::string text = materialText(three);
  EXPECT_NE(text.find("0 · Mail"), std::string::npos);
  EXPECT_NE(text.find("beyond those: 2"), std::string::npos);
}

TEST(WorkDayLineTest, WritesThroughTheGateway) {
  modeltest::WorkModelRig rig;
  privacy::Masker masker({}, true, true);
  llm::PromptTemplate prompt{"day_line", "Moment {{moment}} in {{language}} on {{weekday}}."};
  Material m = lineMaterial(Moment::morning);
  m.titles = {"Write to anna@example.com"};
  std::string maskedTitle = masker.mask(m.titles[0]).text;
  ASSERT_EQ(maskedTitle.find("anna@"), std::string::npos);
  rig.gateway.script("POST", "/v1/llm/chat",
                     {modeltest::modelReply("5 tasks. Start with «" + maskedTitle + "»?"),
                      modeltest::modelReply("Five tasks today."),
                      llm::testing::GatewayReply::json(400, R"({"error":"bad"})")});
  // The accepted line quotes the masked title: the model never saw the address.
  auto written = write(rig.client, prompt, m, masker);
  ASSERT_TRUE(written);
  llm::JSONValue body = modeltest::requestBody(rig.gateway.requests().back());
  EXPECT_EQ(modeltest::messageContent(body, 0), "Moment morning in en on Tuesday.");
  std::string user = modeltest::messageContent(body, 1);
  EXPECT_EQ(user.find("anna@example.com"), std::string::npos);
  EXPECT_NE(user.find("End with the question."), std::string::npos);
  EXPECT_EQ(modeltest::bodyText(body, "role"), "work_plan");
  EXPECT_EQ(write(rig.client, prompt, m, masker), std::nullopt);  // refused: no question
  EXPECT_EQ(write(rig.client, prompt, m, masker), std::nullopt);  // the call failed
}

}  // namespace
}  // namespace tavrel::memory::WorkDayLine
