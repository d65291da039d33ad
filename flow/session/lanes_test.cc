#include "flow/session/lanes.h"

#include <gtest/gtest.h>

#include <limits>

#include "flow/session/limits.h"
#include "store/store_errors.h"

namespace tavrel::flow {
namespace {

template <TextEnum E>
std::vector<std::string> wordsOf() {
  std::vector<std::string> words;
  for (E e : enumCases<E>()) {
    EXPECT_EQ(enumFromText<E>(enumText(e)), e);
    words.emplace_back(enumText(e));
  }
  return words;
}

using Words = std::vector<std::string>;

TEST(FlowLaneWords, EveryCaseHasOneStoredWordInOrder) {
  EXPECT_EQ(wordsOf<FlowLaneKind>(), (Words{"agent", "work", "conversation", "review", "event"}));
  EXPECT_EQ(wordsOf<FlowRun>(), (Words{"idle", "running", "finished", "failed", "unknown"}));
  EXPECT_EQ(wordsOf<FlowPending>(), (Words{"none", "turn_ended", "needs_input", "needs_permission",
                                           "review_requested", "due", "soon"}));
  EXPECT_EQ(wordsOf<FlowFocus>(), (Words{"front", "away"}));
  EXPECT_EQ(wordsOf<FlowLifetime>(), (Words{"open", "closed"}));
  EXPECT_EQ(wordsOf<FlowField>(), (Words{"run", "pending", "focus", "lifetime"}));
  EXPECT_EQ(wordsOf<FlowCloseReason>(),
            (Words{"user_done", "user_dropped", "session_end", "evicted_by_hook", "never_confirmed",
                   "agent_ended", "idle_expired"}));
  EXPECT_EQ(wordsOf<FlowEndReason>(), (Words{"time", "stop", "idle", "lock", "flag"}));
  EXPECT_EQ(wordsOf<FlowSessionSource>(), (Words{"island", "composer", "cli", "ambient"}));
}

TEST(FlowLaneWords, ReadingIsExact) {
  EXPECT_EQ(enumFromText<FlowPending>("turn_ended"), FlowPending::turnEnded);
  for (const char* word : {"turnEnded", "TURN_ENDED", " none", "none ", ""}) {
    EXPECT_FALSE(enumFromText<FlowPending>(word)) << word;
  }
  EXPECT_TRUE(isWaiting(FlowPending::soon));
  EXPECT_FALSE(isWaiting(FlowPending::none));
}

FlowLane lane(int64_t id, FlowLifetime lifetime = FlowLifetime::open,
              FlowPending pending = FlowPending::none) {
  return FlowLane{.id = id, .sessionID = 1, .lifetime = lifetime, .pending = pending};
}

TEST(FlowSession, NextLaneIDFollowsTheLargestIdUnlessGiven) {
  FlowSession s;
  s.lanes = {lane(3), lane(9), lane(4)};
  EXPECT_EQ(FlowSession::withComputedNextLaneID(s).nextLaneID, 10);
  EXPECT_EQ(FlowSession::withComputedNextLaneID(FlowSession{}).nextLaneID, 1);
  s.nextLaneID = 2;  // given: kept even below a lane's id
  EXPECT_EQ(s.nextLaneID, 2);
  // No id is left above the largest 64-bit integer: a store error, never a wrap.
  s.lanes = {lane(std::numeric_limits<int64_t>::max())};
  EXPECT_THROW(FlowSession::withComputedNextLaneID(s), store::StoreError);
}

TEST(FlowSession, OpenAndWaitingLanes) {
  FlowSession s;
  s.lanes = {lane(1), lane(2, FlowLifetime::closed, FlowPending::needsInput),
             lane(3, FlowLifetime::open, FlowPending::due)};
  std::vector<FlowLane> open = s.openLanes();
  ASSERT_EQ(open.size(), 2u);
  EXPECT_EQ(open[0].id, 1);
  EXPECT_EQ(open[1].id, 3);
  EXPECT_EQ(s.openLaneCount(), 2);
  EXPECT_EQ(s.waitingCount(), 1);  // the closed lane's needs_input does not count
  EXPECT_TRUE(s.isOpen());
  s.endedAt = 5;
  EXPECT_FALSE(s.isOpen());
}

TEST(FlowSession, FindingLanes) {
  FlowSession s;
  FlowLane closed = lane(1, FlowLifetime::closed);
  closed.providerSessionID = "p";
  FlowLane open = lane(2);
  open.providerSessionID = "p";
  FlowLane other = lane(3);
  other.providerSessionID = "P";
  s.lanes = {closed, open, other};
  EXPECT_EQ(s.laneOfProvider("p")->id, 2);  // the closed lane of the same provider is skipped
  EXPECT_EQ(s.laneOfProvider("P")->id, 3);  // exact: case counts
  EXPECT_FALSE(s.laneOfProvider(" p"));
  EXPECT_EQ(s.lane(1)->lifetime, FlowLifetime::closed);  // by id, open or closed
  EXPECT_FALSE(s.lane(7));

  FlowLane changed = open;
  changed.title = "changed";
  s.replace(changed);
  EXPECT_EQ(s.lanes[1].title, "changed");
  FlowSession before = s;
  s.replace(lane(99));
  EXPECT_EQ(s, before);
}

TEST(FlowLane, UnconfirmedAgentAndFieldWords) {
  FlowLane agent{.kind = FlowLaneKind::agent, .run = FlowRun::running};
  EXPECT_FALSE(agent.isUnconfirmedAgent());
  agent.run = FlowRun::idle;
  EXPECT_TRUE(agent.isUnconfirmedAgent());
  for (auto change : std::vector<std::function<void(FlowLane&)>>{
           [](FlowLane& l) { l.providerSessionID = "p"; },
           [](FlowLane& l) { l.pending = FlowPending::needsInput; },
           [](FlowLane& l) { l.byHand = true; }, [](FlowLane& l) { l.kind = FlowLaneKind::work; },
           [](FlowLane& l) { l.lifetime = FlowLifetime::closed; }}) {
    FlowLane l = agent;
    change(l);
    EXPECT_FALSE(l.isUnconfirmedAgent());
  }
  FlowLane front{.focus = FlowFocus::front};
  EXPECT_EQ(front.value(FlowField::focus), "front");
  EXPECT_EQ(front.value(FlowField::pending), "none");
  EXPECT_EQ(front.value(FlowField::run), "unknown");
  EXPECT_EQ(front.value(FlowField::lifetime), "open");
  front.pending = FlowPending::reviewRequested;
  EXPECT_TRUE(front.isWaiting());
}

TEST(FlowLimits, ServedByAndRanges) {
  EXPECT_EQ(FlowLimits::sensorCallsPerHourServedBy("decision"), 1800);
  for (std::optional<std::string_view> other :
       {std::optional<std::string_view>("Decision"), std::optional<std::string_view>(""),
        std::optional<std::string_view>()}) {
    EXPECT_EQ(FlowLimits::sensorCallsPerHourServedBy(other), 180);
  }
  EXPECT_TRUE(FlowLimits::nightlyWindow.contains(1));
  EXPECT_TRUE(FlowLimits::nightlyWindow.contains(5));
  EXPECT_FALSE(FlowLimits::nightlyWindow.contains(6));
  EXPECT_FALSE(FlowLimits::windowReadLaneConfidence);
  EXPECT_FALSE(FlowLimits::windowReadRelationConfidence);
  EXPECT_EQ(FlowLimits::doNowChoicesMinutes, (std::array<int64_t, 5>{5, 10, 30, 60, 120}));
}

}  // namespace
}  // namespace tavrel::flow
