#include "flow/next_step/task_build.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavrel::flow {
namespace {

constexpr int64_t kBuildNow = 1'700'000'000'000;
constexpr int64_t kHour = 3600000;

FlowTaskCandidate laneCandidate(std::string id, std::string title) {
  FlowTaskCandidate c;
  c.id = std::move(id);
  c.title = std::move(title);
  c.app = "Ghostty";
  c.source = FlowTaskSource::lane;
  c.laneID = 1;
  c.run = FlowRun::idle;
  c.lastTouchedAt = kBuildNow - kHour;
  return c;
}

TEST(FlowTaskQueue, DedupeKeys) {
  EXPECT_EQ(FlowTaskQueue::dedupeKey("Fix the Login page"), "fix login page");
  EXPECT_EQ(FlowTaskQueue::dedupeKey("login page: fix!"), "fix login page");
  EXPECT_EQ(FlowTaskQueue::dedupeKey("Send the invoice to the client"), "client invoice send");
  EXPECT_EQ(FlowTaskQueue::dedupeKey("Café résumé"), "cafe resume");
  EXPECT_EQ(FlowTaskQueue::dedupeKey("Письмо для Анны"), "анны письмо");
  EXPECT_EQ(FlowTaskQueue::dedupeKey("  a — I  "), "a — i");
}

TEST(FlowTaskQueue, DedupeMergesIntoThePreferredRow) {
  FlowTaskCandidate lane = laneCandidate("lane:1", "Send the invoice to the client");
  lane.lines = {"l1", "shared"};
  lane.waitingSince = kBuildNow - 2 * kHour;
  FlowTaskCandidate thread;
  thread.id = "thread:k";
  thread.title = "client invoice: send";
  thread.source = FlowTaskSource::promised;
  thread.lines = {"shared", "t1", "t2"};
  thread.count = 4;
  thread.waitingSince = kBuildNow - 5 * kHour;
  thread.lastTouchedAt = kBuildNow - 60000;
  thread.pinned = true;
  thread.why = "promised";
  auto rows = FlowTaskQueue::dedupe({lane, thread});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].id, "lane:1");
  EXPECT_EQ(rows[0].lines, (std::vector<std::string>{"l1", "shared", "t1"}));
  EXPECT_EQ(rows[0].count, 4);
  EXPECT_EQ(rows[0].waitingSince, kBuildNow - 5 * kHour);
  EXPECT_EQ(rows[0].lastTouchedAt, kBuildNow - 60000);
  EXPECT_TRUE(rows[0].pinned);
  EXPECT_EQ(rows[0].why, "promised");

  // An overdue promised row with a lane (weight 8) wins over a bare lane row (7).
  thread.laneID = 9;
  thread.pending = FlowPending::due;
  EXPECT_EQ(FlowTaskQueue::dedupe({lane, thread})[0].id, "thread:k");
  // Equal weights keep the first.
  FlowTaskCandidate list1{
      .id = "list:1", .title = "Renew the domain", .source = FlowTaskSource::list};
  FlowTaskCandidate list2 = list1;
  list2.id = "list:2";
  EXPECT_EQ(FlowTaskQueue::dedupe({list1, list2})[0].id, "list:1");
  FlowTaskCandidate screen = list1;
  screen.id = "screen";
  screen.source = FlowTaskSource::screen;
  FlowTaskCandidate typed = list1;
  typed.id = "next:3";
  typed.next = FlowTaskNext{3, FlowNextAct::planned};
  EXPECT_EQ(FlowTaskQueue::dedupe({screen, typed})[0].id, "next:3");
}

TEST(FlowTaskQueue, Scores) {
  FlowTaskCandidate waiting = laneCandidate("lane:1", "Fix the login page");
  waiting.reason = FlowRankReason::waiting;
  waiting.pending = FlowPending::turnEnded;
  waiting.waitingSince = kBuildNow - kHour;
  waiting.rank = 1;
  EXPECT_DOUBLE_EQ(FlowTaskQueue::score(waiting, kBuildNow), 0.7421);
  waiting.rank = 4;
  EXPECT_DOUBLE_EQ(FlowTaskQueue::score(waiting, kBuildNow), 0.7361);
  waiting.rank = 100;
  waiting.waitingSince = kBuildNow - 3 * 24 * kHour;
  EXPECT_DOUBLE_EQ(FlowTaskQueue::score(waiting, kBuildNow), 0.76);
  waiting.waitingSince = kBuildNow + kHour;  // in the future: no bonus
  EXPECT_DOUBLE_EQ(FlowTaskQueue::score(waiting, kBuildNow), 0.71);

  FlowTaskCandidate pinned = laneCandidate("lane:2", "Fix the login page");
  pinned.pinned = true;
  pinned.count = 9;
  pinned.waitingSince = kBuildNow - 2 * 24 * kHour;
  EXPECT_DOUBLE_EQ(FlowTaskQueue::score(pinned, kBuildNow), 1.0);  // 1.05 held to 1
  FlowTaskCandidate low = laneCandidate("lane:3", "Fix the login page");
  low.reason = FlowRankReason::unconfirmed;
  low.rank = 50;
  EXPECT_DOUBLE_EQ(FlowTaskQueue::score(low, kBuildNow), 0.09);
  FlowTaskCandidate nothing = laneCandidate("lane:4", "Fix the login page");
  nothing.next = FlowTaskNext{1, FlowNextAct::nothingYet};
  nothing.reason = FlowRankReason::deadline;
  EXPECT_DOUBLE_EQ(FlowTaskQueue::score(nothing, kBuildNow), 0.45);
  FlowTaskCandidate promised{.id = "t",
                             .title = "Send the slides",
                             .source = FlowTaskSource::promised,
                             .count = 2,
                             .pending = FlowPending::due};
  EXPECT_DOUBLE_EQ(FlowTaskQueue::score(promised, kBuildNow), 0.81);
}

TEST(FlowTaskQueue, KindsStatusesAndStaleness) {
  FlowTaskCandidate c = laneCandidate("lane:1", "Fix the login page");
  EXPECT_EQ(FlowTaskQueue::kind(c), FlowTaskKind::secondary);
  c.unconfirmed = true;
  EXPECT_EQ(FlowTaskQueue::kind(c), FlowTaskKind::noise);
  c.pinned = true;
  EXPECT_EQ(FlowTaskQueue::kind(c), FlowTaskKind::main);
  c.title = "zsh";
  EXPECT_EQ(FlowTaskQueue::kind(c), FlowTaskKind::noise);

  FlowTaskCandidate s = laneCandidate("lane:2", "Fix the login page");
  s.lastTouchedAt = kBuildNow - FlowTaskQueue::touchedRecentlyMs;
  EXPECT_EQ(FlowTaskQueue::status(s, kBuildNow), FlowTaskStatus::inProgress);
  s.lastTouchedAt = kBuildNow - FlowTaskQueue::dropAfterMs;
  EXPECT_FALSE(FlowTaskQueue::isStale(s, kBuildNow));
  EXPECT_EQ(FlowTaskQueue::status(s, kBuildNow), FlowTaskStatus::inProgress);
  s.lastTouchedAt = kBuildNow - FlowTaskQueue::dropAfterMs - 1;
  EXPECT_TRUE(FlowTaskQueue::isStale(s, kBuildNow));
  EXPECT_EQ(FlowTaskQueue::status(s, kBuildNow), FlowTaskStatus::done);
  s.source = FlowTaskSource::promised;
  s.lastTouchedAt = kBuildNow - FlowTaskQueue::touchedRecentlyMs - 1;
  EXPECT_EQ(FlowTaskQueue::status(s, kBuildNow), FlowTaskStatus::waitingOnMe);
}

TEST(FlowTaskQueue, Build) {
  FlowTaskCandidate running = laneCandidate("lane:3", "Refactor the parser");
  running.run = FlowRun::running;
  running.reason = FlowRankReason::untouched;
  running.lines = {"Editing parser.cc"};
  FlowTaskCandidate waiting = laneCandidate("lane:12", "Fix the login page");
  waiting.reason = FlowRankReason::waiting;
  waiting.pending = FlowPending::turnEnded;
  waiting.run = FlowRun::finished;
  waiting.waitingSince = kBuildNow - kHour;
  waiting.rank = 1;
  waiting.start = "Read the agent's answer";
  waiting.lines = {"Read the agent's answer", "Tests pass"};
  FlowTaskCandidate old = laneCandidate("lane:5", "Tidy the build scripts");
  old.lastTouchedAt = kBuildNow - 3 * 24 * kHour;
  FlowTaskCandidate fragment = laneCandidate("lane:6", "zsh");
  FlowTaskCandidate same = laneCandidate("lane:2", "Write the release notes");
  FlowTaskCandidate sameToo = laneCandidate("lane:10", "Write the changelog entry");
  std::map<std::string, FlowTaskJudgement> judgements = {
      {"lane:3", {FlowTaskKind::main, FlowTaskStatus::waitingOnMe, 0.9}},
      {"lane:6", {FlowTaskKind::main, FlowTaskStatus::waitingOnMe, 0.9}},
      {"lane:2", {FlowTaskKind::secondary, FlowTaskStatus::inProgress, 0.5}},
      {"lane:10", {FlowTaskKind::secondary, FlowTaskStatus::inProgress, 0.5}},
      {"nobody", {FlowTaskKind::main, FlowTaskStatus::waitingOnMe, 0.99}},
  };
  auto items = FlowTaskQueue::build({running, waiting, old, fragment, same, sameToo}, judgements,
                                    kBuildNow, false, FlowTaskQueue::limit);
  std::vector<std::string> ids;
  for (const auto& item : items) ids.push_back(item.id);
  // The running lane keeps its judged rank but is secondary; equal ranks go by id text.
  EXPECT_EQ(ids, (std::vector<std::string>{"lane:12", "lane:3", "lane:10", "lane:2"}));
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0].kind, FlowTaskKind::main);
  EXPECT_EQ(items[0].why, "It finished \u00B7 1 h \u2014 look when you choose.");
  EXPECT_EQ(items[0].reason, "waiting");
  EXPECT_EQ(items[0].lines, (std::vector<std::string>{"Tests pass"}));
  EXPECT_DOUBLE_EQ(items[0].rank, 0.7421);
  EXPECT_EQ(items[1].kind, FlowTaskKind::secondary);
  EXPECT_EQ(items[1].status, FlowTaskStatus::inProgress);
  EXPECT_EQ(items[1].why, "Running \u2014 you can judge it when it stops.");
  EXPECT_EQ(items[1].start, "Editing parser.cc");
  EXPECT_TRUE(items[1].lines.empty());
  EXPECT_EQ(items[3].why, "You were in it.");

  auto withDone = FlowTaskQueue::build({old}, {}, kBuildNow, true, FlowTaskQueue::limit);
  ASSERT_EQ(withDone.size(), 1u);
  EXPECT_EQ(withDone[0].status, FlowTaskStatus::done);
  EXPECT_EQ(withDone[0].why, "Nothing has moved here for two days.");
  EXPECT_EQ(withDone[0].reason, "done");
  EXPECT_EQ(withDone[0].start, "Open it in Ghostty.");
  EXPECT_TRUE(FlowTaskQueue::build({waiting}, {}, kBuildNow, false, 0).empty());
  EXPECT_TRUE(FlowTaskQueue::build({}, {}, kBuildNow, false, 12).empty());

  // A next step overrides any judgement: nothing_yet stays secondary at 0.45.
  FlowTaskCandidate stepped = laneCandidate("lane:7", "Check the deploy logs");
  stepped.next = FlowTaskNext{4, FlowNextAct::nothingYet};
  auto judged = FlowTaskQueue::build(
      {stepped}, {{"lane:7", {FlowTaskKind::main, FlowTaskStatus::waitingOnMe, 1.0}}}, kBuildNow,
      false, 12);
  ASSERT_EQ(judged.size(), 1u);
  EXPECT_EQ(judged[0].kind, FlowTaskKind::secondary);
  EXPECT_DOUBLE_EQ(judged[0].rank, 0.45);
  EXPECT_EQ(judged[0].act, FlowNextAct::nothingYet);
  EXPECT_EQ(judged[0].nextID, 4);
  // A judged rank outside [0, 1] is held to it.
  auto held = FlowTaskQueue::build(
      {same}, {{"lane:2", {FlowTaskKind::main, FlowTaskStatus::waitingOnMe, -3}}}, kBuildNow, false,
      12);
  EXPECT_EQ(held.at(0).rank, 0);
}

}  // namespace
}  // namespace tavrel::flow
