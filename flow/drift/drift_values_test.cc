#include "flow/drift/drift_values.h"

#include <gtest/gtest.h>

#include "platform/json.h"

namespace tavrel::flow {
namespace {

TEST(DriftRule, PatternsAreNormalisedAndMatchTheirSubtree) {
  DriftRule domain(std::nullopt, DriftRuleKind::domain, "  Example.ORG\n", DriftRuleSource::user);
  EXPECT_EQ(domain.pattern(), "example.org");
  EXPECT_TRUE(domain.matches("any", "News.Example.org"));
  EXPECT_TRUE(domain.matches("any", "example.org"));
  EXPECT_FALSE(domain.matches("any", "notexample.org"));
  EXPECT_FALSE(domain.matches("any", "example.org.net"));
  EXPECT_FALSE(domain.matches("example.org", std::nullopt));

  DriftRule app(1, DriftRuleKind::app, "com.apple.tv", DriftRuleSource::builtin);
  EXPECT_TRUE(app.matches("COM.APPLE.TV", std::nullopt));
  DriftRule suffix(2, DriftRuleKind::app, "apple.tv", DriftRuleSource::builtin);
  EXPECT_TRUE(suffix.matches("com.apple.tv", "unrelated.org"));
  DriftRule empty(3, DriftRuleKind::app, "   ", DriftRuleSource::user);
  EXPECT_FALSE(empty.matches("", std::nullopt));

  EXPECT_TRUE(DriftRule::labelMatch("apple.tv", "Com.Apple.TV"));
  EXPECT_TRUE(DriftRule::labelMatch("", "anything."));
  EXPECT_FALSE(DriftRule::labelMatch("apple.tv", "pineapple.tv"));
}

TEST(DriftRule, RefusalsOfTypedPatterns) {
  using K = DriftRuleKind;
  EXPECT_FALSE(DriftRule::refusal(K::domain, "a.bc"));
  EXPECT_FALSE(DriftRule::refusal(K::app, "a.b"));
  EXPECT_FALSE(DriftRule::refusal(K::domain, "  a.bc  "));        // trimmed first
  EXPECT_FALSE(DriftRule::refusal(K::domain, "https://x.org/"));  // nothing else is checked
  EXPECT_EQ(DriftRule::refusal(K::app, "ab"),
            "An app rule needs a bundle id like com.apple.tv: at least three characters with a "
            "dot, no spaces.");
  for (const char* bad : {"a.b", ".abc", "abc.", "a b.c", "abcd", ""}) {
    std::optional<std::string> sentence = DriftRule::refusal(K::domain, bad);
    ASSERT_TRUE(sentence) << bad;
    EXPECT_TRUE(sentence->starts_with("A domain rule needs a host like ")) << bad;
    EXPECT_TRUE(sentence->ends_with(": at least four characters with a dot, no spaces.")) << bad;
  }
  // Characters are user-perceived: "é.b" is three, not four bytes' worth.
  EXPECT_TRUE(DriftRule::refusal(K::domain, "e\u0301.b"));
}

TEST(DriftRule, JSON) {
  DriftRule read = DriftRule::fromJSON(
      json::parse(R"({"kind":"app","source":"user","pattern":" Com.Example "})"));
  EXPECT_FALSE(read.id);
  EXPECT_EQ(read.pattern(), "com.example");
  EXPECT_EQ(read.hits, 0);
  EXPECT_EQ(json::write(read.toJSON()),
            R"({"hits":0,"kind":"app","pattern":"com.example","source":"user"})");
  DriftRule stored(5, DriftRuleKind::domain, "x.org", DriftRuleSource::learned, 3);
  EXPECT_EQ(DriftRule::fromJSON(stored.toJSON()), stored);
  for (const char* bad :
       {R"({"kind":"app","pattern":"x"})", R"({"kind":"web","pattern":"x","source":"user"})",
        R"({"kind":"app","pattern":1,"source":"user"})"}) {
    EXPECT_THROW(DriftRule::fromJSON(json::parse(bad)), DecodingError) << bad;
  }
}

TEST(DriftKey, KindsAndJSON) {
  EXPECT_EQ(DriftKey::surface("s").ruleKind(), DriftRuleKind::app);
  EXPECT_EQ(DriftKey::domain("x.org").ruleKind(), DriftRuleKind::domain);
  EXPECT_EQ(json::write(DriftKey::domain("x.org").toJSON()), R"({"domain":{"_0":"x.org"}})");
  for (const DriftKey& k : {DriftKey::app("a"), DriftKey::domain("d"), DriftKey::surface("s")}) {
    EXPECT_EQ(DriftKey::fromJSON(k.toJSON()), k);
  }
  for (const char* bad : {R"({})", R"({"app":{"_0":"a"},"domain":{"_0":"d"}})"}) {
    try {
      DriftKey::fromJSON(json::parse(bad));
      ADD_FAILURE() << bad;
    } catch (const DecodingError& e) {
      EXPECT_EQ(e.message(), "Invalid number of keys found, expected one.");
    }
  }
  EXPECT_THROW(DriftKey::fromJSON(json::parse(R"({"app":{}})")), DecodingError);
}

TEST(DriftState, PausesAndDoneWorking) {
  DriftState s;
  s.pausedUntil = 1000;
  EXPECT_TRUE(s.isPaused(999));
  EXPECT_FALSE(s.isPaused(1000));
  s.doneWorkingSince = 0;
  EXPECT_TRUE(s.isDoneWorking(57'599'999));
  EXPECT_FALSE(s.isDoneWorking(57'600'000));
  s.backAtWorkSince = 5;
  s.backAtWorkLastSeen = 6;
  s.clearDoneWorking();
  EXPECT_FALSE(s.doneWorkingSince || s.backAtWorkSince || s.backAtWorkLastSeen);
  EXPECT_EQ(s.pausedUntil, 1000);
}

TEST(DriftChoice, LabelsPhasesAndVerdicts) {
  EXPECT_EQ(DriftChoice::switchTo(7).label(), "queue");
  EXPECT_EQ(DriftChoice::queue().label(), "queue");
  EXPECT_EQ(DriftChoice::delegate().label(), "queue");
  EXPECT_EQ(DriftChoice::doneWorking().label(), "do_now");
  EXPECT_EQ(DriftChoice::doNow(10).label(), "do_now");
  EXPECT_EQ(DriftChoice::notDistraction().label(), "not_distraction");
  EXPECT_EQ(DriftChoice::switchTo(7).laneID(), 7);
  EXPECT_FALSE(DriftChoice::doNow(7).laneID());

  EXPECT_TRUE(DriftAlertPhase::counting(5, 10).isRunning());
  EXPECT_TRUE(DriftAlertPhase::back(5).isRunning());
  EXPECT_FALSE(DriftAlertPhase::queued(5).isRunning());
  EXPECT_FALSE(DriftAlertPhase::choosing().isRunning());

  EXPECT_TRUE(DriftSensorVerdict::aboutLane(3).isWork());
  EXPECT_TRUE(DriftSensorVerdict::workUnrelated().isWork());
  EXPECT_FALSE(DriftSensorVerdict::personal().isWork());
  EXPECT_FALSE(DriftSensorVerdict::unknown().isWork());

  DriftAlert alert;
  EXPECT_FALSE(alert.rule());
  alert.rules = {DriftRule(1, DriftRuleKind::app, "a.b", DriftRuleSource::user),
                 DriftRule(2, DriftRuleKind::app, "c.d", DriftRuleSource::user)};
  EXPECT_EQ(alert.rule()->id, 1);
}

}  // namespace
}  // namespace tavrel::flow
