#include "store/automations/automation_claims.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/record_statements.h"
#include "store/automations/automations.h"
#include "store/records/task_state.h"
#include "store/store_errors.h"

namespace tavrel::store {
namespace {

AutomationRecord automation(int64_t id, bool enabled = true,
                            std::optional<int64_t> runLimit = std::nullopt, int64_t runCount = 0) {
  AutomationRecord a;
  a.id = id;
  a.name = "Inbox triage";
  a.whereRun = "local";
  a.enabled = enabled;
  a.triggerKind = "event";
  a.instruction = "Sort new mail";
  a.budgetsJSON = "{}";
  a.deliveryKind = "notify";
  a.runLimit = runLimit;
  a.runCount = runCount;
  a.createdAt = 1;
  a.updatedAt = 1;
  return a;
}

class AutomationClaims : public ::testing::Test {
 protected:
  void SetUp() override {
    store_ = TavrelStore::inMemory();
    add(automation(1));
  }

  void add(const AutomationRecord& a) {
    store_->dbQueue().write(
        [&](platform::Database& db) { insertRow(db, "automations", a.columnValues()); });
  }

  int64_t addTask() {
    return store_->dbQueue().write([&](platform::Database& db) {
      return insertRow(db, "tasks",
                       {{"created_at", int64_t{1}},
                        {"source", std::string("automation")},
                        {"utterance", std::string("Sort new mail")},
                        {"state", std::string(enumText(TaskState::running))},
                        {"budgets_json", std::string("{}")}});
    });
  }

  std::optional<AutomationEventClaimRecord> claim(int64_t automationID, const std::string& key) {
    for (const auto& c : exportAutomationEventClaims(*store_)) {
      if (c.automationID == automationID && c.eventKey == key) return c;
    }
    return std::nullopt;
  }

  std::unique_ptr<TavrelStore> store_;
};

TEST_F(AutomationClaims, OneClaimPerKeyForGoodOnceFinished) {
  int64_t task = addTask();
  EXPECT_TRUE(claimAutomationEvent(*store_, 1, "mail:abc", 100));
  EXPECT_FALSE(claimAutomationEvent(*store_, 1, "mail:abc", 200));
  EXPECT_EQ(*claim(1, "mail:abc"),
            (AutomationEventClaimRecord{1, "mail:abc", 100, "claimed", std::nullopt}));

  finishAutomationEvent(*store_, 1, "mail:abc", task, true);
  EXPECT_EQ(*claim(1, "mail:abc"),
            (AutomationEventClaimRecord{1, "mail:abc", 100, "finished", task}));
  EXPECT_FALSE(claimAutomationEvent(*store_, 1, "mail:abc", 300));

  EXPECT_TRUE(claimAutomationEvent(*store_, 1, "mail:def", 100));
  finishAutomationEvent(*store_, 1, "mail:def", std::nullopt, false);
  EXPECT_EQ(claim(1, "mail:def")->state, "needs_review");
  EXPECT_FALSE(claim(1, "mail:def")->taskID);
  EXPECT_FALSE(claimAutomationEvent(*store_, 1, "mail:def", 300));

  // Another automation holds its own claim on the same key.
  add(automation(2));
  EXPECT_TRUE(claimAutomationEvent(*store_, 2, "mail:abc", 400));
  EXPECT_EQ(automationEventKeys(*store_, 1), (std::set<std::string>{"mail:abc", "mail:def"}));

  std::vector<std::pair<int64_t, std::string>> order;
  for (const auto& c : exportAutomationEventClaims(*store_))
    order.emplace_back(c.automationID, c.eventKey);
  EXPECT_EQ(order, (std::vector<std::pair<int64_t, std::string>>{
                       {1, "mail:abc"}, {1, "mail:def"}, {2, "mail:abc"}}));
}

TEST_F(AutomationClaims, OnlyAStillClaimedNotificationCanBeGivenBack) {
  ASSERT_TRUE(claimAutomationEvent(*store_, 1, "notification:42", 100));
  releaseSuppressedAutomationNotification(*store_, 1, "notification:42");
  EXPECT_FALSE(claim(1, "notification:42"));
  EXPECT_TRUE(claimAutomationEvent(*store_, 1, "notification:42", 200));

  finishAutomationEvent(*store_, 1, "notification:42", std::nullopt, true);
  releaseSuppressedAutomationNotification(*store_, 1, "notification:42");
  EXPECT_EQ(claim(1, "notification:42")->state, "finished");

  ASSERT_TRUE(claimAutomationEvent(*store_, 1, "mail:1", 100));
  releaseSuppressedAutomationNotification(*store_, 1, "mail:1");
  EXPECT_TRUE(claim(1, "mail:1"));
}

TEST_F(AutomationClaims, KeyMustBeOneTo250Characters) {
  std::string decomposed;  // 250 user-perceived characters in 750 bytes
  for (int i = 0; i < 250; ++i) decomposed += "e\xCC\x81";
  EXPECT_TRUE(claimAutomationEvent(*store_, 1, std::string(250, 'k'), 1));
  EXPECT_TRUE(claimAutomationEvent(*store_, 1, decomposed, 1));

  for (const std::string& bad : {std::string(), std::string(251, 'k'), decomposed + "x"}) {
    try {
      claimAutomationEvent(*store_, 1, bad, 1);
      ADD_FAILURE() << "accepted a key of " << bad.size() << " bytes";
    } catch (const StoreError& e) {
      EXPECT_EQ(e, StoreError::invalidArgument("invalid automation event identity"));
    }
  }
  EXPECT_EQ(exportAutomationEventClaims(*store_).size(), 2u);
}

TEST_F(AutomationClaims, DisabledExhaustedOrMissingAutomationsDoNotClaim) {
  struct Case {
    const char* name;
    bool enabled;
    std::optional<int64_t> runLimit;
    int64_t runCount;
    bool claims;
  };
  const Case cases[] = {
      {"limit reached", true, 3, 3, false},        {"limit passed", true, 3, 5, false},
      {"below limit", true, 3, 2, true},           {"no limit", true, std::nullopt, 1000, true},
      {"disabled", false, std::nullopt, 0, false},
  };
  int64_t id = 10;
  for (const Case& c : cases) {
    add(automation(id, c.enabled, c.runLimit, c.runCount));
    EXPECT_EQ(claimAutomationEvent(*store_, id, "event", 5), c.claims) << c.name;
    EXPECT_EQ(automationEventKeys(*store_, id).size(), c.claims ? 1u : 0u) << c.name;
    ++id;
  }
  EXPECT_FALSE(claimAutomationEvent(*store_, 999, "event", 5));
  EXPECT_TRUE(automationEventKeys(*store_, 999).empty());
}

TEST_F(AutomationClaims, FinishingAnUnclaimedKeyWritesNothing) {
  finishAutomationEvent(*store_, 1, "never-claimed", std::nullopt, true);
  EXPECT_TRUE(exportAutomationEventClaims(*store_).empty());
}

TEST_F(AutomationClaims, ConcurrentClaimersOfOneKeyHaveOneWinner) {
  std::atomic<int> winners{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      if (claimAutomationEvent(*store_, 1, "webhook:7", t)) winners.fetch_add(1);
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(winners.load(), 1);
}

TEST(TaskStateWords, OnlyTheStoredWordsNameAState) {
  EXPECT_EQ(parseTaskState("awaiting_approval"), TaskState::awaitingApproval);
  EXPECT_FALSE(parseTaskState("awaitingApproval"));
  EXPECT_FALSE(parseTaskState("archived"));
  EXPECT_TRUE(isTerminal(TaskState::cancelled));
  EXPECT_FALSE(isTerminal(TaskState::paused));
}

// ---- Lane evidence

class LaneEvidence : public ::testing::Test {
 protected:
  void SetUp() override {
    store_ = TavrelStore::inMemory();
    store_->dbQueue().write([&](platform::Database& db) {
      int64_t session = insertRow(db, "flow_sessions",
                                  {{"started_at", int64_t{0}},
                                   {"planned_end_at", int64_t{1000}},
                                   {"source", std::string("cli")}});
      lane_ = insertRow(db, "flow_lanes",
                        {{"session_id", session},
                         {"kind", std::string("agent")},
                         {"title", std::string("Refactor")},
                         {"anchor_json", std::string("{}")},
                         {"ordinal", int64_t{0}},
                         {"created_at", int64_t{0}}});
    });
  }

  int64_t observe(int64_t at, const std::string& channel, std::optional<std::string> evidence,
                  std::string field = "run", std::string toValue = "working", int64_t turn = 2) {
    FlowLaneObservationRecord o;
    o.laneID = lane_;
    o.observedAt = at;
    o.turn = turn;
    o.field = std::move(field);
    o.fromValue = "idle";
    o.toValue = std::move(toValue);
    o.source = "detector:screen";
    o.channel = channel;
    o.evidence = std::move(evidence);
    store_->dbQueue().write([&](platform::Database& db) { insertRecord(db, o); });
    return *o.id;
  }

  std::unique_ptr<TavrelStore> store_;
  int64_t lane_ = 0;
};

TEST_F(LaneEvidence, NewestWindowReadingWithEvidenceWins) {
  EXPECT_FALSE(automationLaneEvidence(*store_, lane_, 2));
  observe(10, "frontmost", "compiling 3 files");
  int64_t tieLow = observe(50, "background_read", "tests passed");
  int64_t tieHigh = observe(50, "frontmost", "all green");
  // None of these may answer, however new.
  observe(90, "hook", "prompt submitted");
  observe(91, "frontmost", "");
  observe(92, "frontmost", std::nullopt);
  observe(93, "frontmost", "switched away", "focus", "away");
  observe(94, "frontmost", "next turn", "run", "working", 3);

  auto found = automationLaneEvidence(*store_, lane_, 2);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->id, tieHigh);
  EXPECT_NE(found->id, tieLow);
  EXPECT_EQ(found->evidence, "all green");
  EXPECT_EQ(found->laneID, lane_);

  // Focus moving to the lane is evidence; only losing focus is not.
  int64_t focusIn = observe(95, "frontmost", "lane in front", "focus", "front");
  EXPECT_EQ(automationLaneEvidence(*store_, lane_, 2)->id, focusIn);
}

}  // namespace
}  // namespace tavrel::store
