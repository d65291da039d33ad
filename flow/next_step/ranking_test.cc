#include "flow/next_step/ranking.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tavrel::flow {
namespace {

using Tier = WorkUnderstanding::RankHint::Tier;

FlowLane lane(int64_t id, FlowLaneKind kind, FlowPending pending = FlowPending::none,
              int64_t ordinal = 0) {
  FlowLane l;
  l.id = id;
  l.kind = kind;
  l.pending = pending;
  l.ordinal = ordinal ? ordinal : id;
  l.createdAt = 1000 * id;
  l.run = FlowRun::running;
  l.providerSessionID = "p";
  return l;
}

FlowRankingContext withHint(int64_t id, Tier tier, FlowRankingContext c = {}) {
  c.work[id] = WorkUnderstanding::RankHint{.tier = tier};
  return c;
}

// Every tier the ranking gives, with the reason and the rule that gives it.
TEST(FlowRanking, ReasonsAndTiers) {
  FlowLane unconfirmed = lane(1, FlowLaneKind::agent);
  unconfirmed.providerSessionID.reset();
  unconfirmed.run = FlowRun::idle;
  FlowRankingContext filling{.fillingWait = true};
  FlowRankingContext front{.previousFrontLaneID = 1};
  struct Case {
    std::string name;
    FlowLane lane;
    FlowRankingContext context;
    FlowRankReason reason;
    int tier;
  };
  const std::vector<Case> cases = {
      {"due work", lane(1, FlowLaneKind::work, FlowPending::due), {}, FlowRankReason::deadline, 0},
      {"soon event",
       lane(1, FlowLaneKind::event, FlowPending::soon),
       {},
       FlowRankReason::deadline,
       0},
      {"deadline hint", lane(1, FlowLaneKind::work), withHint(1, Tier::deadline),
       FlowRankReason::deadline, 0},
      {"agent asks input despite a deadline hint",
       lane(1, FlowLaneKind::agent, FlowPending::needsInput), withHint(1, Tier::deadline),
       FlowRankReason::blocked, 2},
      {"agent asks permission",
       lane(1, FlowLaneKind::agent, FlowPending::needsPermission),
       {},
       FlowRankReason::blocked,
       2},
      {"blocking hint", lane(1, FlowLaneKind::work), withHint(1, Tier::blocking),
       FlowRankReason::blocked, 2},
      {"turn ended",
       lane(1, FlowLaneKind::agent, FlowPending::turnEnded),
       {},
       FlowRankReason::waiting,
       3},
      {"needs-action hint", lane(1, FlowLaneKind::work), withHint(1, Tier::needsAction),
       FlowRankReason::waiting, 3},
      {"waiting hint ignored while something is pending",
       lane(1, FlowLaneKind::agent, FlowPending::turnEnded), withHint(1, Tier::waiting),
       FlowRankReason::waiting, 3},
      {"resume hint falls through", lane(1, FlowLaneKind::review, FlowPending::reviewRequested),
       withHint(1, Tier::resume), FlowRankReason::waiting, 3},
      {"previous front with turn ended", lane(1, FlowLaneKind::agent, FlowPending::turnEnded),
       front, FlowRankReason::waiting, 3},
      {"previous front", lane(1, FlowLaneKind::work), front, FlowRankReason::previousFront, 4},
      {"review filling the wait", lane(1, FlowLaneKind::review), filling,
       FlowRankReason::fillTheWait, 5},
      {"conversation filling the wait", lane(1, FlowLaneKind::conversation), filling,
       FlowRankReason::fillTheWait, 6},
      {"untouched agent", lane(1, FlowLaneKind::agent), filling, FlowRankReason::untouched, 7},
      {"conversation asking input",
       lane(1, FlowLaneKind::conversation, FlowPending::needsInput),
       {},
       FlowRankReason::untouched,
       7},
      {"untouched work while filling", lane(1, FlowLaneKind::work), filling,
       FlowRankReason::untouched, 9},
      {"unconfirmed agent", unconfirmed, {}, FlowRankReason::unconfirmed, 10},
      {"unknown hint", lane(1, FlowLaneKind::work), withHint(1, Tier::unknown),
       FlowRankReason::untouched, 11},
      {"waiting hint", lane(1, FlowLaneKind::work), withHint(1, Tier::waiting),
       FlowRankReason::untouched, 12},
      {"deferred hint over needs input", lane(1, FlowLaneKind::agent, FlowPending::needsInput),
       withHint(1, Tier::deferred), FlowRankReason::untouched, 13},
  };
  for (const Case& c : cases) {
    FlowRankReason reason = FlowRanking::reason(c.lane, c.context);
    EXPECT_EQ(reason, c.reason) << c.name;
    EXPECT_EQ(FlowRanking::tier(reason, c.lane, c.context), c.tier) << c.name;
  }
}

std::vector<int64_t> order(const std::vector<FlowLane>& lanes, const FlowRankingContext& c) {
  std::vector<int64_t> ids;
  for (const FlowRankedLane& r : FlowRanking::rank(lanes, c)) ids.push_back(r.lane.id);
  return ids;
}

TEST(FlowRanking, OrderAndTieBreaks) {
  EXPECT_TRUE(FlowRanking::rank({}, {}).empty());
  FlowLane closed = lane(1, FlowLaneKind::work, FlowPending::due);
  closed.lifetime = FlowLifetime::closed;
  EXPECT_TRUE(FlowRanking::rank({closed}, {}).empty());

  // The longest wait leads among waiting lanes, whatever the ordinals.
  FlowLane early = lane(1, FlowLaneKind::agent, FlowPending::turnEnded, 9);
  early.pendingSince = 5000;
  FlowLane late = lane(2, FlowLaneKind::agent, FlowPending::turnEnded, 1);
  late.pendingSince = 8000;
  EXPECT_EQ(order({late, early}, {}), (std::vector<int64_t>{1, 2}));
  // Without a pending-since time the lane competes with its creation time (lane 3: 3000).
  FlowLane created = lane(3, FlowLaneKind::review, FlowPending::reviewRequested, 5);
  EXPECT_EQ(order({late, early, created}, {}), (std::vector<int64_t>{3, 1, 2}));

  // Untouched lanes: ordinal, then id, whatever their pending-since.
  FlowLane a = lane(10, FlowLaneKind::agent, FlowPending::none, 2);
  a.pendingSince = 1;
  FlowLane b = lane(11, FlowLaneKind::agent, FlowPending::none, 1);
  FlowLane c = lane(12, FlowLaneKind::agent, FlowPending::none, 1);
  EXPECT_EQ(order({a, c, b}, {}), (std::vector<int64_t>{11, 12, 10}));

  // Filling the wait: review, conversation, untouched agent, then the work lane.
  FlowRankingContext filling{.fillingWait = true};
  std::vector<FlowLane> lanes = {lane(20, FlowLaneKind::work), lane(21, FlowLaneKind::agent),
                                 lane(22, FlowLaneKind::conversation),
                                 lane(23, FlowLaneKind::review)};
  EXPECT_EQ(order(lanes, filling), (std::vector<int64_t>{23, 22, 21, 20}));

  // A due work lane leads every blocked lane; a deferred one is last.
  std::vector<FlowLane> mixed = {lane(30, FlowLaneKind::agent, FlowPending::needsInput),
                                 lane(31, FlowLaneKind::agent, FlowPending::needsInput),
                                 lane(32, FlowLaneKind::work, FlowPending::due)};
  EXPECT_EQ(order(mixed, withHint(30, Tier::deferred)), (std::vector<int64_t>{32, 31, 30}));

  // The same list whatever the input order; ranks have no gaps.
  std::vector<FlowLane> all = {early, late, created, a, b, c};
  all.insert(all.end(), lanes.begin(), lanes.end());
  std::vector<FlowRankedLane> expected = FlowRanking::rank(all, filling);
  std::reverse(all.begin(), all.end());
  EXPECT_EQ(FlowRanking::rank(all, filling), expected);
  for (size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(expected[i].rank, static_cast<int64_t>(i + 1));
}

TEST(FlowRanking, FillingTheWait) {
  EXPECT_TRUE(FlowRanking::isFillingWait(100000 - 60000, 100000));
  EXPECT_FALSE(FlowRanking::isFillingWait(100000 - 60001, 100000));
  EXPECT_FALSE(FlowRanking::isFillingWait(std::nullopt, 100000));
  EXPECT_TRUE(FlowRanking::isFillingWait(200000, 100000));
  EXPECT_FALSE(FlowRanking::isFillingWait(INT64_MIN, INT64_MAX));
}

TEST(FlowRankReason, Words) {
  EXPECT_EQ(enumText(FlowRankReason::previousFront), "previous_front");
  EXPECT_EQ(enumFromText<FlowRankReason>("fill_the_wait"), FlowRankReason::fillTheWait);
  EXPECT_EQ(enumFromText<FlowRankReason>("fillTheWait"), std::nullopt);
}

}  // namespace
}  // namespace tavrel::flow
