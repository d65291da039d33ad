#include "flow/review/review_input.h"

#include <gtest/gtest.h>

#include "flow/drift/drift_rule_store.h"
#include "store/capture/capture_state.h"
#include "store/flow/flow_events.h"
#include "store/flow/flow_observations.h"
#include "store/flow/flow_sessions.h"
#include "store/flow/flow_test_support.h"

namespace tavrel::flow {
namespace {

using store::flowtest::exec;
using store::flowtest::FileStore;

FlowReviewObservation obs(int64_t lane, int64_t at, FlowField field, std::string from,
                          std::string to, std::optional<int64_t> id = std::nullopt,
                          std::string source = "hook:Stop", int64_t turn = 0,
                          std::optional<int64_t> snapshot = std::nullopt) {
  return {id, lane, turn, field, std::move(from), std::move(to), at, snapshot, std::move(source)};
}

FlowLane laneWith(int64_t id, std::optional<std::string> provider = std::nullopt) {
  FlowLane lane;
  lane.id = id;
  lane.providerSessionID = std::move(provider);
  return lane;
}

TEST(FlowReview, LogOrderAndAppliedObservations) {
  using F = FlowField;
  const std::vector<FlowReviewObservation> sorted =
      inLogOrder({obs(1, 10, F::run, "idle", "running", 5), obs(1, 10, F::run, "idle", "a", 2),
                  obs(1, 10, F::run, "idle", "b"), obs(1, 5, F::run, "idle", "c", 9)});
  std::vector<std::string> order;
  for (const auto& o : sorted) order.push_back(o.to);
  EXPECT_EQ(order, (std::vector<std::string>{"c", "b", "a", "running"}));

  const FlowReviewObservation detected =
      obs(1, 0, F::pending, "none", "turn_ended", 1, "detector:screen");
  EXPECT_TRUE(detected.appliedOn(laneWith(1)));
  EXPECT_FALSE(detected.appliedOn(laneWith(1, "sess")));
  EXPECT_TRUE(
      obs(1, 0, F::focus, "away", "front", 1, "detector:screen").appliedOn(laneWith(1, "s")));
  EXPECT_TRUE(obs(1, 0, F::pending, "none", "turn_ended").appliedOn(laneWith(1, "s")));

  store::FlowLaneObservationRecord row{.id = 3,
                                       .laneID = 1,
                                       .observedAt = 4,
                                       .turn = 2,
                                       .field = "pending",
                                       .fromValue = "none",
                                       .toValue = "due",
                                       .source = "clock",
                                       .channel = "tick"};
  EXPECT_EQ(FlowReviewObservation::fromRecord(row),
            obs(1, 4, F::pending, "none", "due", 3, "clock", 2));
  row.field = "colour";
  EXPECT_FALSE(FlowReviewObservation::fromRecord(row));
}

TEST(FlowReview, TurnPairs) {
  using F = FlowField;
  const std::vector<FlowReviewObservation> log = {
      // Turn 0: waits out of focus, first attention at a later front, decided.
      obs(1, 100, F::run, "running", "finished", 1, "hook:Stop", 0, 50),
      obs(1, 150, F::run, "finished", "failed", 2, "hook:Stop", 0),
      obs(1, 200, F::pending, "none", "turn_ended", 3, "hook:Stop", 0, 51),
      obs(1, 250, F::pending, "turn_ended", "needs_input", 4, "hook:Notification", 0),
      obs(1, 300, F::focus, "away", "front", 5, "detector:front", 0, 52),
      obs(1, 400, F::pending, "needs_input", "none", 6, "user", 0, 53),
      // Turn 1: waits while in front; a detector's guess is dropped on a hooked lane.
      obs(1, 500, F::pending, "none", "turn_ended", 7, "detector:screen", 1),
      obs(1, 600, F::pending, "none", "turn_ended", 8, "hook:Stop", 1),
      obs(1, 700, F::pending, "turn_ended", "mystery", 9, "hook:x", 1),
      obs(1, 800, F::pending, "none", "mystery", 10, "hook:x", 1),
      // Turn 1 waits again: keeps its decision, takes the new wait.
      obs(1, 900, F::focus, "front", "away", 11, "detector:front", 1),
      obs(1, 950, F::pending, "none", "needs_permission", 12, "hook:x", 1),
      // Another lane's change is not this lane's.
      obs(2, 120, F::run, "running", "finished", 13, "detector:x", 0),
  };
  const std::vector<FlowTurnPair> pairs =
      FlowReview::turnPairs(log, {laneWith(1, "s"), laneWith(2)});
  ASSERT_EQ(pairs.size(), 3u);
  EXPECT_EQ(pairs[0], (FlowTurnPair{1, 0, 100, 200, 300, 400, "hook:Stop", {50, 51, 52, 53}}));
  EXPECT_EQ(pairs[1], (FlowTurnPair{1, 1, std::nullopt, 950, std::nullopt, 700, std::nullopt, {}}));
  EXPECT_EQ(pairs[2],
            (FlowTurnPair{2, 0, 120, std::nullopt, std::nullopt, std::nullopt, "detector:x", {}}));
  // Without a provider session the detector's wait counts, and in front it is attended at once.
  const auto unhooked =
      FlowReview::turnPairs({obs(1, 10, F::focus, "away", "front", 1),
                             obs(1, 20, F::pending, "none", "turn_ended", 2, "detector:screen", 3)},
                            {laneWith(1)});
  ASSERT_EQ(unhooked.size(), 1u);
  EXPECT_EQ(unhooked[0].turn, 3);
  EXPECT_EQ(unhooked[0].pendingSince, 20);
  EXPECT_EQ(unhooked[0].firstAttentionAt, 20);
}

TEST(FlowReview, FocusEpisodes) {
  using F = FlowField;
  FlowLane closed = laneWith(2);
  closed.closedAt = 5000;
  FlowLane early = laneWith(3);
  early.closedAt = 100;
  FlowLane own = laneWith(4);
  own.sustainedAt = 1050;
  const std::vector<FlowReviewObservation> log = {
      obs(1, 0, F::focus, "away", "front", 1, "d", 0, 7),
      obs(1, 50, F::focus, "front", "front", 2),
      obs(1, 120000, F::focus, "front", "away", 3, "d", 0, 8),
      obs(1, 200000, F::focus, "away", "away", 4),
      obs(1, 300000, F::focus, "away", "front", 5),
      obs(1, 419999, F::focus, "front", "away", 6),
      obs(1, 500000, F::focus, "away", "front", 7),
      obs(2, 1000, F::focus, "away", "front", 8),
      obs(3, 1000, F::focus, "away", "front", 9),
      obs(4, 1000, F::focus, "away", "front", 10),
      obs(4, 1100, F::focus, "front", "away", 11),
  };
  const auto episodes = FlowReview::focusEpisodes(log, {laneWith(1), closed, early, own}, 600000);
  ASSERT_EQ(episodes.size(), 6u);
  EXPECT_EQ(episodes[0], (FlowFocusEpisode{1, 0, 120000, true, 120000, {7, 8}}));
  EXPECT_EQ(episodes[1], (FlowFocusEpisode{1, 300000, 419999, true, std::nullopt, {}}));
  EXPECT_EQ(episodes[2], (FlowFocusEpisode{1, 500000, 600000, false, std::nullopt, {}}));
  EXPECT_EQ(episodes[3], (FlowFocusEpisode{2, 1000, 5000, false, std::nullopt, {}}));
  EXPECT_EQ(episodes[4], (FlowFocusEpisode{3, 1000, 1000, false, std::nullopt, {}}));
  EXPECT_EQ(episodes[5], (FlowFocusEpisode{4, 1000, 1100, true, 1050, {}}));
}

TEST(FlowReview, ClassifiesLedgerRuns) {
  FlowLane editor = laneWith(1);
  editor.anchor.app = "com.editor";
  editor.anchor.titlePattern = "plan";
  FlowLane slack = laneWith(2);
  slack.anchor.app = "COM.TINYSPECK.SLACKMACGAP";
  slack.anchor.titlePattern = "release";
  const std::vector<DriftRule> rules = {
      DriftRule(1, DriftRuleKind::domain, "video.net", DriftRuleSource::builtin)};
  auto run = [](std::string app, std::optional<std::string> title,
                std::optional<std::string> domain = std::nullopt) {
    store::TimeLedgerRecord r;
    r.appBundleID = std::move(app);
    r.windowTitle = std::move(title);
    r.domain = std::move(domain);
    return r;
  };
  EXPECT_EQ(FlowReview::classify(run("com.editor", "the plan"), {editor, slack}, rules),
            FlowLedgerClass::ofLane(editor));
  EXPECT_EQ(
      FlowReview::classify(run("com.tinyspeck.slackmacgap", "general"), {editor, slack}, rules),
      FlowLedgerClass::ofLane(slack));
  EXPECT_EQ(FlowReview::classify(run("com.tinyspeck.slackmacgap", "general"), {editor}, rules),
            FlowLedgerClass::other());
  EXPECT_EQ(FlowReview::classify(run("com.browser", "clip", "www.video.net"), {editor}, rules),
            FlowLedgerClass::ofDrift(DriftKey::domain("www.video.net")));
  EXPECT_EQ(FlowReview::classify(run("com.editor", "notes"), {editor}, rules),
            FlowLedgerClass::other());
}

TEST(FlowReviewInput, LoadsASessionAndADay) {
  FileStore store;
  const int64_t session = store::flowtest::addSession(*store, 1000, 9000);
  store::FlowLaneRecord first = store::flowtest::makeLane(session, 0, 1000);
  const int64_t lane = store::insertFlowLane(*store, first);
  const int64_t other = store::flowtest::addLane(*store, session, 1, 1500);
  store::insertFlowObservation(*store, store::flowtest::makeObservation(other, 3000));
  store::insertFlowObservation(*store,
                               store::flowtest::makeObservation(lane, 2000, "focus", "front"));
  store::insertFlowObservation(*store, store::flowtest::makeObservation(lane, 2500, "colour", "x"));
  store::insertLedgerEntry(*store, {.startedAt = 500, .endedAt = 1200, .appBundleID = "a.b"});
  store::insertLedgerEntry(*store, {.startedAt = 9500, .endedAt = 9600, .appBundleID = "late"});
  DriftRuleStore(*store).write(
      DriftRule(std::nullopt, DriftRuleKind::app, "a.b", DriftRuleSource::user), 1);
  FlowQueue(*store).park(session, "a.b", store::flowtest::addSnapshot(*store, "x"), 4000);
  store::insertFlowEvent(*store, store::flowtest::makeEvent(session, 4000, "drift_choice"));
  store::insertFlowEvent(*store, store::flowtest::makeEvent(session, 4100, "no_such_kind"));

  const std::optional<FlowReviewInput> input = FlowReviewInput::load(session, *store, 99999);
  ASSERT_TRUE(input);
  EXPECT_EQ(input->lanes.size(), 2u);
  EXPECT_EQ(input->windowStart, 1000);
  EXPECT_EQ(input->windowEnd(), 9000);
  ASSERT_EQ(input->observations.size(), 2u);
  EXPECT_EQ(input->observations[0].laneID, lane);
  EXPECT_EQ(input->observations[1].laneID, other);
  ASSERT_EQ(input->ledger.size(), 1u);
  EXPECT_EQ(input->ledger[0].appBundleID, "a.b");
  EXPECT_EQ(input->driftRules.size(), 1u);
  EXPECT_EQ(input->queue.size(), 1u);
  ASSERT_EQ(input->events.size(), 1u);
  EXPECT_EQ(input->events[0].kind, FlowEventKind::driftChoice);
  EXPECT_FALSE(FlowReviewInput::load(session + 100, *store, 1));

  const FlowDay day{"1970-01-01", 0, 2600};
  const FlowReviewInput dayInput = FlowReviewInput::loadDay(day, *store, 99999);
  EXPECT_FALSE(dayInput.session);
  EXPECT_EQ(dayInput.lanes.size(), 2u);
  EXPECT_EQ(dayInput.windowEnd(), 2600);
  EXPECT_TRUE(dayInput.queue.empty());
  EXPECT_TRUE(dayInput.events.empty());
  EXPECT_EQ(dayInput.ledger.size(), 1u);
  // Lanes created after the day are not in it.
  EXPECT_EQ(FlowReviewInput::loadDay({"x", 0, 1200}, *store, 1).lanes.size(), 1u);
}

}  // namespace
}  // namespace tavrel::flow
