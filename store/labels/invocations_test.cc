#include "store/labels/invocations.h"

#include <gtest/gtest.h>

#include "store/labels/decision_labels.h"
#include "store/memory/memory_test_support.h"

namespace tavrel::store {
namespace {

using memtest::exec;
using memtest::scalar;

InvocationRecord inv(int64_t at, const std::string& source = "model",
                     const std::string& act = "polish_field",
                     std::optional<double> confidence = 0.87) {
  return InvocationRecord{.at = at,
                          .gesture = "double_tap",
                          .appBundleID = "com.example.notes",
                          .prior = "polish_field",
                          .act = act,
                          .source = source,
                          .confidence = confidence};
}

std::string text(TavrelStore& store, const std::string& sql, int64_t id) {
  return store.dbQueue().read([&](platform::Database& db) {
    return db.fetchOne(sql, {id})->getOptionalString(0).value_or("<null>");
  });
}

TEST(Invocations, IdsAreNeverReusedAndFinishingOverwrites) {
  auto store = TavrelStore::inMemory();
  EXPECT_EQ(insertInvocation(*store, inv(10)), 1);
  exec(*store, "DELETE FROM invocations");
  EXPECT_EQ(insertInvocation(*store, inv(10)), 2);
  InvocationRecord taken = inv(10);
  taken.id = 2;
  EXPECT_ANY_THROW(insertInvocation(*store, taken));

  finishInvocation(*store, 2, "written", 400);
  finishInvocation(*store, 2, "cancelled", 500);
  finishInvocation(*store, 99, "written", 1);
  InvocationRecord want = inv(10);
  want.id = 2;
  want.outcome = "cancelled";
  want.totalMs = 500;
  EXPECT_EQ(invocation(*store, 2), want);
  EXPECT_FALSE(invocation(*store, 99));
}

TEST(Invocations, CorrectionsReachTheDecisionLabelInOneWrite) {
  memtest::FileStore store;
  int64_t label = insertDecisionLabel(
      *store,
      DecisionLabelRecord{.role = "intent", .stateJSON = R"({"field":"x"})", .state = "stale"});
  InvocationRecord withLabel = inv(10);
  withLabel.labelID = label;
  int64_t a = insertInvocation(*store, withLabel);
  int64_t b = insertInvocation(*store, inv(20));

  correctInvocation(*store, b, "confirmed", 30);
  EXPECT_EQ(invocation(*store, b)->correction, "confirmed");
  EXPECT_EQ(invocation(*store, b)->correctionAt, 30);
  EXPECT_EQ(decisionLabel(*store, label)->labelSource, "model");

  // The label's update is the write's last statement.
  store.expectAtomic(
      "CREATE TEMP TRIGGER fail_last BEFORE UPDATE ON main.decision_labels "
      "BEGIN SELECT RAISE(ABORT, 'last statement'); END",
      [&] { correctInvocation(*store, a, "rewrite_selection", 40); });
  correctInvocation(*store, a, "rewrite_selection", 40);
  EXPECT_EQ(invocation(*store, a)->correction, "rewrite_selection");
  EXPECT_EQ(decisionLabel(*store, label)->userAction, "rewrite_selection");
  EXPECT_EQ(decisionLabel(*store, label)->labelSource, "user");
  EXPECT_EQ(decisionLabelState(*store, label), R"({"field":"x"})");
  EXPECT_FALSE(decisionLabelState(*store, 999));
  correctInvocation(*store, 999, "confirmed", 1);
}

TEST(Invocations, StampsWriteEveryColumnAndClearAbsentOnes) {
  auto store = TavrelStore::inMemory();
  int64_t label =
      insertDecisionLabel(*store, DecisionLabelRecord{.role = "intent", .policyVersion = "p0"});
  stampDecisionLabel(*store, label, {"stamp", "p1", "q1", 6, "abc"});
  EXPECT_EQ(text(*store,
                 "SELECT label_source || policy_version || question_version || "
                 "options_count || candidate_set_hash FROM decision_labels WHERE id = ?",
                 label),
            "stampp1q16abc");
  stampDecisionLabel(*store, label, {"stamp", std::nullopt, "q1", std::nullopt, std::nullopt});
  EXPECT_EQ(text(*store, "SELECT policy_version FROM decision_labels WHERE id = ?", label),
            "<null>");
  EXPECT_EQ(text(*store, "SELECT options_count FROM decision_labels WHERE id = ?", label),
            "<null>");
  stampDecisionLabel(*store, 999, {"x", {}, {}, {}, {}});
}

TEST(Invocations, RecentAndLatestWritten) {
  auto store = TavrelStore::inMemory();
  insertInvocation(*store, inv(10));
  insertInvocation(*store, inv(20));
  insertInvocation(*store, inv(20));
  auto ids = [](const std::vector<InvocationRecord>& rows) {
    std::vector<int64_t> out;
    for (const auto& r : rows) out.push_back(*r.id);
    return out;
  };
  EXPECT_EQ(ids(recentInvocations(*store, 2)), (std::vector<int64_t>{3, 2}));
  EXPECT_EQ(ids(recentInvocations(*store, 2, 20)), (std::vector<int64_t>{3, 2}));
  EXPECT_TRUE(recentInvocations(*store, 2, 21).empty());
  EXPECT_TRUE(recentInvocations(*store, 0).empty());
  EXPECT_EQ(recentInvocations(*store, -1).size(), 3u);

  auto fresh = TavrelStore::inMemory();
  int64_t id = insertInvocation(*fresh, inv(1000));
  finishInvocation(*fresh, id, "written", 500);
  EXPECT_EQ(latestWrittenInvocation(*fresh, 2000, 500)->id, id);
  EXPECT_FALSE(latestWrittenInvocation(*fresh, 2000, 499));
  EXPECT_EQ(latestWrittenInvocation(*fresh, 900, 0)->id, id);  // ends after now
  exec(*fresh, "UPDATE invocations SET total_ms = NULL WHERE id = ?", {id});
  EXPECT_FALSE(latestWrittenInvocation(*fresh, 2000, 500));
  finishInvocation(*fresh, id, "written", 500);
  correctInvocation(*fresh, id, "escaped", 1600);
  EXPECT_FALSE(latestWrittenInvocation(*fresh, 2000, 5000));
}

TEST(Invocations, IntentStatsGroupBySourceActAndConfidenceTenth) {
  auto store = TavrelStore::inMemory();
  EXPECT_TRUE(intentStats(*store).empty());
  insertInvocation(*store, inv(1, "rules", "polish_field", 0.9));
  insertInvocation(*store, inv(1, "rules", "polish_field", std::nullopt));
  insertInvocation(*store, inv(1, "model", "polish_field", std::nullopt));
  insertInvocation(*store, inv(1, "model", "polish_field", 1.0));
  for (const char* verdict : {"confirmed", "escaped", "polish_field"}) {
    int64_t id = insertInvocation(*store, inv(1, "model", "polish_field", 0.87));
    correctInvocation(*store, id, verdict, 2);
  }
  int64_t reverted = insertInvocation(*store, inv(1, "model", "do_task", 0.3));
  correctInvocation(*store, reverted, "reverted_10s", 2);

  std::vector<IntentStatRow> rows = intentStats(*store);
  const std::vector<IntentStatRow> want = {
      {"model", "do_task", 0.3, 1, 1, 0, 0, 1},
      {"model", "polish_field", std::nullopt, 1, 0, 0, 0, 0},
      {"model", "polish_field", 0.8, 3, 3, 1, 1, 0},
      {"model", "polish_field", 1.0, 1, 0, 0, 0, 0},
      {"rules", "polish_field", std::nullopt, 2, 0, 0, 0, 0},
  };
  EXPECT_EQ(rows, want);
  EXPECT_DOUBLE_EQ(*rows[2].precision(), 1.0 / 3.0);
  EXPECT_EQ(rows[0].precision(), 0.0);
  EXPECT_FALSE(rows[1].precision());
}

TEST(Invocations, LedgerContext) {
  auto store = TavrelStore::inMemory();
  auto run = [&](int64_t start, int64_t end, const char* app, std::optional<std::string> name,
                 std::optional<std::string> title, std::optional<std::string> path) {
    exec(*store,
         "INSERT INTO time_ledger (started_at, ended_at, app_bundle_id, app_name, domain, "
         "window_title, document_path) VALUES (?, ?, ?, ?, NULL, ?, ?)",
         {start, end, std::string(app), platform::dbValue(name), platform::dbValue(title),
          platform::dbValue(path)});
  };
  EXPECT_FALSE(currentDocument(*store, "com.a"));
  run(1, 2, "com.a", "A", "Old title", "/old");
  run(5, 1999 + 5, "com.a", "A", "Title", "/Users/me/plan.md");
  EXPECT_EQ(currentDocument(*store, "com.a"), "/Users/me/plan.md");
  run(10, 5, "com.a", std::nullopt, "  Padded title \n", "");
  EXPECT_EQ(currentDocument(*store, "com.a"), "Padded title");
  run(20, 21, "com.a", "", "Title", " \n");
  EXPECT_FALSE(currentDocument(*store, "com.a"));  // a blank path is not passed over
  run(30, 31, "com.a", "A", std::nullopt, std::nullopt);
  EXPECT_FALSE(currentDocument(*store, "com.a"));

  std::vector<AppSwitch> switches = recentSwitches(*store, 3);
  ASSERT_EQ(switches.size(), 3u);
  EXPECT_EQ(switches[1], (AppSwitch{"", std::nullopt, 0}));       // an empty name is kept
  EXPECT_EQ(switches[2], (AppSwitch{"com.a", std::nullopt, 0}));  // ends before it starts
  EXPECT_EQ(recentSwitches(*store, 5)[3].seconds, 1);             // 1,999 ms
}

}  // namespace
}  // namespace tavrel::store
