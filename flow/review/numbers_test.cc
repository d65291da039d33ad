#include "flow/review/numbers.h"

#include <gtest/gtest.h>

namespace tavrel::flow {
namespace {

using F = FlowField;

FlowReviewObservation change(int64_t lane, int64_t at, F field, std::string from, std::string to,
                             std::optional<int64_t> snapshot = std::nullopt, int64_t turn = 0) {
  static int64_t id = 0;
  return {++id, lane, turn, field, std::move(from), std::move(to), at, snapshot, "hook:x"};
}

FlowLane lane(int64_t id, int64_t ordinal, FlowLaneKind kind, std::string app) {
  FlowLane l;
  l.id = id;
  l.ordinal = ordinal;
  l.kind = kind;
  l.anchor.app = std::move(app);
  return l;
}

store::TimeLedgerRecord run(int64_t from, int64_t to, std::string app,
                            std::optional<std::string> domain = std::nullopt) {
  store::TimeLedgerRecord r;
  r.startedAt = from;
  r.endedAt = to;
  r.appBundleID = std::move(app);
  r.domain = std::move(domain);
  return r;
}

FlowEvent choice(std::optional<FlowEventValue> value) {
  FlowEvent e{FlowEventKind::driftChoice, std::nullopt, {}, 0};
  if (value) e.props["choice"] = *value;
  return e;
}

TEST(FlowReviewNumbers, MediansAndEmptyInput) {
  EXPECT_EQ(FlowReview::median({}), std::nullopt);
  EXPECT_EQ(FlowReview::median({4, 3}), 3);
  EXPECT_EQ(FlowReview::median({-3, -4}), -3);
  EXPECT_EQ(FlowReview::median({9, 1, 5}), 5);
  EXPECT_EQ(FlowReview::median({INT64_MAX, INT64_MAX - 2}), INT64_MAX - 1);

  FlowSession session;
  session.alertsPaused = true;
  session.endReason = FlowEndReason::idle;
  const auto empty =
      FlowReview::compute(FlowReviewInput::ofSession(session, {}, {}, {}, {}, {}, 5));
  FlowReviewNumbers expected;
  expected.alertsPaused = true;
  expected.endReason = FlowEndReason::idle;
  EXPECT_EQ(empty.numbers, expected);
  EXPECT_TRUE(empty.sourceIDs.empty());
  EXPECT_EQ(FlowReviewNumbers::decode(empty.numbers.encoded()), empty.numbers);
}

TEST(FlowReviewNumbers, ASession) {
  FlowSession session;
  session.id = 1;
  session.startedAt = 1000;
  session.endedAt = 1000000;
  session.endReason = FlowEndReason::stop;
  FlowLane agent = lane(10, 1, FlowLaneKind::agent, "com.term");
  agent.lifetime = FlowLifetime::closed;
  agent.closeReason = FlowCloseReason::sessionEnd;
  agent.pending = FlowPending::turnEnded;
  FlowLane work = lane(20, 0, FlowLaneKind::work, "com.editor");
  work.byHand = true;
  work.projectID = 4;
  work.lifetime = FlowLifetime::closed;
  work.closeReason = FlowCloseReason::userDone;
  FlowLane idle = lane(30, 2, FlowLaneKind::agent, "com.idle");
  idle.lifetime = FlowLifetime::closed;
  idle.closeReason = FlowCloseReason::idleExpired;
  FlowLane dropped = lane(40, 3, FlowLaneKind::agent, "com.gone");
  dropped.lifetime = FlowLifetime::closed;
  dropped.closeReason = FlowCloseReason::neverConfirmed;
  session.lanes = {agent, work, idle, dropped};

  const std::vector<FlowReviewObservation> log = {
      // The agent's turn: finished at 10,000, waits, seen at 40,000, decided at 70,000.
      change(10, 10000, F::run, "running", "finished", 1),
      change(10, 10000, F::pending, "none", "turn_ended", 2),
      change(10, 40000, F::focus, "away", "front", 3),
      change(10, 70000, F::pending, "turn_ended", "none"),
      change(10, 80000, F::focus, "front", "away", 4),
      // Work lane: focus from 100,000 for three minutes (sustained at 220,000).
      change(20, 100000, F::focus, "away", "front", 5),
      change(20, 280000, F::focus, "front", "away", 5),
      // A second agent turn decided before it finished does not count for latency.
      change(10, 300000, F::pending, "none", "needs_input", std::nullopt, 1),
      change(10, 310000, F::pending, "needs_input", "none", std::nullopt, 1),
      change(10, 320000, F::run, "running", "finished", std::nullopt, 1),
  };
  const std::vector<store::TimeLedgerRecord> ledger = {
      run(0, 11000, "com.editor"),                    // clipped to 10,000 ms
      run(20000, 50000, "com.term"),                  // 30,000 on the agent lane
      run(60000, 90000, "com.browser", "video.net"),  // drift
      run(90000, 95000, "com.other"),                 // other
      run(999000, 2000000, "com.editor"),             // clipped to 1,000
      run(2000000, 3000000, "com.editor"),            // outside
  };
  const std::vector<DriftRule> rules = {
      DriftRule(1, DriftRuleKind::domain, "video.net", DriftRuleSource::builtin)};
  std::vector<FlowQueueItem> queue(6);
  queue[1].resolution = FlowQueueResolution::opened;
  queue[2].resolution = FlowQueueResolution::dropped;
  queue[3].resolution = FlowQueueResolution::expired;
  queue[4].resolution = FlowQueueResolution::delegated;
  queue[5].resolution = FlowQueueResolution::expired;
  const std::vector<FlowEvent> events = {
      FlowEvent{FlowEventKind::driftAlertShown, std::nullopt, {}, 0},
      choice(FlowEventValue::label("do_now")),
      choice(FlowEventValue::label("queue")),
      choice(FlowEventValue::label("queue")),
      choice(FlowEventValue::label("not_distraction")),
      choice(FlowEventValue::label("ignored")),
      choice(FlowEventValue::label("later")),
      choice(FlowEventValue::integer(3)),
      choice(std::nullopt),
      FlowEvent{FlowEventKind::tipShown, std::nullopt, {}, 0},
  };
  const auto computed = FlowReview::compute(
      FlowReviewInput::ofSession(session, log, ledger, rules, queue, events, 5000000));
  const FlowReviewNumbers& n = computed.numbers;
  EXPECT_EQ(n.lanesPlanned, 4);
  EXPECT_EQ(n.lanesDone, 1);
  EXPECT_EQ(n.lanesDropped, 1);
  EXPECT_EQ(n.lanesStillRunning, 1);
  EXPECT_EQ(n.openDecisions, 1);
  EXPECT_EQ(n.laneMs, 41000);
  EXPECT_EQ(n.byHandMs, 11000);
  EXPECT_EQ(n.projectMs, 11000);
  EXPECT_EQ(n.driftMs, 30000);
  EXPECT_EQ(n.otherMs, 5000);
  EXPECT_EQ(n.decisionLatencyPairs, 1);
  EXPECT_EQ(n.decisionLatencyMedianMs, 60000);
  EXPECT_EQ(n.attentionLatencyPairs, 1);
  EXPECT_EQ(n.attentionLatencyMedianMs, 30000);
  // Decisions at 70,000 (to the work lane's sustained focus at 220,000) and at 310,000 (no
  // later arrival elsewhere); the work lane's own departure finds no later arrival either.
  EXPECT_EQ(n.timeToNextStepPairs, 1);
  EXPECT_EQ(n.timeToNextStepMedianMs, 150000);
  EXPECT_EQ(n.lanesWithoutFocus, 2);
  EXPECT_EQ(n.queueParked, 1);
  EXPECT_EQ(n.queueOpened, 1);
  EXPECT_EQ(n.queueDropped, 1);
  EXPECT_EQ(n.queueExpired, 2);
  EXPECT_EQ(n.queueDelegated, 1);
  EXPECT_EQ(n.alertsShown, 1);
  EXPECT_EQ(n.choicesDoNow, 1);
  EXPECT_EQ(n.choicesQueue, 2);
  EXPECT_EQ(n.choicesNotDistraction, 1);
  EXPECT_EQ(n.choicesIgnored, 1);
  EXPECT_EQ(n.endReason, FlowEndReason::stop);
  EXPECT_EQ(computed.sourceIDs, (std::vector<int64_t>{1, 2, 3, 4, 5}));
}

TEST(FlowReviewNumbers, TimeToNextStepGaps) {
  // Lane 1 left twice without a decision: one point, at the later departure (500).
  const std::vector<FlowFocusEpisode> episodes = {
      {1, 0, 100, true, std::nullopt, {}},
      {1, 200, 500, true, std::nullopt, {}},
      {2, 600, 900000, false, 720, {}},
      {3, 0, 1000000, false, 120000, {}},
  };
  EXPECT_EQ(FlowReview::timeToNextStepGaps({}, episodes), std::vector<int64_t>{220});
  // A decision followed only by sustained focus on its own lane gives no gap.
  const std::vector<FlowTurnPair> pairs = {{2, 0, 1, 2, 3, 700, std::nullopt, {}}};
  EXPECT_EQ(FlowReview::timeToNextStepGaps(pairs, {episodes[2]}), std::vector<int64_t>{});
  // A day: no session, no queue.
  FlowReviewInput day;
  day.explicitEnd = 10;
  const auto numbers = FlowReview::compute(day).numbers;
  EXPECT_FALSE(numbers.alertsPaused);
  EXPECT_FALSE(numbers.endReason);
  EXPECT_EQ(numbers.queueParked, 0);
}

}  // namespace
}  // namespace tavrel::flow
