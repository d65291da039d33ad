#include "flow/session/reducer.h"

#include <gtest/gtest.h>

#include <limits>

#include "store/store_errors.h"

namespace tavrel::flow {
namespace {

using Kind = FlowEffect::Kind;

FlowLane makeLane(int64_t id, FlowLaneKind kind = FlowLaneKind::agent) {
  return FlowLane{.id = id,
                  .sessionID = 1,
                  .kind = kind,
                  .title = "lane " + std::to_string(id),
                  .ordinal = id - 1,
                  .createdAt = 100 + id};
}

// An agent lane proposed from a terminal window that no hook has confirmed.
FlowLane proposedAgent(int64_t id, const std::string& cwd = "/nonexistent/src/app") {
  FlowLane l = makeLane(id);
  l.anchor = LaneAnchor{.app = "com.apple.Terminal", .cwd = cwd, .windowNumber = 10};
  return l;
}

FlowSession sessionWith(std::vector<FlowLane> lanes) {
  FlowSession s{
      .id = 1, .startedAt = 1, .plannedEndAt = 1'000'000, .source = FlowSessionSource::cli};
  s.lanes = std::move(lanes);
  return FlowSession::withComputedNextLaneID(std::move(s));
}

FlowObservation hookRun(FlowRun run, const std::string& provider, std::optional<std::string> key,
                        int64_t at = 1000, std::optional<FlowLaneProposal> proposal = {}) {
  return FlowObservation::run(run, std::nullopt, provider, FlowSource::hook("PreToolUse"),
                              FlowChannel::hook, std::move(key), std::nullopt, std::nullopt, at,
                              std::nullopt, false, std::move(proposal));
}

FlowLaneProposal agentProposal(const std::string& provider, const std::string& cwd) {
  return {.kind = FlowLaneKind::agent,
          .title = "agent",
          .anchor = LaneAnchor{.app = "com.apple.Terminal", .cwd = cwd},
          .providerSessionID = provider};
}

FlowObservation setPending(int64_t lane, FlowPending pending, int64_t at,
                           std::optional<FlowDecision> decision = {},
                           FlowSource source = FlowSource::user(),
                           std::optional<int64_t> turn = {}) {
  return FlowObservation::pending(pending, lane, std::nullopt, std::move(source), FlowChannel::user,
                                  std::nullopt, std::nullopt, std::nullopt, at, turn,
                                  std::move(decision), std::nullopt);
}

FlowObservation setFocus(int64_t lane, FlowFocus focus, int64_t at) {
  return FlowObservation::focus(focus, lane, FlowSource::user(), FlowChannel::frontmost,
                                std::nullopt, std::nullopt, at);
}

std::vector<Kind> kinds(const FlowStep& step) {
  std::vector<Kind> out;
  for (const FlowEffect& e : step.effects) out.push_back(e.kind);
  return out;
}

const FlowObservation& recorded(const FlowEffect& e) {
  return std::get<FlowObservation>(*e.record);
}

void expectRefused(const FlowSession& session, const FlowObservation& o, FlowRefusal refusal) {
  const FlowStep step = FlowReducer::apply(session, o);
  ASSERT_EQ(step.effects.size(), 1u);
  EXPECT_EQ(step.effects[0], FlowEffect::refuse(refusal));
  EXPECT_EQ(step.session, session) << "a refused step changes nothing";
}

TEST(FlowReducer, GatesRefuseInOrder) {
  FlowLane closed = makeLane(2);
  closed.lifetime = FlowLifetime::closed;
  FlowLane atTurn4 = makeLane(3);
  atTurn4.turn = 4;
  atTurn4.appliedEventKeys.insert("seen");
  const FlowSession s = sessionWith({makeLane(1), closed, atTurn4});
  FlowSession ended = s;
  ended.endedAt = 50;

  FlowObservation unreadable = setPending(1, FlowPending::none, 10);
  unreadable.to = "bogus";
  expectRefused(ended, unreadable, FlowRefusal::sessionClosed);  // before readability
  expectRefused(s, unreadable, FlowRefusal::unreadableValue);
  FlowObservation blank = FlowObservation::lifetime(FlowLifetime::closed, 1, std::nullopt,
                                                    FlowSource::user(), FlowChannel::user, 10);
  blank.to = "closed ";
  expectRefused(s, blank, FlowRefusal::unreadableValue);
  FlowObservation pendingWordOnRun = hookRun(FlowRun::idle, "p", std::nullopt);
  pendingWordOnRun.to = "turn_ended";
  expectRefused(s, pendingWordOnRun, FlowRefusal::unreadableValue);

  expectRefused(s, setPending(9, FlowPending::due, 10), FlowRefusal::noLane);
  expectRefused(s, setPending(2, FlowPending::due, 10), FlowRefusal::laneClosed);
  expectRefused(s, setPending(3, FlowPending::due, 10, {}, FlowSource::user(), 3),
                FlowRefusal::staleTurn);
  FlowObservation seen = setPending(3, FlowPending::due, 10);
  seen.providerEventKey = "seen";
  expectRefused(s, seen, FlowRefusal::duplicateEvent);
  // Without a turn nothing is stale; with the lane's turn it is current.
  EXPECT_EQ(kinds(FlowReducer::apply(s, setPending(3, FlowPending::due, 10))),
            (std::vector<Kind>{Kind::record, Kind::showPill}));
  EXPECT_EQ(FlowReducer::apply(s, setPending(3, FlowPending::due, 10, {}, FlowSource::user(), 4))
                .session.lanes[2]
                .pending,
            FlowPending::due);

  // A proposal alone is not enough: no lane id and no provider session id.
  FlowObservation proposalOnly =
      hookRun(FlowRun::running, "p", std::nullopt, 10, agentProposal("p", "/src"));
  proposalOnly.providerSessionID.reset();
  expectRefused(s, proposalOnly, FlowRefusal::noLane);
  // A provider session with no lane and no proposal.
  expectRefused(s, hookRun(FlowRun::running, "nobody", std::nullopt), FlowRefusal::noLane);
}

TEST(FlowReducer, ProviderSessionsFindOpenLanesOnly) {
  FlowLane old = makeLane(1);
  old.providerSessionID = "p";
  old.lifetime = FlowLifetime::closed;
  const FlowSession s = sessionWith({old});
  const FlowStep step =
      FlowReducer::apply(s, hookRun(FlowRun::running, "p", "k1", 500, agentProposal("p", "/src")));
  ASSERT_EQ(step.session.lanes.size(), 2u);
  const FlowLane& opened = step.session.lanes[1];
  EXPECT_EQ(opened.id, 2);
  EXPECT_EQ(opened.providerSessionID, "p");
  EXPECT_EQ(opened.ordinal, 1);
  EXPECT_EQ(opened.createdAt, 500);
  EXPECT_EQ(opened.run, FlowRun::running);
  EXPECT_TRUE(opened.appliedEventKeys.contains("k1"));
  EXPECT_EQ(step.session.nextLaneID, 3);
  EXPECT_EQ(recorded(step.effects[0]).from, "unknown");
  EXPECT_EQ(recorded(step.effects[0]).laneID, 2);

  // A new lane whose observation names another turn than 0: nothing opens.
  FlowObservation stale = hookRun(FlowRun::running, "q", "k2", 600, agentProposal("q", "/src"));
  stale.turn = 1;
  expectRefused(s, stale, FlowRefusal::staleTurn);
}

TEST(FlowReducer, AHookClaimsTheOneProposedLaneOfItsFolder) {
  const FlowSession one = sessionWith({proposedAgent(1), proposedAgent(2, "/elsewhere")});
  const FlowStep claimed = FlowReducer::apply(
      one,
      hookRun(FlowRun::running, "sess", "k", 700, agentProposal("sess", "/NONEXISTENT/src/app/")));
  ASSERT_EQ(claimed.session.lanes.size(), 2u) << "claimed, not opened";
  EXPECT_EQ(claimed.session.lanes[0].providerSessionID, "sess");
  EXPECT_EQ(claimed.session.lanes[0].run, FlowRun::running);
  EXPECT_EQ(claimed.session.nextLaneID, one.nextLaneID);

  // Two candidates for the same folder: neither is claimed; a third lane opens.
  const FlowSession two = sessionWith({proposedAgent(1), proposedAgent(2)});
  const FlowStep third = FlowReducer::apply(
      two,
      hookRun(FlowRun::running, "sess", "k", 700, agentProposal("sess", "/nonexistent/src/app")));
  ASSERT_EQ(third.session.lanes.size(), 3u);
  EXPECT_FALSE(third.session.lanes[0].providerSessionID);
  EXPECT_FALSE(third.session.lanes[1].providerSessionID);
  EXPECT_EQ(third.session.lanes[2].providerSessionID, "sess");

  // Only hooks claim: another channel opens a lane of its own.
  FlowObservation detector = hookRun(FlowRun::running, "sess", std::nullopt, 700,
                                     agentProposal("sess", "/nonexistent/src/app"));
  detector.channel = FlowChannel::frontmost;
  EXPECT_EQ(FlowReducer::apply(one, detector).session.lanes.size(), 3u);
}

std::vector<FlowLane> twentyOpenLanes() {
  std::vector<FlowLane> lanes;
  for (int64_t id = 1; id <= 20; ++id) {
    FlowLane l = proposedAgent(id, "/f" + std::to_string(id));
    l.createdAt = id == 7 || id == 8 ? 50 : 100 + id;  // 7 and 8 are the oldest, tied
    lanes.push_back(l);
  }
  return lanes;
}

TEST(FlowReducer, AFullSessionEvictsForHooksOnly) {
  const FlowSession full = sessionWith(twentyOpenLanes());
  FlowObservation viaDetector =
      hookRun(FlowRun::running, "s", std::nullopt, 900, agentProposal("s", "/new"));
  viaDetector.channel = FlowChannel::backgroundRead;
  expectRefused(full, viaDetector, FlowRefusal::tooManyLanes);

  const FlowStep step = FlowReducer::apply(
      full, hookRun(FlowRun::running, "s", "k", 900, agentProposal("s", "/new")));
  ASSERT_EQ(kinds(step), (std::vector<Kind>{Kind::record, Kind::record}));
  const FlowObservation& eviction = recorded(step.effects[0]);
  EXPECT_EQ(eviction.laneID, 8) << "the oldest, ties to the higher id";
  EXPECT_EQ(eviction.field, FlowField::lifetime);
  EXPECT_EQ(eviction.from, "open");
  EXPECT_EQ(eviction.to, "closed");
  EXPECT_EQ(eviction.evidence, "evicted: a hook needed the lane");
  EXPECT_EQ(eviction.closeReason, FlowCloseReason::evictedByHook);
  EXPECT_EQ(eviction.channel, FlowChannel::hook);
  EXPECT_EQ(eviction.source, FlowSource::hook("PreToolUse"));
  EXPECT_EQ(eviction.turn, 0);
  EXPECT_FALSE(eviction.providerEventKey);
  const FlowLane& evicted = *step.session.findLane(8);
  EXPECT_EQ(evicted.lifetime, FlowLifetime::closed);
  EXPECT_EQ(evicted.closeReason, FlowCloseReason::evictedByHook);
  EXPECT_EQ(evicted.closedAt, 900);
  EXPECT_EQ(step.session.openLaneCount(), 20);
  EXPECT_EQ(recorded(step.effects[1]).laneID, 21);

  // None evictable: pinned, by hand, confirmed, tied to a task, or already running.
  std::vector<FlowLane> kept = twentyOpenLanes();
  for (FlowLane& l : kept) {
    switch (l.id % 5) {
      case 0:
        l.pinned = true;
        break;
      case 1:
        l.byHand = true;
        break;
      case 2:
        l.providerSessionID = "x" + std::to_string(l.id);
        break;
      case 3:
        l.anchor.taskID = 4;
        break;
      default:
        l.run = FlowRun::running;
    }
  }
  const FlowSession stuck = sessionWith(kept);
  expectRefused(stuck, hookRun(FlowRun::running, "s", "k", 900, agentProposal("s", "/new")),
                FlowRefusal::tooManyLanes);
}

TEST(FlowReducer, RepeatedEventsAndUnchangedValues) {
  FlowLane l = makeLane(1);
  l.run = FlowRun::running;
  l.providerSessionID = "p";
  const FlowSession s = sessionWith({l});
  const FlowStep same = FlowReducer::apply(s, hookRun(FlowRun::running, "p", "k", 10));
  EXPECT_TRUE(same.effects.empty()) << "no record for a value the lane has";
  EXPECT_TRUE(same.session.lanes[0].appliedEventKeys.contains("k"));
  FlowLane expected = l;
  expected.appliedEventKeys.insert("k");
  EXPECT_EQ(same.session.lanes[0], expected);
  // The same key again, on the returned session: refused, even though nothing changed.
  expectRefused(same.session, hookRun(FlowRun::idle, "p", "k", 11), FlowRefusal::duplicateEvent);

  // The same value with a turn bump takes the change path.
  FlowLane busy = l;
  busy.turn = 2;
  busy.finishedAt = 1;
  busy.firstAttentionAt = 2;
  busy.decisionAt = 3;
  busy.sustainedAt = 4;
  FlowObservation bump = hookRun(FlowRun::running, "p", "b", 20);
  bump.bumpsTurn = true;
  const FlowStep bumped = FlowReducer::apply(sessionWith({busy}), bump);
  const FlowLane& after = bumped.session.lanes[0];
  EXPECT_EQ(after.turn, 3);
  EXPECT_FALSE(after.finishedAt || after.firstAttentionAt || after.decisionAt || after.sustainedAt);
  EXPECT_EQ(recorded(bumped.effects[0]).turn, 2) << "the record carries the turn before the bump";
  // A finished run with a bump ends with no finish time: the bump comes after the rule.
  FlowObservation finish = hookRun(FlowRun::finished, "p", "f", 30);
  finish.bumpsTurn = true;
  EXPECT_FALSE(FlowReducer::apply(sessionWith({busy}), finish).session.lanes[0].finishedAt);
}

TEST(FlowReducer, PendingRulesAndTheirEffects) {
  FlowLane agent = makeLane(1);
  agent.turn = 5;
  agent.focus = FlowFocus::front;
  FlowLane waiting = makeLane(2, FlowLaneKind::work);
  waiting.pending = FlowPending::due;
  const FlowSession s = sessionWith({agent, waiting});

  const FlowStep ended = FlowReducer::apply(s, setPending(1, FlowPending::turnEnded, 40));
  EXPECT_EQ(kinds(ended),
            (std::vector<Kind>{Kind::record, Kind::buildIntentCheck, Kind::showPill}));
  EXPECT_EQ(ended.effects[1], FlowEffect::buildIntentCheck(1, 5));
  EXPECT_EQ(ended.effects[2], FlowEffect::showPill(FlowPillState::waiting(2)));
  EXPECT_EQ(ended.session.lanes[0].pendingSince, 40);
  EXPECT_EQ(ended.session.lanes[0].firstAttentionAt, 40) << "in front while it starts waiting";

  FlowSession answered = ended.session;
  const FlowStep redo = FlowReducer::apply(
      answered, setPending(1, FlowPending::none, 50, FlowDecision::redo("add tests")));
  EXPECT_EQ(kinds(redo),
            (std::vector<Kind>{Kind::record, Kind::raise, Kind::offerFollowUp, Kind::showPill}));
  EXPECT_EQ(redo.effects[1], FlowEffect::raise(1));
  EXPECT_EQ(redo.effects[2], FlowEffect::offerFollowUp("add tests"));
  EXPECT_EQ(redo.effects[3], FlowEffect::showPill(FlowPillState::waiting(1)));
  EXPECT_EQ(redo.session.lanes[0].decisionAt, 50);
  EXPECT_FALSE(redo.session.lanes[0].pendingSince);

  EXPECT_EQ(kinds(FlowReducer::apply(answered,
                                     setPending(1, FlowPending::none, 50, FlowDecision::marked()))),
            (std::vector<Kind>{Kind::record, Kind::showPill}));
  EXPECT_EQ(kinds(FlowReducer::apply(answered,
                                     setPending(1, FlowPending::none, 50, FlowDecision::accept()))),
            (std::vector<Kind>{Kind::record, Kind::raise, Kind::showPill}));
  // A work lane's turn_ended builds no intent check.
  EXPECT_EQ(kinds(FlowReducer::apply(s, setPending(2, FlowPending::turnEnded, 60))),
            (std::vector<Kind>{Kind::record, Kind::showPill}));
}

TEST(FlowReducer, HookLanesIgnoreDetectorsButTurnEndingMayNarrow) {
  FlowLane hooked = makeLane(1);
  hooked.providerSessionID = "p";
  hooked.pending = FlowPending::turnEnded;
  hooked.turn = 2;
  const FlowSession s = sessionWith({hooked});
  auto detector = [](const std::string& name, FlowPending to, std::optional<int64_t> turn) {
    return setPending(1, to, 70, {}, FlowSource::detector(name), turn);
  };
  const FlowStep narrowed =
      FlowReducer::apply(s, detector("TurnEnding", FlowPending::needsInput, 2));
  EXPECT_EQ(narrowed.session.lanes[0].pending, FlowPending::needsInput);
  EXPECT_EQ(kinds(narrowed), (std::vector<Kind>{Kind::record, Kind::showPill}));
  for (const FlowObservation& ignored :
       {detector("AgentWaiting", FlowPending::needsInput, 2),
        detector("TurnEnding", FlowPending::needsInput, std::nullopt),
        detector("TurnEnding", FlowPending::due, 2)}) {
    const FlowStep step = FlowReducer::apply(s, ignored);
    EXPECT_EQ(step.session.lanes[0].pending, FlowPending::turnEnded);
    EXPECT_EQ(kinds(step), (std::vector<Kind>{Kind::record}));
  }
  FlowObservation run = FlowObservation::run(
      FlowRun::finished, 1, std::nullopt, FlowSource::detector("TurnEnding"),
      FlowChannel::frontmost, std::nullopt, std::nullopt, std::nullopt, 70, 2, false, std::nullopt);
  EXPECT_EQ(FlowReducer::apply(s, run).session.lanes[0].run, FlowRun::unknown);

  // A detector's proposal opens the lane, but its value is only recorded: the new lane has a
  // provider session id.
  FlowObservation opening =
      hookRun(FlowRun::running, "new", std::nullopt, 80, agentProposal("new", "/x"));
  opening.source = FlowSource::detector("AgentWaiting");
  opening.channel = FlowChannel::frontmost;
  const FlowStep opened = FlowReducer::apply(s, opening);
  ASSERT_EQ(opened.session.lanes.size(), 2u);
  EXPECT_EQ(opened.session.lanes[1].run, FlowRun::unknown);
  EXPECT_EQ(kinds(opened), (std::vector<Kind>{Kind::record}));
}

TEST(FlowReducer, SustainedFocus) {
  FlowSession s = sessionWith({makeLane(1)});
  s = FlowReducer::apply(s, setFocus(1, FlowFocus::front, 1000)).session;
  EXPECT_EQ(s.lanes[0].focusSince, 1000);
  const FlowStep early = FlowReducer::apply(s, setFocus(1, FlowFocus::front, 1000 + 119'999));
  EXPECT_FALSE(early.session.lanes[0].sustainedAt);
  EXPECT_TRUE(early.effects.empty());
  const FlowStep held = FlowReducer::apply(s, setFocus(1, FlowFocus::front, 1000 + 120'000));
  EXPECT_EQ(held.session.lanes[0].sustainedAt, 121'000);
  EXPECT_TRUE(held.effects.empty());
  const FlowStep later = FlowReducer::apply(held.session, setFocus(1, FlowFocus::front, 500'000));
  EXPECT_EQ(later.session.lanes[0].sustainedAt, 121'000) << "once per focus episode";
  // A new episode may become sustained again.
  FlowSession again =
      FlowReducer::apply(later.session, setFocus(1, FlowFocus::away, 600'000)).session;
  EXPECT_FALSE(again.lanes[0].focusSince);
  again = FlowReducer::apply(again, setFocus(1, FlowFocus::front, 700'000)).session;
  EXPECT_EQ(FlowReducer::apply(again, setFocus(1, FlowFocus::front, 820'000))
                .session.lanes[0]
                .sustainedAt,
            820'000);
}

TEST(FlowReducer, ClosingALane) {
  FlowLane waiting = makeLane(1);
  waiting.pending = FlowPending::needsPermission;
  waiting.focus = FlowFocus::front;
  waiting.focusSince = 5;
  FlowLane other = makeLane(2);
  other.pending = FlowPending::due;
  const FlowSession s = sessionWith({waiting, other});
  const FlowStep step =
      FlowReducer::apply(s, FlowObservation::lifetime(FlowLifetime::closed, 1, std::nullopt,
                                                      FlowSource::user(), FlowChannel::user, 90));
  const FlowLane& closed = step.session.lanes[0];
  EXPECT_EQ(closed.closeReason, FlowCloseReason::userDone);
  EXPECT_EQ(closed.closedAt, 90);
  EXPECT_EQ(closed.focus, FlowFocus::away);
  EXPECT_FALSE(closed.focusSince);
  EXPECT_EQ(step.effects.back(), FlowEffect::showPill(FlowPillState::waiting(1)));
  expectRefused(step.session, setPending(1, FlowPending::none, 95), FlowRefusal::laneClosed);
}

TEST(FlowReducer, NoLaneIdLeftIsAStoreError) {
  FlowSession s = sessionWith({});
  s.nextLaneID = std::numeric_limits<int64_t>::max();
  EXPECT_THROW(
      FlowReducer::apply(s, hookRun(FlowRun::running, "p", "k", 1, agentProposal("p", "/x"))),
      store::StoreError);
}

}  // namespace
}  // namespace tavrel::flow
