#include "flow/drift/review_values.h"

#include <gtest/gtest.h>

#include "platform/json.h"

namespace tavrel::flow {
namespace {

FlowReviewNumbers sample() {
  FlowReviewNumbers n;
  int64_t v = 1;
  for (int64_t* field : {&n.lanesPlanned,
                         &n.lanesDone,
                         &n.lanesDropped,
                         &n.lanesStillRunning,
                         &n.laneMs,
                         &n.driftMs,
                         &n.otherMs,
                         &n.byHandMs,
                         &n.projectMs,
                         &n.timeToNextStepPairs,
                         &n.lanesWithoutFocus,
                         &n.decisionLatencyPairs,
                         &n.attentionLatencyPairs,
                         &n.openDecisions,
                         &n.queueParked,
                         &n.queueOpened,
                         &n.queueDropped,
                         &n.queueExpired,
                         &n.queueDelegated,
                         &n.alertsShown,
                         &n.choicesDoNow,
                         &n.choicesQueue,
                         &n.choicesNotDistraction,
                         &n.choicesIgnored}) {
    *field = v++;
  }
  n.alertsPaused = true;
  return n;
}

size_t keyCount(const std::string& text) { return json::parse(text).asObject().size(); }

TEST(FlowReviewNumbers, EncodedKeys) {
  FlowReviewNumbers day;  // a day review: no session, so no pause and no end reason
  EXPECT_EQ(keyCount(day.encoded()), 25u);
  EXPECT_EQ(day.encoded().find("end_reason"), std::string::npos);
  EXPECT_NE(day.encoded().find("\"alerts_paused\":false"), std::string::npos);
  FlowReviewNumbers full = sample();
  full.timeToNextStepMedianMs = 100;
  full.decisionLatencyMedianMs = 200;
  full.attentionLatencyMedianMs = -300;
  full.endReason = FlowEndReason::lock;
  const std::string text = full.encoded();
  EXPECT_EQ(keyCount(text), 29u);
  EXPECT_TRUE(text.starts_with(
      R"({"alerts_paused":true,"alerts_shown":20,"attention_latency_median_ms":-300,)"))
      << text;
  EXPECT_NE(text.find(R"("end_reason":"lock")"), std::string::npos);
  EXPECT_NE(text.find(R"("ttns_median_ms":100,"ttns_pairs":10)"), std::string::npos);
}

TEST(FlowReviewNumbers, DecodeRoundTripsAndRefuses) {
  FlowReviewNumbers full = sample();
  full.decisionLatencyMedianMs = 7;
  full.endReason = FlowEndReason::time;
  EXPECT_EQ(FlowReviewNumbers::decode(full.encoded()), full);
  EXPECT_EQ(FlowReviewNumbers::decode(FlowReviewNumbers{}.encoded()), FlowReviewNumbers{});

  json::Value object = json::parse(full.encoded());
  auto without = [&](const std::string& key) {
    json::Value copy = object;
    json::Object& members = copy.asObject();
    std::erase_if(members, [&](const json::Member& m) { return m.first == key; });
    return json::write(copy);
  };
  auto with = [&](const std::string& key, json::Value value) {
    json::Value copy = object;
    copy.set(key, std::move(value));
    return json::write(copy);
  };
  EXPECT_EQ(FlowReviewNumbers::decode(without("queue_delegated"))->queueDelegated, 0);
  EXPECT_EQ(FlowReviewNumbers::decode(with("queue_delegated", nullptr))->queueDelegated, 0);
  EXPECT_FALSE(FlowReviewNumbers::decode(with("decision_latency_median_ms", nullptr))
                   ->decisionLatencyMedianMs);
  EXPECT_FALSE(FlowReviewNumbers::decode(without("lanes_done")));
  EXPECT_FALSE(FlowReviewNumbers::decode(without("alerts_paused")));
  EXPECT_FALSE(FlowReviewNumbers::decode(with("lane_ms", "12")));
  EXPECT_FALSE(FlowReviewNumbers::decode(with("alerts_paused", 1)));
  EXPECT_FALSE(FlowReviewNumbers::decode(with("end_reason", "crash")));
  EXPECT_EQ(FlowReviewNumbers::decode(with("unknown_key", 1)), full);
  EXPECT_FALSE(FlowReviewNumbers::decode("{}"));
  EXPECT_FALSE(FlowReviewNumbers::decode("[]"));
  EXPECT_FALSE(FlowReviewNumbers::decode("\xff"));
}

TEST(FlowReviewNumbers, CamelCaseTextDecodesToTheSameNumbers) {
  FlowReviewNumbers full = sample();
  full.timeToNextStepMedianMs = 11;
  full.attentionLatencyMedianMs = 12;
  full.endReason = FlowEndReason::idle;
  const std::string camel =
      R"({"lanesPlanned":1,"lanesDone":2,"lanesDropped":3,"lanesStillRunning":4,"laneMs":5,)"
      R"("driftMs":6,"otherMs":7,"byHandMs":8,"projectMs":9,"timeToNextStepPairs":10,)"
      R"("lanesWithoutFocus":11,"decisionLatencyPairs":12,"attentionLatencyPairs":13,)"
      R"("openDecisions":14,"queueParked":15,"queueOpened":16,"queueDropped":17,)"
      R"("queueExpired":18,"queueDelegated":19,"alertsShown":20,"choicesDoNow":21,)"
      R"("choicesQueue":22,"choicesNotDistraction":23,"choicesIgnored":24,"alertsPaused":true,)"
      R"("timeToNextStepMedianMs":11,"attentionLatencyMedianMs":12,"endReason":"idle"})";
  EXPECT_EQ(FlowReviewNumbers::decode(camel), full);
}

TEST(FlowReviewNumbers, DerivedValues) {
  FlowReviewNumbers n;
  EXPECT_FALSE(n.projectShare());
  n.laneMs = 1000;
  n.projectMs = 500;
  EXPECT_EQ(n.projectShare(), 0.5);
  for (FlowEndReason r : enumCases<FlowEndReason>()) {
    n.endReason = r;
    EXPECT_EQ(n.closedAutomatically(), r == FlowEndReason::idle || r == FlowEndReason::lock);
  }
  n.endReason.reset();
  EXPECT_FALSE(n.closedAutomatically());
}

TEST(TipLink, StoredFormsAndParsing) {
  EXPECT_EQ(TipLink::parse("tavrel://manual/flow"), TipLink::manual("flow"));
  EXPECT_EQ(TipLink::parse("tavrel://page/automations"), TipLink::page("automations"));
  for (const char* bad : {"tavrel://manual/", "tavrel://manual/a/b", "tavrel://help/flow",
                          "tavrel://manual", "https://manual/flow", ""}) {
    EXPECT_FALSE(TipLink::parse(bad)) << bad;
  }
  for (const TipLink& link : {TipLink::manual("inline-writing"), TipLink::page("x y")}) {
    EXPECT_EQ(TipLink::parse(link.stored()), link);
  }
  EXPECT_EQ(deepLink(TipKind::wroteRepliesByHand).stored(), "tavrel://manual/inline-writing");
  EXPECT_EQ(deepLink(TipKind::agentIdle).stored(), "tavrel://manual/flow");
  EXPECT_EQ(Tip{.kind = TipKind::longDrift}.deepLink(), TipLink::manual("drift"));
}

TEST(Tip, NumbersAndEvidenceText) {
  Tip tip;
  EXPECT_EQ(tip.numbersJSON(), "{}");
  EXPECT_EQ(tip.evidenceJSON(), "[]");
  tip.numbers = {{"replies", 7}, {"minutes", 42}, {"say \"no\"", -1}};
  tip.evidence = {9, 3};
  EXPECT_EQ(tip.numbersJSON(), R"({"minutes":42,"replies":7,"say \"no\"":-1})");
  EXPECT_EQ(tip.evidenceJSON(), "[9,3]");
  EXPECT_TRUE(json::tryParse(tip.numbersJSON()));
}

TEST(ReviewWords, StoredWords) {
  EXPECT_EQ(enumText(TipKind::wroteRepliesByHand), "wrote_replies_by_hand");
  EXPECT_EQ(enumText(TipAction::notUseful), "not_useful");
  EXPECT_EQ(enumFromText<FlowQueueResolution>("delegated"), FlowQueueResolution::delegated);
  EXPECT_FALSE(enumFromText<FlowQueueResolution>("Opened"));
}

}  // namespace
}  // namespace tavrel::flow
