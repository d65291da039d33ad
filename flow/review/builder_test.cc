#include "flow/review/builder.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "store/capture/capture_state.h"
#include "store/flow/flow_observations.h"
#include "store/flow/flow_reviews.h"
#include "store/flow/flow_sessions.h"
#include "store/flow/flow_test_support.h"

namespace tavrel::flow {
namespace {

using store::flowtest::exec;
using store::flowtest::FileStore;
using store::flowtest::scalar;

std::string text(store::TavrelStore& store, const std::string& sql) {
  return store.dbQueue().read(
      [&](platform::Database& db) { return db.fetchString(sql, {}).value_or("<none>"); });
}

// A stopped session whose agent lane waited ten minutes for the user (a tip's worth).
int64_t agentSession(store::TavrelStore& store, int64_t start) {
  const int64_t session = store::flowtest::addSession(store, start, start + 3600000);
  const int64_t lane = store::flowtest::addLane(store, session, 0, start);
  const int64_t snapshot = store::flowtest::addSnapshot(store, "done", start + 1000);
  auto observe = [&](int64_t at, std::string field, std::string from, std::string to,
                     std::optional<int64_t> snap) {
    store::FlowLaneObservationRecord row = store::flowtest::makeObservation(lane, at, field, to);
    row.fromValue = std::move(from);
    row.source = "hook:Stop";
    row.snapshotID = snap;
    store::insertFlowObservation(store, row);
  };
  observe(start + 1000, "run", "running", "finished", snapshot);
  observe(start + 1000, "pending", "none", "turn_ended", snapshot);
  observe(start + 601000, "pending", "turn_ended", "none", std::nullopt);
  return session;
}

TEST(FlowReviewBuilder, SessionEndedEventProps) {
  FlowReviewNumbers n;
  n.driftMs = 119999;
  n.timeToNextStepMedianMs = 1999;
  n.queueParked = 1;
  n.queueExpired = 2;
  EXPECT_EQ(FlowReviewBuilder::sessionEndedEvent(n, FlowEndReason::idle, 5).propsJSON(),
            R"({"alerts_shown":0,"drift_minutes":1,"lanes_done":0,"lanes_dropped":0,)"
            R"("queue_items":3,"reason":"idle","ttns_median_s":1})");
  n.driftMs = 59999;
  n.timeToNextStepMedianMs.reset();
  EXPECT_EQ(FlowReviewBuilder::sessionEndedEvent(n, FlowEndReason::stop, 5).propsJSON(),
            R"({"alerts_shown":0,"drift_minutes":0,"lanes_done":0,"lanes_dropped":0,)"
            R"("queue_items":3,"reason":"stop"})");
  EXPECT_EQ(sourceIDsText({}), "[]");
  EXPECT_EQ(sourceIDsText({3, 10}), "[3,10]");
}

TEST(FlowReviewBuilder, AnEmptySessionOnce) {
  FileStore store;
  const FlowReviewBuilder builder(*store, "Europe/Berlin");
  EXPECT_EQ(builder.build(404, 10), std::nullopt);
  const int64_t session = store::flowtest::addSession(*store, 1000);
  const std::optional<FlowReviewResult> first = builder.build(session, 5000);
  ASSERT_TRUE(first);
  EXPECT_FALSE(first->alreadyBuilt);
  EXPECT_EQ(first->numbers, FlowReviewNumbers{});
  EXPECT_FALSE(first->tip);
  EXPECT_FALSE(first->tipID);
  EXPECT_EQ(text(*store, "SELECT source_ids FROM flow_reviews"), "[]");
  EXPECT_EQ(text(*store, "SELECT props_json FROM flow_events WHERE kind='flow_session_ended'"),
            R"({"alerts_shown":0,"drift_minutes":0,"lanes_done":0,"lanes_dropped":0,)"
            R"("queue_items":0,"reason":"stop"})");
  EXPECT_EQ(scalar(*store, "SELECT count(*) FROM tips"), 0);
  // More recorded since changes nothing: the stored review comes back.
  store::flowtest::addLane(*store, session, 0, 2000);
  const std::optional<FlowReviewResult> again = builder.build(session, 9000);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->alreadyBuilt);
  EXPECT_EQ(again->numbers.lanesPlanned, 0);
  EXPECT_EQ(scalar(*store, "SELECT count(*) FROM flow_events"), 1);
}

TEST(FlowReviewBuilder, ATipIsWrittenAndLinked) {
  FileStore store;
  const FlowReviewBuilder builder(*store, "Europe/Berlin");
  const int64_t session = agentSession(*store, 1000);
  const std::optional<FlowReviewResult> built = builder.build(session, 10'000'000);
  ASSERT_TRUE(built);
  ASSERT_TRUE(built->tip);
  EXPECT_EQ(built->tip->kind, TipKind::agentIdle);
  ASSERT_TRUE(built->tipID);
  EXPECT_EQ(built->numbers.decisionLatencyMedianMs, 600000);
  EXPECT_EQ(text(*store, "SELECT deep_link FROM tips"), "tavrel://manual/flow");
  EXPECT_EQ(text(*store, "SELECT headline FROM tips"),
            "Claude Code waited 10 minutes for you once. Double-tap Option and Return tells you "
            "the moment it does.");
  EXPECT_EQ(scalar(*store, "SELECT tip_id FROM flow_reviews"), *built->tipID);
  const std::optional<FlowReviewResult> again = builder.build(session, 20'000'000);
  EXPECT_TRUE(again->alreadyBuilt);
  EXPECT_FALSE(again->tip);
  EXPECT_EQ(again->tipID, built->tipID);
  // A second session within the week: the kind rests, no tip.
  store::markTipShown(*store, *built->tipID, 10'000'000);
  const int64_t next = agentSession(*store, 20'000'000);
  const std::optional<FlowReviewResult> rested = builder.build(next, 30'000'000);
  EXPECT_FALSE(rested->tip);
  EXPECT_EQ(scalar(*store, "SELECT count(*) FROM tips"), 1);
}

TEST(FlowReviewBuilder, StoredNumbersThatDoNotRead) {
  FileStore store;
  const int64_t session = store::flowtest::addSession(*store, 1000);
  FlowReviewNumbers n;
  n.lanesPlanned = 3;
  n.queueDelegated = 4;
  std::string json = n.encoded();
  const std::string key = "\"queue_delegated\":4,";
  json.erase(json.find(key), key.size());
  store::upsertFlowReview(
      *store, {.sessionID = session, .builtAt = 1, .numbersJSON = json, .sourceIDs = "[]"});
  const FlowReviewBuilder builder(*store, "UTC");
  const std::optional<FlowReviewResult> stored = builder.build(session, 5);
  EXPECT_EQ(stored->numbers.lanesPlanned, 3);
  EXPECT_EQ(stored->numbers.queueDelegated, 0);
  exec(*store, "UPDATE flow_reviews SET numbers_json='{broken'");
  EXPECT_EQ(builder.build(session, 5)->numbers, FlowReviewNumbers{});
}

TEST(FlowReviewBuilder, ADayOnceItIsOver) {
  FileStore store;
  const FlowReviewBuilder builder(*store, "Europe/Berlin");
  platform::ZoneDays berlin("Europe/Berlin");
  const FlowDay day = FlowDay::containing(1774778400000, berlin);
  store::insertLedgerEntry(
      *store,
      {.startedAt = day.start - 1000, .endedAt = day.start + 60000, .appBundleID = "com.editor"});
  EXPECT_EQ(builder.buildDay(day, day.end - 1), std::nullopt);
  EXPECT_EQ(scalar(*store, "SELECT count(*) FROM flow_reviews"), 0);
  const std::optional<FlowReviewResult> built = builder.buildDay(day, day.end);
  ASSERT_TRUE(built);
  EXPECT_EQ(built->day, "2026-03-29");
  EXPECT_EQ(built->numbers.otherMs, 60000);
  EXPECT_FALSE(built->alreadyBuilt);
  EXPECT_TRUE(builder.buildDay(day, day.end + 5)->alreadyBuilt);
  EXPECT_EQ(scalar(*store, "SELECT count(*) FROM flow_events"), 0);
}

// Two processes build the same session's review at once: one review, one tip, one event.
TEST(FlowReviewBuilder, TwoProcessesBuildOneReview) {
  FileStore store;
  constexpr int kRounds = 8;
  std::vector<int64_t> sessions;
  for (int i = 0; i < kRounds; ++i) sessions.push_back(agentSession(*store, 1000 + i * 10'000'000));
  for (int i = 0; i < kRounds; ++i) {
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    std::vector<pid_t> children;
    for (int c = 0; c < 2; ++c) {
      const pid_t pid = ::fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        ::close(gate[1]);
        char byte;
        (void)!::read(gate[0], &byte, 1);
        int code = 3;
        try {
          auto own = store::TavrelStore::open(store.path());
          const auto result = FlowReviewBuilder(*own, "UTC").build(sessions[i], 90'000'000'000);
          code = !result ? 2 : result->alreadyBuilt ? 1 : 0;
        } catch (...) {
          code = 4;
        }
        ::_exit(code);
      }
      children.push_back(pid);
    }
    ::close(gate[0]);
    ::close(gate[1]);
    std::vector<int> codes;
    for (pid_t pid : children) {
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      ASSERT_TRUE(WIFEXITED(status));
      codes.push_back(WEXITSTATUS(status));
    }
    std::sort(codes.begin(), codes.end());
    EXPECT_EQ(codes, (std::vector<int>{0, 1})) << "round " << i;
    const std::string id = std::to_string(sessions[i]);
    EXPECT_EQ(scalar(*store, "SELECT count(*) FROM flow_reviews WHERE session_id=" + id), 1);
    EXPECT_EQ(scalar(*store, "SELECT count(*) FROM tips WHERE session_id=" + id), 1);
    EXPECT_EQ(scalar(*store,
                     "SELECT count(*) FROM flow_events WHERE kind='flow_session_ended' "
                     "AND session_id=" +
                         id),
              1);
  }
}

}  // namespace
}  // namespace tavrel::flow
