#include "memory/work/work_day_lead.h"

#include <gtest/gtest.h>

#include "memory/work/work_model_test_support.h"
#include "privacy/mask_engine.h"

namespace tavrel::memory {
namespace {

using WorkDayLead::Outcome;

WorkDayLead::Input leadInput() {
  WorkDayLead::Input in;
  in.day = "Tuesday";
  in.open = 9;
  in.late = 1;
  in.waitingOnYou = 2;
  in.tasks = {{"Call the bank"},
              {"Send the invoice", "the client needs it for the audit", "Friday", false, true}};
  in.meetings = {{"10:30", "Design review", 3}};
  return in;
}

TEST(WorkDayLeadTest, Material) {
  WorkDayLead::Input in = leadInput();
  in.me = "a designer";
  EXPECT_EQ(WorkDayLead::material(in),
            "You are: a designer\nDay: Tuesday\nOpen tasks: 9\nLate: 1\nWaiting on you: 2\n"
            "Tasks, first first:\n[1] Call the bank\n"
            "[2] Send the invoice (Friday) (somebody asked for it) — the client needs it for the "
            "audit\nMeetings:\n- 10:30 Design review (3 others)");
  WorkDayLead::Input many;
  for (int i = 1; i <= 7; ++i)
    many.tasks.push_back({"T" + std::to_string(i), "", "today", false, i == 1});
  for (int i = 1; i <= 5; ++i) many.meetings.push_back({"9:00", "M" + std::to_string(i), i - 1});
  std::string text = WorkDayLead::material(many);
  EXPECT_NE(text.find("[1] T1 (today) (somebody asked for it)\n"), std::string::npos);
  EXPECT_NE(text.find("[6] T6"), std::string::npos);
  EXPECT_EQ(text.find("[7]"), std::string::npos);
  EXPECT_NE(text.find("- 9:00 M1 (0 others)"), std::string::npos);
  EXPECT_NE(text.find("- 9:00 M2 (1 other)"), std::string::npos);
  EXPECT_EQ(text.find("M5"), std::string::npos);
  EXPECT_NE(WorkDayLead::material({}).find("Meetings: none"), std::string::npos);
  // The revision names the material: the late flag is not in it, the title is.
  WorkDayLead::Input late = leadInput();
  late.tasks[0].late = true;
  EXPECT_EQ(WorkDayLead::rev(late), WorkDayLead::rev(leadInput()));
  EXPECT_EQ(WorkDayLead::rev(leadInput()).size(), 16u);
  late.tasks[0].title = "Call the other bank";
  EXPECT_NE(WorkDayLead::rev(late), WorkDayLead::rev(leadInput()));
}

TEST(WorkDayLeadTest, RecapText) {
  EXPECT_EQ(
      WorkDayRecap::plain("## Morning\n- wrote the brief [sessions: 3, 4]\n\n**Afternoon**: call"),
      "Morning wrote the brief Afternoon: call");
  EXPECT_EQ(WorkDayRecap::plain("•>- item [Moments: 1]"), "item");
  EXPECT_EQ(WorkDayRecap::plain("• > item"), "> item");
  EXPECT_EQ(WorkDayRecap::firstSentences("One. Two! Three? Four.", 2), "One. Two!");
  EXPECT_EQ(WorkDayRecap::firstSentences("Version 1.2 is out. Yes.", 1), "Version 1.2 is out.");
  EXPECT_EQ(WorkDayRecap::firstSentences(" Short ", 0), "Short");
  EXPECT_EQ(WorkDayRecap::firstSentences("Only one.", 3), "Only one.");
}

std::string leadJSON(const std::string& text) {
  return llm::JSONValue::object({{"text", text}}).jsonText();
}

TEST(WorkDayLeadTest, WritesThroughTheGateway) {
  modeltest::WorkModelRig rig;
  llm::PromptTemplate prompt{"brief_lead", "Write the lead."};
  auto yes = [](const std::string&, const std::string&) { return true; };
  auto no = [](const std::string&, const std::string&) { return false; };
  WorkDayLead::Input in = leadInput();
  in.tasks[0].title = "Mail anna@example.com";
  bool maskedEmail = privacy::MaskDefaults::maskEmail();
  privacy::MaskDefaults::setMaskEmail(true);
  std::string at280 = std::string(279, 'a') + ".";
  rig.gateway.script(
      "POST", "/v1/llm/structured",
      {modeltest::modelReply(leadJSON("  Call the bank first.  ")),
       modeltest::modelReply(leadJSON(at280)), modeltest::modelReply(leadJSON(at280 + "a")),
       modeltest::modelReply(leadJSON("One. Two. Three.")),
       modeltest::modelReply(leadJSON("Call [PHONE] before noon.")),
       modeltest::modelReply(leadJSON("Call [Ph] before noon.")),
       modeltest::modelReply(leadJSON("")), modeltest::modelReply("not json"),
       llm::testing::GatewayReply::json(400, R"({"error":"x"})")});
  EXPECT_EQ(WorkDayLead::write(in, rig.client, prompt, yes),
            Outcome::written("Call the bank first."));
  llm::JSONValue body = modeltest::requestBody(rig.gateway.requests().back());
  EXPECT_EQ(modeltest::messageContent(body, 1).find("anna@example.com"), std::string::npos);
  EXPECT_EQ(modeltest::bodyText(body, "role"), "work_context");
  EXPECT_EQ(WorkDayLead::write(in, rig.client, prompt, yes), Outcome::written(at280));
  EXPECT_EQ(WorkDayLead::write(in, rig.client, prompt, yes), Outcome::refused("too_long"));
  EXPECT_EQ(WorkDayLead::write(in, rig.client, prompt, yes),
            Outcome::refused("too_many_sentences"));
  EXPECT_EQ(WorkDayLead::write(in, rig.client, prompt, yes), Outcome::refused("unsupported"));
  EXPECT_EQ(WorkDayLead::write(in, rig.client, prompt, no), Outcome::refused("unsupported"));
  EXPECT_EQ(WorkDayLead::write(in, rig.client, prompt, yes), Outcome::refused("empty"));
  EXPECT_EQ(WorkDayLead::write(in, rig.client, prompt, yes), Outcome::failed("parse"));
  EXPECT_EQ(WorkDayLead::write(in, rig.client, prompt, yes), Outcome::failed("transport"));
  size_t calls = rig.gateway.requests().size();
  EXPECT_EQ(WorkDayLead::write({}, rig.client, prompt, yes), Outcome::refused("nothing"));
  WorkDayLead::Input meetingOnly;
  meetingOnly.meetings = {{"9:00", "Standup", 4}};
  EXPECT_EQ(rig.gateway.requests().size(), calls);
  EXPECT_EQ(WorkDayLead::write(meetingOnly, rig.client, prompt, yes).kind, Outcome::Kind::failed);
  EXPECT_GT(rig.gateway.requests().size(), calls);
  privacy::MaskDefaults::setMaskEmail(maskedEmail);
}

TEST(WorkDayLeadTest, RecapThroughTheGateway) {
  modeltest::WorkModelRig rig;
  llm::PromptTemplate prompt{"brief_day", "Write the day."};
  auto yes = [](const std::string&, const std::string&) { return true; };
  rig.gateway.script("POST", "/v1/llm/structured",
                     {modeltest::modelReply(leadJSON("A calm day. Two calls.")),
                      modeltest::modelReply(leadJSON("Wrote it [sessions: 3].")),
                      modeltest::modelReply(leadJSON(std::string(381, 'a')))});
  EXPECT_EQ(WorkDayRecap::write("- wrote the brief", rig.client, prompt, yes),
            Outcome::written("A calm day. Two calls."));
  EXPECT_EQ(WorkDayRecap::write("- wrote the brief", rig.client, prompt, yes),
            Outcome::refused("unsupported"));
  EXPECT_EQ(WorkDayRecap::write("- wrote the brief", rig.client, prompt, yes),
            Outcome::refused("too_long"));
  EXPECT_EQ(WorkDayRecap::write("## \n [sessions: 1]", rig.client, prompt, yes),
            Outcome::refused("nothing"));
}

}  // namespace
}  // namespace tavrel::memory
