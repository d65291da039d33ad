// Real processes on one database file (tavrel-test-flow-race): callers racing to open the
// ambient session get the same session and apply a hook event delivered to both once; a
// flag edit from another process survives this process's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <sstream>

#include "flow/session/session_store.h"
#include "store/flow/flow_test_support.h"
#include "store/ownership/write_lease_test_support.h"

namespace tavrel::flow {
namespace {

using store::flowtest::FileStore;
using store::flowtest::scalar;
using store::testing::LeaseHolderProcess;

std::string helper() { return std::string(TAVREL_BINARY_DIR) + "/tests/tavrel-test-flow-race"; }

struct Round {
  int index = -1;
  int64_t session = 0;
  std::string outcome;
};

Round parse(const std::string& line) {
  std::istringstream in(line);
  std::string word;
  Round r;
  in >> word >> r.index >> r.session >> r.outcome;
  return r;
}

TEST(FlowSessionStoreRace, RacersShareTheOpenSessionAndApplyTheEventOnce) {
  constexpr int kRounds = 1000;
  // A racer that has ended must fail the test, not end it: writing to its closed input
  // would raise SIGPIPE.
  ::signal(SIGPIPE, SIG_IGN);
  FileStore db;
  FlowSessionStore sessions(*db);
  std::vector<std::unique_ptr<LeaseHolderProcess>> racers;
  for (int i = 0; i < 2; ++i) {
    racers.push_back(std::make_unique<LeaseHolderProcess>(
        helper(), std::vector<std::string>{"rounds", db.path(), std::to_string(kRounds)}));
  }
  for (auto& r : racers) ASSERT_EQ(r->readLine(30), "ready");
  int failures = 0;
  for (int i = 0; i < kRounds && failures < 5; ++i) {
    for (auto& r : racers) r->stop();  // one line: the next round
    std::vector<Round> rounds;
    for (auto& r : racers) rounds.push_back(parse(r->readLine(30)));
    std::vector<std::string> outcomes{rounds[0].outcome, rounds[1].outcome};
    std::sort(outcomes.begin(), outcomes.end());
    const int64_t open = scalar(*db, "SELECT COUNT(*) FROM flow_sessions WHERE ended_at IS NULL");
    const int64_t applied =
        scalar(*db, "SELECT COUNT(*) FROM flow_lane_observations WHERE provider_event_key = ?",
               {"round-" + std::to_string(i)});
    const bool ok = rounds[0].index == i && rounds[1].index == i &&
                    rounds[0].session == rounds[1].session && open == 1 && applied == 1 &&
                    outcomes == std::vector<std::string>{"applied", "duplicate_event"};
    EXPECT_TRUE(ok) << "round " << i << ": sessions " << rounds[0].session << " and "
                    << rounds[1].session << ", " << open << " open, outcomes " << outcomes[0]
                    << " and " << outcomes[1] << ", event stored " << applied << " times";
    if (!ok) ++failures;
    // Start the next round with no session open.
    for (const store::FlowSessionRecord& s : store::flowSessions(*db, 0, 1'000'000, 100)) {
      if (!s.endedAt)
        sessions.end(FlowSession{.id = *s.id}, 1000 + 10 * int64_t{i} + 5, FlowEndReason::stop);
    }
  }
  if (failures > 0) {
    for (auto& r : racers) r->killHard();
    return;
  }
  // After the last round each racer says so and ends.
  for (auto& r : racers) {
    EXPECT_EQ(r->readLine(30), "done");
    EXPECT_EQ(r->wait(), 0);
  }
}

TEST(FlowSessionStoreRace, AnotherProcessesFlagEditSurvives) {
  FileStore db;
  FlowSessionStore sessions(*db);
  const FlowSession s = sessions.ensureOpen(100);
  const FlowLane base = sessions
                            .addLane(s,
                                     {.kind = FlowLaneKind::agent,
                                      .title = "agent",
                                      .anchor = LaneAnchor{.app = "com.apple.Terminal",
                                                           .titleSource = FlowTitleSource::window},
                                      .providerSessionID = "a"},
                                     110)
                            ->second;
  // Another process sets the working folder after this one read the lane.
  LeaseHolderProcess other(helper(), {"flags", db.path(), std::to_string(base.id)});
  ASSERT_EQ(other.readLine(30), "ready");
  other.stop();
  ASSERT_EQ(other.readLine(30), "flagged");
  EXPECT_EQ(other.wait(), 0);

  LaneAnchor mine = base.anchor;
  mine.workURL = "https://github.com/org/repo/pull/7";
  const FlowLane merged =
      sessions.setFlags(base, std::nullopt, true, std::nullopt, mine, std::string("PR 7"));
  EXPECT_EQ(merged.anchor.cwd, "/from/another/process");
  EXPECT_EQ(merged.anchor.workURL, "https://github.com/org/repo/pull/7");
  EXPECT_TRUE(merged.pinned);
  const FlowLane stored = *sessions.loadOpen()->lane(base.id);
  EXPECT_EQ(stored.anchor, merged.anchor);
  EXPECT_EQ(stored.title, "PR 7");
}

}  // namespace
}  // namespace tavrel::flow
