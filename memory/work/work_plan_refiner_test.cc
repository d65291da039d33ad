#include "memory/work/work_plan_refiner.h"

#include <gtest/gtest.h>

#include "memory/work/work_model_test_support.h"
#include "privacy/mask_engine.h"

namespace tavrel::memory::WorkPlanRefiner {
namespace {

using store::WorkPlanEntry;

const WorkPlan::Day kRefinerDay{"2026-03-10", 10'000, store::WorkPartOfDay::morning};

std::vector<WorkPlan::Item> refinerItems() {
  WorkPlan::Item memo;
  memo.id = 12;
  memo.title = "Write the Q3 memo";
  memo.state = store::WorkState::doing;
  memo.partOfDay = store::WorkPartOfDay::morning;
  WorkPlan::Item invoice;
  invoice.id = 7;
  invoice.title = "Pay the invoice";
  invoice.dueAt = 5'000;
  WorkPlan::Item dentist;
  dentist.id = 31;
  dentist.title = "Book the dentist";
  return {dentist, invoice, memo};
}

Output::Entry refinerID(int64_t id) { return {id, std::nullopt}; }
Output::Entry refinerAdd(std::string words) { return {std::nullopt, std::move(words)}; }

TEST(WorkPlanRefinerTest, Material) {
  WorkPlan::Plan rules;
  rules.order = {WorkPlanEntry::item(12), WorkPlanEntry::added("Call the bank")};
  EXPECT_EQ(material(refinerItems(), rules, kRefinerDay),
            "## The list, in Tavrel's order\n\n"
            "id 12 · Write the Q3 memo · already started · usually mornings\n"
            "id 7 · Pay the invoice · due today\n"
            "id 31 · Book the dentist\n\n"
            "## The plan Tavrel's rules made from the sentence\n\n"
            "id 12 · Write the Q3 memo\n"
            "new · Call the bank");
  rules.order = {WorkPlanEntry::item(99)};
  rules.deferred = {7, 31};
  std::string text = material(refinerItems(), rules, kRefinerDay);
  EXPECT_NE(text.find("\nid 99 · \nnot today: 7, 31"), std::string::npos) << text;
  EXPECT_EQ(variables(kRefinerDay).at("part"), "morning");
}

TEST(WorkPlanRefinerTest, AcceptsOnlyCheckableAnswers) {
  std::string sentence = "Finish the deck, then call the bank.";
  struct Case {
    const char* name;
    Output output;
    bool ok;
  };
  Output thirteen;
  const Case cases[] = {
      {"ids and copied words", {{refinerID(12), refinerAdd("call the bank")}, {7}}, true},
      {"empty order", {{}, {7}}, false},
      {"an id with words", {{{12, std::string("call")}}, {}}, false},
      {"an id with blank words", {{{12, std::string("  ")}}, {}}, true},
      {"neither", {{{std::nullopt, std::nullopt}}, {}}, false},
      {"paraphrased", {{refinerAdd("phone the bank")}, {}}, false},
      {"repeated id", {{refinerID(7), refinerID(7)}, {}}, false},
      {"unlisted id", {{refinerID(8)}, {}}, false},
      {"deferred and ordered", {{refinerID(7)}, {7}}, false},
      {"deferred twice", {{refinerID(7)}, {12, 12}}, false},
      {"same words twice",
       {{refinerAdd("call the bank"), refinerAdd("Call the bank!")}, {}},
       false},
      {"141 characters", {{refinerAdd(std::string(141, 'x'))}, {}}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(accept(c.output, refinerItems(), sentence).has_value(), c.ok) << c.name;
  }
  auto plan = accept({{refinerID(12), refinerAdd("call the bank")}, {7}}, refinerItems(), sentence);
  EXPECT_EQ(plan->order, (std::vector<WorkPlanEntry>{WorkPlanEntry::item(12),
                                                     WorkPlanEntry::added("Call the bank")}));
  EXPECT_TRUE(plan->fromSentence);
  std::vector<WorkPlan::Item> many;
  for (int i = 1; i <= 13; ++i) {
    WorkPlan::Item item;
    item.id = i;
    many.push_back(item);
    thirteen.order.push_back(refinerID(i));
  }
  EXPECT_FALSE(accept(thirteen, many, "x"));
  thirteen.order.pop_back();
  EXPECT_TRUE(accept(thirteen, many, "x"));
  EXPECT_EQ(normalise("  Call, the BANK!! "), "call the bank");
}

TEST(WorkPlanRefinerTest, RefinesThroughTheGateway) {
  modeltest::WorkModelRig rig;
  bool maskedEmail = privacy::MaskDefaults::maskEmail();
  privacy::MaskDefaults::setMaskEmail(true);
  llm::PromptTemplate prompt{"work_plan", "Plan {{today}} in the {{part}}."};
  WorkPlan::Plan rules;
  rules.order = {WorkPlanEntry::item(12)};
  std::string sentence =
      "memo first, then write to anna@example.com about card 4111 1111 1111 1111 and call the bank";
  rig.gateway.script(
      "POST", "/v1/llm/structured",
      {modeltest::modelReply(
           R"({"order":[{"id":12,"add":null},{"id":null,"add":"call the bank"}],"deferred":[31]})"),
       modeltest::modelReply(R"({"order":[{"id":null,"add":"write to [EMAIL]"}],"deferred":[]})"),
       modeltest::modelReply(R"({"order":[{"id":"12","add":null}],"deferred":[]})"),
       llm::testing::GatewayReply::json(400, R"({"error":"x"})")});
  auto plan = refine(rig.client, prompt, refinerItems(), sentence, kRefinerDay, rules);
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->order, (std::vector<WorkPlanEntry>{WorkPlanEntry::item(12),
                                                     WorkPlanEntry::added("Call the bank")}));
  EXPECT_EQ(plan->deferred, (std::vector<int64_t>{31}));
  llm::JSONValue body = modeltest::requestBody(rig.gateway.requests().back());
  EXPECT_EQ(modeltest::messageContent(body, 0), "Plan 2026-03-10 in the morning.");
  std::string user = modeltest::messageContent(body, 1);
  EXPECT_EQ(user.find("anna@example.com"), std::string::npos) << user;
  EXPECT_EQ(user.find("4111 1111"), std::string::npos) << user;
  EXPECT_EQ(modeltest::bodyText(body, "role"), "work_plan");
  // An added entry holding a placeholder refuses the whole answer.
  EXPECT_FALSE(refine(rig.client, prompt, refinerItems(), sentence, kRefinerDay, rules));
  EXPECT_FALSE(refine(rig.client, prompt, refinerItems(), sentence, kRefinerDay, rules));
  EXPECT_FALSE(refine(rig.client, prompt, refinerItems(), sentence, kRefinerDay, rules));
  size_t calls = rig.gateway.requests().size();
  EXPECT_FALSE(refine(rig.client, prompt, refinerItems(), " \n ", kRefinerDay, rules));
  EXPECT_FALSE(refine(rig.client, prompt, {}, "memo", kRefinerDay, {}));
  EXPECT_EQ(rig.gateway.requests().size(), calls);
  privacy::MaskDefaults::setMaskEmail(maskedEmail);
}

}  // namespace
}  // namespace tavrel::memory::WorkPlanRefiner
