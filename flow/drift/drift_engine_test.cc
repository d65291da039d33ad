#include "flow/drift/drift_engine.h"

#include <gtest/gtest.h>

namespace tavrel::flow {
namespace {

using D = DriftDecision::Kind;
using store::AttentionBudget;
using store::AttentionOutcome;

const DriftRule kBuiltin(7, DriftRuleKind::domain, "video.net", DriftRuleSource::builtin);
const DriftRule kLearned(8, DriftRuleKind::domain, "video.net", DriftRuleSource::learned);
const DriftRule kException(9, DriftRuleKind::domain, "work.video.net", DriftRuleSource::exception);

FlowLane workLane(int64_t id, std::string app, FlowLifetime lifetime = FlowLifetime::open) {
  FlowLane lane;
  lane.id = id;
  lane.anchor.app = std::move(app);
  lane.lifetime = lifetime;
  return lane;
}

DriftForeground browserAt(std::string host, std::optional<int64_t> snapshot = std::nullopt) {
  DriftForeground f;
  f.appBundleID = "com.browser";
  f.appName = "Browser";
  f.domain = std::move(host);
  f.snapshotID = snapshot;
  return f;
}

DriftForeground editor() {
  DriftForeground f;
  f.appBundleID = "com.editor";
  f.appName = "Editor";
  return f;
}

std::vector<D> kinds(const std::vector<DriftDecision>& decisions) {
  std::vector<D> out;
  for (const DriftDecision& d : decisions) out.push_back(d.kind);
  return out;
}

// One session's drift engine driven through a scripted timeline.
struct Timeline {
  DriftState state{};
  std::vector<FlowLane> lanes{workLane(1, "com.editor")};
  std::vector<DriftRule> rules{kBuiltin, kException};
  std::optional<AttentionBudget::Refusal> refusal{};
  int budgetAsks = 0;

  Timeline() { state.lastDoNowMinutes = 10; }

  DriftEngine::Observation see(const std::optional<DriftForeground>& f, int64_t now,
                               std::optional<DriftSensorVerdict> sensor = std::nullopt,
                               std::optional<DriftEngine::SemanticDiversion> d = std::nullopt) {
    DriftEngine::Observation o = DriftEngine::observe(state, f, lanes, rules, sensor, d, now);
    state = o.state;
    return o;
  }
  std::vector<DriftDecision> tick(int64_t now, bool sensorInFlight = false) {
    DriftEngine::Step s = DriftEngine::tick(
        state, sensorInFlight,
        [&] {
          ++budgetAsks;
          return refusal;
        },
        now);
    state = s.state;
    return s.decisions;
  }
  std::vector<DriftDecision> choose(DriftChoice c, int64_t now) {
    DriftEngine::Step s = DriftEngine::choose(state, c, now);
    state = s.state;
    return s.decisions;
  }
  std::vector<DriftDecision> back(int64_t now) {
    DriftEngine::Step s = DriftEngine::back(state, now);
    state = s.state;
    return s.decisions;
  }
  // Seen continuously (every 30 s) from `from` to `to`, then raised by a tick at `to`.
  std::vector<DriftDecision> raise(int64_t from, int64_t to, const DriftForeground& f) {
    for (int64_t t = from; t < to; t += 30000) see(f, t);
    see(f, to);
    return tick(to);
  }
};

TEST(DriftEngine, GracePeriodAndSensorWait) {
  Timeline t;
  const DriftForeground video = browserAt("www.video.net", 41);
  t.see(video, 0);
  t.see(video, 30000);
  t.see(video, 59999);
  EXPECT_TRUE(t.tick(59999).empty());
  EXPECT_FALSE(t.state.alert);
  EXPECT_EQ(t.tick(60000, /*sensorInFlight=*/true), std::vector<DriftDecision>{});
  EXPECT_TRUE(t.tick(64999, true).empty());
  const std::vector<DriftDecision> raised = t.tick(65000, true);
  ASSERT_EQ(kinds(raised), (std::vector<D>{D::showPill, D::record, D::hit}));
  EXPECT_EQ(raised[1].event->propsJSON(), R"({"grace_s":60,"rule_source":"builtin"})");
  EXPECT_EQ(raised[2].id, 7);
  ASSERT_TRUE(t.state.alert);
  EXPECT_EQ(t.state.alert->key, DriftKey::domain("www.video.net"));
  EXPECT_EQ(t.state.alert->label, "www.video.net");
  EXPECT_EQ(t.state.alert->snapshotID, 41);
  EXPECT_EQ(t.state.alert->since, 0);
  EXPECT_EQ(t.state.shownAt, std::vector<int64_t>{65000});

  // Without a sensor in flight the tick at 60,000 raises.
  Timeline u;
  u.see(video, 0);
  u.see(video, 59999);
  EXPECT_EQ(kinds(u.tick(60000)), (std::vector<D>{D::showPill, D::record, D::hit}));
}

TEST(DriftEngine, StaleCandidatesAndRestarts) {
  Timeline t;
  const DriftForeground video = browserAt("video.net");
  t.see(video, 0);
  EXPECT_TRUE(t.tick(60001).empty());
  EXPECT_FALSE(t.state.candidate);
  // Seen again after a gap of 60,001 ms: a new start.
  t.see(video, 100000);
  t.see(video, 160001);
  EXPECT_EQ(t.state.candidate->since, 160001);
  t.see(video, 220001);
  EXPECT_EQ(t.state.candidate->since, 160001);
  // Another key restarts; a claimed window drops.
  t.see(browserAt("other.video.net"), 230000);
  EXPECT_EQ(t.state.candidate->since, 230000);
  t.see(editor(), 231000);
  EXPECT_FALSE(t.state.candidate);
  // An excepted host, a closed-lane-only session and no foreground make no candidate.
  t.see(browserAt("work.video.net"), 232000);
  EXPECT_FALSE(t.state.candidate);
  t.see(video, 233000);
  t.see(std::nullopt, 234000);
  EXPECT_FALSE(t.state.candidate);
  t.lanes = {workLane(1, "com.editor", FlowLifetime::closed)};
  t.see(video, 235000);
  EXPECT_FALSE(t.state.candidate);
}

TEST(DriftEngine, HourlyCapWaitsForTheOldestRaise) {
  Timeline t;
  t.state.shownAt = {0, 10, 20, 30, 40, 50};
  const DriftForeground video = browserAt("video.net");
  t.see(video, 3500000);
  t.see(video, 3560000);
  EXPECT_TRUE(t.tick(3560000).empty());
  EXPECT_EQ(t.state.shownAt.size(), 6u);
  t.see(video, 3600000);
  EXPECT_EQ(kinds(t.tick(3600000)), (std::vector<D>{D::showPill, D::record, D::hit}));
  EXPECT_EQ(t.state.shownAt, (std::vector<int64_t>{10, 20, 30, 40, 50, 3600000}));
}

TEST(DriftEngine, BudgetRefusalHoldsForAMinute) {
  Timeline t;
  t.refusal = AttentionBudget::Refusal::hour;
  const DriftForeground video = browserAt("video.net");
  t.see(video, 0);
  t.see(video, 60000);
  const auto held = t.tick(60000);
  ASSERT_EQ(kinds(held), std::vector<D>{D::held});
  EXPECT_EQ(held[0].refusal, AttentionBudget::Refusal::hour);
  EXPECT_EQ(t.state.budgetHeldUntil, 120000);
  EXPECT_TRUE(t.state.candidate);
  t.see(video, 100000);
  EXPECT_TRUE(t.tick(119999).empty());
  EXPECT_EQ(t.budgetAsks, 1);
  t.refusal.reset();
  t.see(video, 120000);
  EXPECT_EQ(kinds(t.tick(120000)), (std::vector<D>{D::showPill, D::record, D::hit}));
  EXPECT_EQ(t.budgetAsks, 2);
}

TEST(DriftEngine, IgnoredPillsSuppressThenPause) {
  Timeline t;
  int64_t now = 0;
  for (int i = 1; i <= 3; ++i) {
    SCOPED_TRACE(i);
    const DriftForeground f = browserAt("s" + std::to_string(i) + ".video.net");
    t.raise(now, now + 60000, f);
    ASSERT_TRUE(t.state.alert);
    t.state.alert->attentionID = 100 + i;
    EXPECT_TRUE(t.tick(now + 79999).empty());
    const auto ignored = t.tick(now + 80000);
    std::vector<D> expected = {D::resolveAttention, D::record, D::suppress, D::hidePill};
    if (i == 3) expected.push_back(D::pause);
    ASSERT_EQ(kinds(ignored), expected);
    EXPECT_EQ(ignored[0].outcome, AttentionOutcome::ignored);
    EXPECT_EQ(ignored[1].event->propsJSON(), R"({"choice":"ignored","minutes":0})");
    EXPECT_EQ(ignored[2].at, now + 80000 + 600000);
    EXPECT_EQ(t.state.suppressedUntil.at(DriftKey::domain(f.domain.value())), now + 680000);
    now += 100000;
  }
  EXPECT_EQ(t.state.ignoredInARow, 3);
  EXPECT_EQ(t.state.pausedUntil, 280000 + 3600000);
  // Paused: candidates are dropped.
  t.see(browserAt("x.video.net"), 300000);
  EXPECT_FALSE(t.state.candidate);
  // The suppressed key stays out for its ten minutes, even after the pause ends.
  const int64_t after = 280000 + 3600000;
  t.tick(after);
  EXPECT_FALSE(t.state.pausedUntil);
  // A fourth ignored pill pauses again at once: only a handled choice resets the count.
  t.raise(after, after + 60000, browserAt("s4.video.net"));
  EXPECT_EQ(kinds(t.tick(after + 80000)),
            (std::vector<D>{D::record, D::suppress, D::hidePill, D::pause}));
}

TEST(DriftEngine, DoNowCountsBackAndResolvesOnReturn) {
  Timeline t;
  t.raise(0, 60000, browserAt("video.net", 5));
  t.state.alert->attentionID = 42;
  // 7 minutes is not offered: the last length is used.
  const auto chose = t.choose(DriftChoice::doNow(7), 61000);
  ASSERT_EQ(kinds(chose), (std::vector<D>{D::record, D::showPill}));
  EXPECT_EQ(chose[0].event->propsJSON(), R"({"choice":"do_now","minutes":10})");
  EXPECT_EQ(t.state.alert->phase, DriftAlertPhase::counting(661000, 10));
  EXPECT_EQ(t.state.alert->attentionID, 42);
  // Counting refuses queue.
  EXPECT_TRUE(t.choose(DriftChoice::queue(), 62000).empty());
  EXPECT_TRUE(t.tick(660999).empty());
  EXPECT_EQ(kinds(t.tick(661000)), std::vector<D>{D::showPill});
  EXPECT_EQ(t.state.alert->phase, DriftAlertPhase::back(661000));
  // Back at the lane: resolved as acted, pill hidden.
  const auto returned = t.see(editor(), 662000);
  ASSERT_EQ(kinds(returned.decisions), (std::vector<D>{D::resolveAttention, D::hidePill}));
  EXPECT_EQ(returned.decisions[0].outcome, AttentionOutcome::acted);
  EXPECT_FALSE(t.state.alert);

  // A back pill left alone for 20 s is dismissed; `back` from counting raises the lane.
  Timeline u;
  u.state.lastFrontLaneID = 1;
  u.raise(0, 60000, browserAt("video.net"));
  u.state.alert->attentionID = 9;
  u.choose(DriftChoice::doNow(5), 60000);
  EXPECT_EQ(kinds(u.back(61000)), (std::vector<D>{D::resolveAttention, D::raise, D::hidePill}));
  EXPECT_TRUE(u.back(62000).empty());
  u.raise(100000, 160000, browserAt("video.net"));
  u.state.alert->attentionID = 10;
  u.choose(DriftChoice::doNow(5), 160000);
  u.tick(460000);
  const auto stayed = u.tick(480000);
  ASSERT_EQ(kinds(stayed), (std::vector<D>{D::resolveAttention, D::hidePill}));
  EXPECT_EQ(stayed[0].outcome, AttentionOutcome::dismissed);
}

TEST(DriftEngine, QueueSwitchAndDelegate) {
  struct Case {
    const char* name;
    DriftChoice choice;
    std::optional<int64_t> laneID;
    std::optional<int64_t> snapshot;
    std::vector<D> decisions;
    std::optional<DriftAlertPhase::Kind> phase;
  };
  const std::vector<Case> cases = {
      {"switch",
       DriftChoice::switchTo(3),
       std::nullopt,
       5,
       {D::resolveAttention, D::record, D::park, D::raise, D::showPill},
       DriftAlertPhase::Kind::queued},
      {"queue with a lane",
       DriftChoice::queue(),
       1,
       5,
       {D::resolveAttention, D::record, D::park, D::raise, D::showPill},
       DriftAlertPhase::Kind::queued},
      {"queue without a snapshot or lane",
       DriftChoice::queue(),
       std::nullopt,
       std::nullopt,
       {D::resolveAttention, D::record, D::hidePill},
       std::nullopt},
      {"delegate",
       DriftChoice::delegate(),
       1,
       std::nullopt,
       {D::resolveAttention, D::record, D::delegate, D::raise, D::showPill},
       DriftAlertPhase::Kind::delegated},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Timeline t;
    t.state.lastFrontLaneID = c.laneID;
    t.raise(0, 60000, browserAt("video.net", c.snapshot));
    t.state.alert->attentionID = 1;
    t.state.ignoredInARow = 2;
    const auto decisions = t.choose(c.choice, 61000);
    EXPECT_EQ(kinds(decisions), c.decisions);
    EXPECT_EQ(decisions[0].outcome, AttentionOutcome::acted);
    EXPECT_EQ(decisions[1].event->propsJSON(), R"({"choice":"queue","minutes":0})");
    EXPECT_EQ(t.state.ignoredInARow, 0);
    ASSERT_EQ(t.state.alert.has_value(), c.phase.has_value());
    if (!c.phase) continue;
    EXPECT_EQ(t.state.alert->phase.kind, *c.phase);
    EXPECT_FALSE(t.state.alert->attentionID);
    EXPECT_TRUE(t.choose(DriftChoice::notDistraction(), 62000).empty());
    EXPECT_TRUE(t.tick(66999).empty());
    EXPECT_EQ(kinds(t.tick(67000)), std::vector<D>{D::hidePill});
  }
  // Counting accepts a switch: parked, the chosen lane raised, confirmed as queued (and the
  // key learned: the do-now was its first choice).
  Timeline t;
  t.raise(0, 60000, browserAt("video.net", 5));
  t.choose(DriftChoice::doNow(5), 60000);
  EXPECT_EQ(kinds(t.choose(DriftChoice::switchTo(4), 61000)),
            (std::vector<D>{D::record, D::park, D::writeRule, D::raise, D::showPill}));
  EXPECT_EQ(t.state.alert->phase, DriftAlertPhase::queued(61000));
}

TEST(DriftEngine, LearningOnTheSecondChoice) {
  Timeline t;
  std::vector<std::vector<D>> learned;
  for (int i = 0; i < 3; ++i) {
    const int64_t at = i * 200000;
    t.raise(at, at + 60000, browserAt("video.net"));
    const auto decisions = t.choose(DriftChoice::queue(), at + 61000);
    learned.push_back(kinds(decisions));
    if (i == 1) {
      ASSERT_EQ(decisions[1].kind, D::writeRule);
      EXPECT_EQ(*decisions[1].rule, DriftRule(std::nullopt, DriftRuleKind::domain, "video.net",
                                              DriftRuleSource::learned));
    }
  }
  EXPECT_EQ(learned, (std::vector<std::vector<D>>{{D::record, D::hidePill},
                                                  {D::record, D::writeRule, D::hidePill},
                                                  {D::record, D::hidePill}}));
  DriftState s;
  EXPECT_TRUE(DriftEngine::learn(s, DriftKey::surface("x"), {}).empty());
  EXPECT_TRUE(s.choices.empty());
  DriftEngine::learn(s, DriftKey::app("com.x"), {kLearned});
  EXPECT_TRUE(DriftEngine::learn(s, DriftKey::app("com.x"), {kLearned}).empty());
}

TEST(DriftEngine, NotADistractionWritesExceptionsAndDismisses) {
  Timeline t;
  t.rules = {kBuiltin, kLearned};
  t.raise(0, 60000, browserAt("video.net"));
  const auto decisions = t.choose(DriftChoice::notDistraction(), 61000);
  ASSERT_EQ(kinds(decisions),
            (std::vector<D>{D::record, D::writeRule, D::deleteRule, D::hidePill}));
  EXPECT_EQ(*decisions[1].rule, DriftRule(std::nullopt, DriftRuleKind::domain, "video.net",
                                          DriftRuleSource::exception));
  EXPECT_EQ(decisions[2].id, 8);
  EXPECT_TRUE(t.state.dismissed.contains(DriftKey::domain("video.net")));
  t.see(browserAt("video.net"), 70000);
  EXPECT_FALSE(t.state.candidate);
}

TEST(DriftEngine, DoneWorkingAndBackAtWork) {
  Timeline t;
  t.raise(0, 60000, browserAt("video.net"));
  EXPECT_EQ(kinds(t.choose(DriftChoice::doneWorking(), 100000)),
            (std::vector<D>{D::record, D::doneWorking, D::hidePill}));
  // No candidates while done working.
  t.see(browserAt("video.net"), 101000);
  EXPECT_FALSE(t.state.candidate);
  // Lane work: a gap of 60,001 ms restarts, a drift window in between restarts too.
  std::vector<D> seen;
  auto work = [&](int64_t at) {
    for (const auto& d : t.see(editor(), at).decisions) seen.push_back(d.kind);
  };
  work(200000);
  work(260001);
  EXPECT_EQ(t.state.backAtWorkSince, 260001);
  t.see(browserAt("video.net"), 270000);
  EXPECT_FALSE(t.state.backAtWorkSince);
  for (int64_t at = 280000; at < 580000; at += 60000) work(at);
  EXPECT_TRUE(seen.empty());
  work(580000);
  EXPECT_EQ(seen, std::vector<D>{D::backAtWork});
  EXPECT_FALSE(t.state.doneWorkingSince);
  // The sensor's word counts as lane work too, and 16 hours lapse without a decision.
  Timeline u;
  u.state.doneWorkingSince = 0;
  const auto o = u.see(browserAt("docs.net"), 1000, DriftSensorVerdict::workUnrelated());
  EXPECT_TRUE(o.sensorConsumed);
  EXPECT_EQ(u.state.backAtWorkSince, 1000);
  const auto lapsed = u.see(browserAt("video.net"), 57600000);
  EXPECT_TRUE(lapsed.decisions.empty());
  EXPECT_FALSE(u.state.doneWorkingSince);
  EXPECT_TRUE(u.state.candidate);
}

TEST(DriftEngine, SensorRetractsAndDiversions) {
  Timeline t;
  t.raise(0, 60000, browserAt("video.net"));
  t.state.alert->attentionID = 3;
  const auto o = t.see(browserAt("video.net"), 61000, DriftSensorVerdict::aboutLane(1));
  EXPECT_TRUE(o.sensorConsumed);
  ASSERT_EQ(kinds(o.decisions), (std::vector<D>{D::resolveAttention, D::retract}));
  EXPECT_EQ(o.decisions[0].outcome, AttentionOutcome::ignored);
  EXPECT_EQ(o.decisions[1].appBundleID, "com.browser");
  EXPECT_EQ(t.state.lastFrontLaneID, 1);
  // A personal verdict leaves it to the rules.
  EXPECT_FALSE(t.see(browserAt("video.net"), 62000, DriftSensorVerdict::personal()).sensorConsumed);

  struct Case {
    const char* name;
    DriftEngine::SemanticDiversion diversion;
    std::string host;
    bool candidate;
  };
  const std::vector<Case> cases = {
      {"taken", {"feed", 1}, "plain.org", true},
      {"closed lane", {"feed", 2}, "plain.org", false},
      {"excepted window", {"feed", 1}, "work.video.net", false},
      {"empty surface", {"", 1}, "plain.org", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Timeline u;
    u.lanes.push_back(workLane(2, "com.other", FlowLifetime::closed));
    DriftForeground f = browserAt(c.host);
    f.appName = "";
    u.see(f, 0, std::nullopt, c.diversion);
    ASSERT_EQ(u.state.candidate.has_value(), c.candidate);
    if (!c.candidate) continue;
    EXPECT_EQ(u.state.candidate->key, DriftKey::surface("feed"));
    EXPECT_EQ(u.state.candidate->label, "Current page");
    EXPECT_TRUE(u.state.candidate->rules.empty());
    EXPECT_EQ(u.state.lastFrontLaneID, 1);
  }
}

TEST(DriftEngine, OutcomesAndEvents) {
  using O = std::optional<AttentionOutcome>;
  const std::vector<std::pair<DriftEnding, O>> table = {
      {DriftEnding::chose(DriftChoice::doNow(5)), std::nullopt},
      {DriftEnding::chose(DriftChoice::switchTo(1)), AttentionOutcome::acted},
      {DriftEnding::chose(DriftChoice::notDistraction()), AttentionOutcome::dismissed},
      {DriftEnding::chose(DriftChoice::doneWorking()), AttentionOutcome::dismissed},
      {DriftEnding::dropped(DriftAlertPhase::back(0)), AttentionOutcome::dismissed},
      {DriftEnding::dropped(DriftAlertPhase::delegated(0)), AttentionOutcome::acted},
      {DriftEnding::dropped(DriftAlertPhase::choosing()), AttentionOutcome::ignored},
      {DriftEnding::returnedToWork(), AttentionOutcome::acted},
      {DriftEnding::retracted(), AttentionOutcome::ignored},
      {DriftEnding::stayExpired(), AttentionOutcome::dismissed},
  };
  for (const auto& [ending, outcome] : table) {
    EXPECT_EQ(DriftEngine::attentionOutcome(ending), outcome);
  }
  DriftAlert alert;
  EXPECT_TRUE(DriftEngine::settle(alert, DriftEnding::expired()).empty());
  alert.attentionID = 4;
  EXPECT_TRUE(DriftEngine::settle(alert, DriftEnding::chose(DriftChoice::doNow(5))).empty());
  EXPECT_EQ(alert.attentionID, 4);
  EXPECT_EQ(DriftEngine::settle(alert, DriftEnding::expired()).size(), 1u);
  EXPECT_FALSE(alert.attentionID);

  EXPECT_EQ(DriftEngine::shownEvent(std::nullopt, 5).propsJSON(),
            R"({"grace_s":60,"rule_source":"builtin"})");
  EXPECT_EQ(DriftEngine::shownEvent(kLearned, 5).props.at("rule_source").text, "learned");
  DriftForeground f = editor();
  EXPECT_EQ(DriftEngine::label(DriftKey::app("com.editor"), f), "Editor");
  f.appName.clear();
  EXPECT_EQ(DriftEngine::label(DriftKey::app("com.editor"), f), "com.editor");
  EXPECT_TRUE(DriftEngine::parkedVisible(0));
  EXPECT_FALSE(DriftEngine::parkedVisible(1));
}

}  // namespace
}  // namespace tavrel::flow
