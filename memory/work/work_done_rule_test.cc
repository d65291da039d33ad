#include "memory/work/work_done_rule.h"

#include <gtest/gtest.h>

namespace tavrel::memory {
namespace {

namespace D = WorkDoneRule;
using store::WorkEvidenceClass;
using store::WorkState;

constexpr int64_t kTen = 36'000'000;  // 10:00 of day one
constexpr int64_t kMinute = 60'000;

D::Facts facts(std::optional<std::string> kind, std::optional<int64_t> at,
               std::optional<std::string> text = std::nullopt, std::string title = "Pay rent") {
  D::Facts f;
  f.task.title = std::move(title);
  f.task.createdAt = 1'000;
  f.task.touchedAt = 2'000;
  f.evidence.evidenceClass = std::move(kind);
  f.evidence.evidenceAt = at;
  f.evidenceText = std::move(text);
  f.from = D::Author::other;
  f.tier = D::Tier::quiet(0.9);
  return f;
}

llm::DecisionResponse answer(double finished, double notNeeded, double open, double unrelated,
                             llm::ServedBy servedBy = llm::ServedBy::decision) {
  llm::DecisionResponse r;
  r.servedBy = servedBy;
  r.answers.emplace("outcome", llm::DecisionAnswer::makeChoice("finished",
                                                               {{"finished", finished},
                                                                {"not_needed", notNeeded},
                                                                {"open", open},
                                                                {"unrelated", unrelated}},
                                                               0.8));
  return r;
}

TEST(WorkDoneRuleTest, FirstSteps) {
  struct Case {
    const char* name;
    D::Facts facts;
    std::optional<int64_t> lastWord;
    D::Step::Kind kind;
    std::string_view reason;
  };
  const Case cases[] = {
      {"no class", facts(std::nullopt, kTen), {}, D::Step::Kind::none, D::Reason::unknownKind},
      {"unknown class", facts("telepathy", kTen), {}, D::Step::Kind::none, D::Reason::unknownKind},
      {"person said",
       facts("person_said", kTen),
       {},
       D::Step::Kind::none,
       D::Reason::thePersonsOwnClose},
      {"tool close without time", facts("tool_closed", {}), {}, D::Step::Kind::ask, ""},
      {"tool close at the last word", facts("tool_closed", kTen), kTen, D::Step::Kind::none,
       D::Reason::olderThanTheirLastWord},
      {"tool close after the last word", facts("tool_closed", kTen), kTen - kMinute,
       D::Step::Kind::close, ""},
      {"message without time",
       facts("later_message", {}, "done"),
       {},
       D::Step::Kind::none,
       D::Reason::timeUnknown},
      {"message at the touch",
       facts("later_message", 2'000, "done"),
       {},
       D::Step::Kind::none,
       D::Reason::olderThanTheAnchor},
      {"message before the last word", facts("later_message", kTen, "done"), kTen + 1,
       D::Step::Kind::none, D::Reason::olderThanTheAnchor},
      {"put off",
       facts("later_message", kTen, "I\u2019ll get back to you tomorrow"),
       {},
       D::Step::Kind::none,
       D::Reason::putOff},
      {"put-off words on screen go to the model",
       facts("screen_artifact", kTen, "I\u2019ll get back to you tomorrow"),
       {},
       D::Step::Kind::decide,
       ""},
      {"blank reply to a reply task",
       facts("reply_sent", kTen, " \n", "Reply to the landlord"),
       {},
       D::Step::Kind::ask,
       ""},
      {"blank reply to another task",
       facts("reply_sent", kTen, " \n", "Pay rent"),
       {},
       D::Step::Kind::none,
       D::Reason::noText},
  };
  for (Case c : cases) {
    c.facts.lastPersonWord = c.lastWord;
    D::Step step = D::first(c.facts);
    EXPECT_EQ(step.kind, c.kind) << c.name;
    EXPECT_EQ(step.reason, c.reason) << c.name;
    if (c.kind == D::Step::Kind::close) {
      EXPECT_EQ(step.state, WorkState::done) << c.name;
    }
  }
}

TEST(WorkDoneRuleTest, RequestIsMaskedAndCut) {
  D::Facts f = facts("later_message", kTen, "mail me at anna@example.org " + std::string(3000, 'x'),
                     std::string(250, 't'));
  f.asked = "  ";
  llm::DecisionRequest r = D::request(f, privacy::Masker({}, true, true));
  EXPECT_EQ(r.role, llm::ModelRole::workDone);
  EXPECT_FALSE(r.modelPin);
  const auto* state = r.state.objectValue();
  ASSERT_TRUE(state);
  EXPECT_EQ(state->size(), 2u);  // a blank request is left out
  EXPECT_EQ(r.state["task"]->stringValue()->size(), 200u);
  const auto* text = (*r.state["evidence"])["text"]->stringValue();
  EXPECT_EQ(text->size(), 1500u);
  EXPECT_EQ(text->find("anna@example.org"), std::string::npos);
  EXPECT_EQ(*(*r.state["evidence"])["kind"]->stringValue(), "later_message");
  EXPECT_EQ(*(*r.state["evidence"])["from"]->stringValue(), "other");
  ASSERT_EQ(r.questions.size(), 1u);
  EXPECT_EQ(r.questions[0].first, "outcome");
  EXPECT_EQ(r.questions[0].second.vocabulary(),
            (std::vector<std::string>{"finished", "not_needed", "open", "unrelated"}));
}

TEST(WorkDoneRuleTest, Verdicts) {
  struct Case {
    const char* name;
    D::Facts facts;
    std::optional<llm::DecisionResponse> answer;
    D::Verdict want;
  };
  D::Facts message = facts("later_message", kTen, "paid");
  D::Facts writable = facts("reply_sent", kTen, "paid");
  writable.hasWritableToolOrigin = true;
  D::Facts asking = message;
  asking.tier = D::Tier::askAlways();
  llm::DecisionResponse missing;
  llm::DecisionResponse broken = answer(0.9, 0.9, 0, 0);  // does not sum to one
  const Case cases[] = {
      {"quiet close as done", message, answer(0.5, 0.45, 0.05, 0),
       D::Verdict::closeQuietly(WorkState::done, 0.95)},
      {"a tie goes to done", message, answer(0.45, 0.45, 0.1, 0),
       D::Verdict::closeQuietly(WorkState::done, 0.9)},
      {"dropped", message, answer(0.3, 0.65, 0.05, 0),
       D::Verdict::closeQuietly(WorkState::dropped, 0.95)},
      {"ask", message, answer(0.3, 0.3, 0.4, 0), D::Verdict::ask(0.6)},
      {"none", message, answer(0.2, 0.2, 0.6, 0), D::Verdict::none(0.4)},
      {"adapter", message, answer(0.5, 0.45, 0.05, 0, llm::ServedBy::adapter),
       D::Verdict::ask(0.95)},
      {"writable tool origin", writable, answer(0.99, 0, 0.01, 0), D::Verdict::ask(0.99)},
      {"ask tier", asking, answer(1, 0, 0, 0), D::Verdict::ask(1.0)},
      {"no answer", message, std::nullopt, D::Verdict::ask(std::nullopt)},
      {"no outcome", message, missing, D::Verdict::ask(std::nullopt)},
      {"broken answer", message, broken, D::Verdict::ask(std::nullopt)},
      {"person said", facts("person_said", kTen), answer(1, 0, 0, 0),
       D::Verdict::none(std::nullopt)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(D::after(c.facts, c.answer ? &*c.answer : nullptr), c.want) << c.name;
  }
}

TEST(WorkDoneRuleTest, TiesGoToDoneAndSumsAreCapped) {
  D::Facts f = facts("later_message", kTen, "paid");
  f.tier = D::Tier::quiet(0.85);
  EXPECT_EQ(D::after(f, &static_cast<const llm::DecisionResponse&>(answer(0.45, 0.45, 0.1, 0))),
            D::Verdict::closeQuietly(WorkState::done, 0.9));
  // Probabilities within the tolerance of one may add past it: the sum is capped at 1.
  EXPECT_EQ(D::after(f, &static_cast<const llm::DecisionResponse&>(answer(0.504, 0.504, 0, 0))),
            D::Verdict::closeQuietly(WorkState::done, 1.0));
}

TEST(WorkDoneRuleTest, TiersDemotionAndPromotion) {
  std::vector<bool> fourUndone(4, true);
  std::vector<bool> oneInTen(10, false), twoInTen(10, false);
  oneInTen[3] = true;
  twoInTen[3] = twoInTen[7] = true;
  EXPECT_FALSE(D::demoted(fourUndone));
  EXPECT_FALSE(D::demoted(oneInTen));
  EXPECT_TRUE(D::demoted(twoInTen));
  std::vector<bool> lateUndos(20, false);
  lateUndos.insert(lateUndos.end(), 10, true);  // past the first 20
  EXPECT_FALSE(D::demoted(lateUndos));

  std::vector<D::Answer> earned(25, D::Answer{0.92, true});
  EXPECT_EQ(D::promoted(earned), 0.9);
  EXPECT_EQ(D::promoted({}), std::nullopt);

  EXPECT_EQ(D::tier(WorkEvidenceClass::toolClosed, twoInTen, {}), D::Tier::quiet(0));
  EXPECT_EQ(D::tier(WorkEvidenceClass::personSaid, {}, {}), D::Tier::quiet(0));
  EXPECT_EQ(D::tier(WorkEvidenceClass::replySent, oneInTen, {}), D::Tier::quiet(0.9));
  EXPECT_EQ(D::tier(WorkEvidenceClass::laterMessage, twoInTen, {}), D::Tier::askAlways());
  EXPECT_EQ(D::tier(WorkEvidenceClass::screenArtifact, {}, {}), D::Tier::askAlways());
  EXPECT_EQ(D::tier(WorkEvidenceClass::screenArtifact, {}, earned), D::Tier::quiet(0.9));
  EXPECT_EQ(D::tier(WorkEvidenceClass::laterMessageElsewhere, twoInTen, earned),
            D::Tier::askAlways());
  EXPECT_EQ(D::Tier::askAlways().quietRung(), std::nullopt);
  EXPECT_EQ(D::Tier::quiet(0.9).quietRung(), 0.9);
}

TEST(WorkDoneRuleTest, ReplyAndPutOffWords) {
  EXPECT_TRUE(D::isReply("Reply to the landlord"));
  EXPECT_TRUE(D::isReply("Ответить Анне"));
  EXPECT_FALSE(D::isReply("Pay the replyer"));
  EXPECT_TRUE(D::defers("Let me check and come back to it"));
  EXPECT_TRUE(D::defers("Посмотрю завтра"));
  EXPECT_FALSE(D::defers("Paid in full"));
  EXPECT_TRUE(D::isMessage(WorkEvidenceClass::laterMessageElsewhere));
  EXPECT_FALSE(D::isMessage(WorkEvidenceClass::screenArtifact));
}

}  // namespace
}  // namespace tavrel::memory
