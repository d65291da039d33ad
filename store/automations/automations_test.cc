#include "store/automations/automations.h"

#include <gtest/gtest.h>

#include "store/automations/tasks.h"
#include "store/maintenance.h"
#include "store/memory/followups.h"
#include "store/memory/memory_test_support.h"
#include "store/records/fact_key.h"
#include "store/store_error_test_support.h"

namespace tavrel::store {
namespace {

using memtest::exec;
using memtest::FileStore;
using memtest::scalar;
using testing::storeErrorOf;

AutomationRecord local(const std::string& name) {
  AutomationRecord a;
  a.name = name;
  a.whereRun = "local";
  a.triggerKind = "schedule";
  a.instruction = "summarise my inbox";
  a.budgetsJSON = "{}";
  a.deliveryKind = "notify";
  a.createdAt = 1;
  a.updatedAt = 1;
  return a;
}

AutomationRecord cloud(const std::string& remoteID) {
  AutomationRecord a = local("cloud " + remoteID);
  a.whereRun = "cloud";
  a.remoteID = remoteID;
  return a;
}

AutomationRunRecord runOf(int64_t automationID, int64_t at, const std::string& status = "ok") {
  AutomationRunRecord r;
  r.automationID = automationID;
  r.ranAt = at;
  r.status = status;
  return r;
}

class Automations : public ::testing::Test {
 protected:
  FileStore store_;
  TavrelStore& s() { return *store_; }
};

TEST_F(Automations, UpsertListsAndOverwritesWholeRows) {
  int64_t a = upsertAutomation(s(), local("a"));
  AutomationRecord off = local("b");
  off.enabled = false;
  int64_t b = upsertAutomation(s(), off);
  EXPECT_NE(a, b);
  EXPECT_EQ(automations(s(), false).size(), 2u);
  std::vector<AutomationRecord> on = automations(s(), true);
  ASSERT_EQ(on.size(), 1u);
  EXPECT_EQ(on[0].id, a);

  AutomationRecord changed = *automation(s(), a);
  changed.runCount = 7;
  changed.createdAt = 99;
  changed.cron = "0 9 * * *";
  EXPECT_EQ(upsertAutomation(s(), changed), a);
  EXPECT_EQ(automation(s(), a), changed);

  changed.id = b + 100;
  EXPECT_EQ(storeErrorOf([&] { upsertAutomation(s(), changed); }).kind(),
            StoreError::Kind::notFound);
  EXPECT_EQ(automations(s(), false).size(), 2u);
}

TEST_F(Automations, CloudMirrorsAreKeyedByRemoteIDAndPruned) {
  AutomationRecord wrongCase = cloud("r1");
  wrongCase.whereRun = "Cloud";
  AutomationRecord noID = cloud("r1");
  noID.remoteID.reset();
  for (const AutomationRecord& bad : {cloud(""), wrongCase, noID}) {
    StoreError e = storeErrorOf([&] { upsertCloudAutomation(s(), bad); });
    EXPECT_EQ(
        e.description(),
        StoreError::invalidArgument("a cloud automation mirror needs a remote id").description());
  }
  EXPECT_TRUE(automations(s(), false).empty());

  int64_t r1 = upsertCloudAutomation(s(), cloud("r1"));
  AutomationRecord again = cloud("r1");
  again.id = 12345;  // ignored
  again.name = "renamed";
  EXPECT_EQ(upsertCloudAutomation(s(), again), r1);
  EXPECT_EQ(automationByRemoteID(s(), "r1")->name, "renamed");
  upsertCloudAutomation(s(), cloud("r2"));
  upsertCloudAutomation(s(), cloud("r3"));
  int64_t mine = upsertAutomation(s(), local("mine"));
  AutomationRecord bare = local("cloud without id");
  bare.whereRun = "cloud";
  int64_t noRemote = upsertAutomation(s(), bare);

  removeCloudAutomations(s(), {"r1", "r3", "unknown"});
  auto names = [&] {
    std::vector<std::string> out;
    for (const AutomationRecord& a : automations(s(), false))
      out.push_back(a.remoteID.value_or("-"));
    return out;
  };
  EXPECT_EQ(names(), (std::vector<std::string>{"r1", "r3", "-", "-"}));
  removeCloudAutomations(s(), {});
  EXPECT_EQ(names(), (std::vector<std::string>{"-", "-"}));
  EXPECT_TRUE(automation(s(), mine));
  EXPECT_TRUE(automation(s(), noRemote));

  // A kept set far beyond SQLite's parameter limit.
  std::set<std::string> many;
  for (int i = 0; i < 40000; ++i) many.insert("k" + std::to_string(i));
  upsertCloudAutomation(s(), cloud("k7"));
  upsertCloudAutomation(s(), cloud("gone"));
  removeCloudAutomations(s(), many);
  EXPECT_EQ(names(), (std::vector<std::string>{"-", "-", "k7"}));
}

TEST_F(Automations, OutcomesCountRunsAndApplyTheLimitAndOneShotSchedules) {
  struct Case {
    const char* name;
    std::optional<int64_t> limit;
    int64_t count;
    std::optional<std::string> cron;
    bool enabled;
    std::optional<int64_t> next;
  };
  const std::vector<Case> cases = {
      {"limit reached", 3, 2, "0 9 * * *", false, std::nullopt},
      {"limit zero", 0, 0, std::nullopt, false, std::nullopt},
      {"one-shot schedule", std::nullopt, 0, "@2026-12-18T09:00", false, 500},
      {"ordinary schedule", std::nullopt, 4, "0 9 * * *", true, 500},
      {"below the limit", 3, 0, "0 9 * * *", true, 500},
  };
  for (const Case& c : cases) {
    AutomationRecord a = local(c.name);
    a.runLimit = c.limit;
    a.runCount = c.count;
    a.cron = c.cron;
    int64_t id = upsertAutomation(s(), a);
    int64_t run = recordAutomationOutcome(s(), id, 200, 500, runOf(id, 200, "ok"));
    EXPECT_GT(run, 0) << c.name;
    AutomationRecord got = *automation(s(), id);
    EXPECT_EQ(got.runCount, c.count + 1) << c.name;
    EXPECT_EQ(got.enabled, c.enabled) << c.name;
    EXPECT_EQ(got.nextRunAt, c.next) << c.name;
    EXPECT_EQ(got.lastRunAt, 200) << c.name;
    EXPECT_EQ(got.lastStatus, "ok") << c.name;
  }
  const std::string runs = "SELECT COUNT(*) FROM automation_runs";
  int64_t before = scalar(s(), runs);
  StoreError e = storeErrorOf([&] { recordAutomationOutcome(s(), 9999, 1, 2, runOf(1, 1)); });
  EXPECT_EQ(e.kind(), StoreError::Kind::notFound);
  EXPECT_EQ(scalar(s(), runs), before);
}

TEST_F(Automations, RestartResultEnableDeleteAndDeliveryCount) {
  AutomationRecord a = local("a");
  a.runCount = 5;
  a.enabled = false;
  a.lastStatus = "failed";
  int64_t id = upsertAutomation(s(), a);
  restartAutomation(s(), id, 300, std::nullopt);
  AutomationRecord got = *automation(s(), id);
  EXPECT_EQ((std::tuple{got.runCount, got.enabled, got.lastStatus, got.lastRunAt, got.updatedAt,
                        got.nextRunAt}),
            (std::tuple{int64_t{0}, true, std::optional<std::string>{}, std::optional<int64_t>{300},
                        int64_t{300}, std::optional<int64_t>{}}));
  EXPECT_EQ(storeErrorOf([&] { restartAutomation(s(), id + 1, 1, 2); }).kind(),
            StoreError::Kind::notFound);

  recordAutomationResult(s(), id, 400, "skipped", 900);
  got = *automation(s(), id);
  EXPECT_EQ(
      (std::tuple{got.runCount, got.lastStatus, got.nextRunAt}),
      (std::tuple{int64_t{0}, std::optional<std::string>{"skipped"}, std::optional<int64_t>{900}}));
  setAutomationEnabled(s(), id, false, 450);
  got = *automation(s(), id);
  EXPECT_EQ((std::tuple{got.enabled, got.updatedAt, got.lastRunAt}),
            (std::tuple{false, int64_t{450}, std::optional<int64_t>{400}}));
  setAutomationEnabled(s(), id + 1, true, 1);  // missing: no error
  recordAutomationResult(s(), id + 1, 1, "x", std::nullopt);

  for (auto [at, status] : std::vector<std::pair<int64_t, std::string>>{
           {99, "ok"}, {100, "ok"}, {150, "failed"}, {160, "skipped"}, {170, "running"}}) {
    exec(s(), "INSERT INTO automation_runs (automation_id, ran_at, status) VALUES (?, ?, ?)",
         {id, at, status});
  }
  EXPECT_EQ(automationDeliveryCount(s(), 100), 2);

  TaskRecord t;
  t.createdAt = 1;
  t.source = TaskSource::automation;
  t.automationID = id;
  t.utterance = "u";
  t.budgetsJSON = "{}";
  int64_t task = insertTask(s(), t);
  deleteAutomation(s(), id);
  deleteAutomation(s(), id);  // missing: no error
  EXPECT_EQ(scalar(s(), "SELECT COUNT(*) FROM automation_runs"), 0);
  EXPECT_EQ(store::task(s(), task)->automationID, std::nullopt);
}

TEST_F(Automations, FollowupFromAResultCitesTheFirstContextSnapshot) {
  int64_t session = memtest::addSession(s());
  int64_t seven = memtest::addSnapshot(s(), session, "seven");
  int64_t twelve = memtest::addSnapshot(s(), session, "twelve");
  TaskRecord t;
  t.source = TaskSource::automation;
  t.utterance = "summarise my inbox";
  t.budgetsJSON = "{}";
  t.contextSnapshotIDs = {twelve, seven};
  int64_t task = insertTask(s(), t);
  exec(s(), "INSERT INTO followup_refusals (text_key, refused_at) VALUES (?, 1)",
       {FactKey::make("Call the bank")});

  std::optional<AutomationFollowup> made = createAutomationFollowup(s(), task, "Pay rent", 500);
  ASSERT_TRUE(made);
  EXPECT_EQ(made->snapshotID, twelve);
  // The same text again is a new row: nothing is folded into the first.
  std::optional<AutomationFollowup> again = createAutomationFollowup(s(), task, "Pay rent", 600);
  ASSERT_TRUE(again);
  EXPECT_NE(again->id, made->id);
  std::vector<FollowupRow> rows = followups(s(), FollowupStatus::open, 10);
  ASSERT_EQ(rows.size(), 2u);
  const FollowupRow& f = rows[1];
  EXPECT_EQ(f.id, made->id);
  EXPECT_EQ(f.kind, FollowupKind::todo);
  EXPECT_EQ(f.text, "Pay rent");
  EXPECT_EQ(f.owner, "me");
  EXPECT_EQ(f.snapshotID, twelve);
  EXPECT_EQ(f.createdAt, 500);
  EXPECT_EQ(f.updatedAt, 500);
  EXPECT_EQ(f.textKey, FactKey::make("Pay rent"));
  EXPECT_EQ(f.seenCount, 1);
  EXPECT_EQ(f.provenance, Provenance::inferred);
  EXPECT_EQ(scalar(s(), "SELECT last_seen_at FROM followups WHERE id = ?", {made->id}), 500);

  // A refused text (matched by key, not by spelling) is no error and writes nothing.
  EXPECT_EQ(createAutomationFollowup(s(), task, "call the  bank!", 700), std::nullopt);
  EXPECT_EQ(scalar(s(), "SELECT COUNT(*) FROM followups"), 2);
}

TEST_F(Automations, FollowupRefusesTasksWithoutReadableContext) {
  const std::string none = "automation follow-up requires a task memory snapshot";
  const std::string unreadable = "automation follow-up has unreadable task memory snapshots";
  struct Case {
    std::optional<std::string> context;  // stored as given; none is NULL
    std::string reason;
  };
  const std::vector<Case> cases = {
      {std::nullopt, none},
      {"[]", none},
      {"[1.5]", unreadable},
      {"[\"3\"]", unreadable},
      {"{\"a\":1}", unreadable},
      {"not json", unreadable},
      {"[99999999999999999999]", unreadable},
  };
  TaskRecord t;
  t.source = TaskSource::typed;
  t.utterance = "u";
  t.budgetsJSON = "{}";
  int64_t task = insertTask(s(), t);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.context.value_or("NULL"));
    exec(s(), "UPDATE tasks SET context_snapshot_ids = ? WHERE id = ?",
         {platform::dbValue(c.context), task});
    StoreError e = storeErrorOf([&] { createAutomationFollowup(s(), task, "Pay rent", 1); });
    EXPECT_EQ(e.description(), StoreError::invalidArgument(c.reason).description());
  }
  StoreError missing = storeErrorOf([&] { createAutomationFollowup(s(), task + 1, "x", 1); });
  EXPECT_EQ(missing.description(), StoreError::invalidArgument(none).description());
  EXPECT_EQ(scalar(s(), "SELECT COUNT(*) FROM followups"), 0);
}

}  // namespace
}  // namespace tavrel::store
