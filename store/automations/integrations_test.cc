#include "store/automations/integrations.h"

#include <gtest/gtest.h>

#include "store/automations/automations_test_support.h"
#include "store/memory/memory_test_support.h"
#include "store/store_error_test_support.h"

namespace tavrel::store {
namespace {

using memtest::exec;
using memtest::FileStore;
using memtest::scalar;
using testing::storeErrorOf;

using Slugs = std::optional<std::vector<std::string>>;

class Integrations : public ::testing::Test {
 protected:
  FileStore store_;
  TavrelStore& s() { return *store_; }

  // Makes the file look like one from before the integration tables.
  void dropIntegrationTables() {
    exec(s(), "DROP TABLE connected_apps");
    exec(s(), "DROP TABLE action_log");
    exec(s(), "DELETE FROM grdb_migrations WHERE identifier = 'v7'");
  }
};

ActionLogRecord action(const std::string& slug, const std::string& hash,
                       std::optional<int64_t> requestedAt,
                       ActionStatus status = ActionStatus::pending) {
  ActionLogRecord a;
  a.toolSlug = slug;
  a.argumentsHash = hash;
  a.summary = "send the draft";
  a.status = status;
  a.requestedAt = requestedAt;
  return a;
}

TEST_F(Integrations, ConnectionsAndRulesShareOneRowPerUserAndToolkit) {
  int64_t gmail = upsertConnectedApp(s(), "GMail", "acct-1", "me", "active", 10);
  EXPECT_EQ(upsertConnectedApp(s(), "gmail", "acct-2", "me", "expired", 20), gmail);
  int64_t other = upsertConnectedApp(s(), "gmail", "acct-3", "you", "active", 30);
  EXPECT_NE(other, gmail);
  std::vector<ConnectedAppRecord> mine = connectedApps(s(), std::string("me"));
  ASSERT_EQ(mine.size(), 1u);
  EXPECT_EQ(mine[0], (ConnectedAppRecord{
                         gmail, "gmail", "acct-2", "me", "expired", false, std::nullopt, {}, 20}));

  int64_t slack = setAppRule(s(), "Slack", "me", true, std::vector<std::string>{}, {}, 40);
  EXPECT_EQ(setAppRule(s(), "gmail", "me", true, Slugs{{"GMAIL_SEND"}}, {"GMAIL_DELETE"}, 50),
            gmail);
  EXPECT_EQ(upsertConnectedApp(s(), "slack", "acct-9", "me", "active", 60), slack);

  EXPECT_EQ(appRules(s(), std::string("me")),
            (std::vector<AppRule>{{"gmail", true, Slugs{{"GMAIL_SEND"}}, {"GMAIL_DELETE"}},
                                  {"slack", true, Slugs{std::vector<std::string>{}}, {}}}));
  ConnectedAppRecord slackRow = connectedApps(s(), std::string("me")).at(1);
  EXPECT_EQ((std::tuple{slackRow.connectedAccountID, slackRow.status, slackRow.connectedAt}),
            (std::tuple{std::string("acct-9"), std::string("active"), int64_t{60}}));
  EXPECT_EQ(scalar(s(),
                   "SELECT COUNT(*) FROM connected_apps WHERE allowlist_json = '[]' AND "
                   "denylist_json IS NULL"),
            1);

  int64_t fresh = setAppRule(s(), "Notion", "me", false, std::nullopt, {}, 70);
  ConnectedAppRecord n = connectedApps(s(), std::string("me")).at(1);
  EXPECT_EQ(
      n, (ConnectedAppRecord{fresh, "notion", "", "me", "pending", false, std::nullopt, {}, 70}));
  exec(s(), "UPDATE connected_apps SET allowlist_json = '[1]', denylist_json = 'x' WHERE id = ?",
       {fresh});
  n = connectedApps(s(), std::string("me")).at(1);
  EXPECT_EQ(n.allowlist, std::nullopt);
  EXPECT_TRUE(n.denylist.empty());

  std::vector<ConnectedAppRecord> exported = exportConnectedApps(s());
  ASSERT_EQ(exported.size(), 4u);
  for (const ConnectedAppRecord& r : exported) {
    EXPECT_EQ(r.connectedAccountID, r.id == fresh ? "" : "(redacted)") << r.toolkit;
  }
  deleteConnectedApp(s(), fresh);
  deleteConnectedApp(s(), fresh);  // missing: no error
  EXPECT_EQ(connectedApps(s(), std::nullopt).size(), 3u);
}

TEST_F(Integrations, PendingActionsAreMatchedExpiredAndCompleted) {
  int64_t noTime = logAction(s(), action("SEND", "h1", std::nullopt));
  int64_t early = logAction(s(), action("SEND", "h1", 100));
  int64_t late = logAction(s(), action("SEND", "h1", 200));
  logAction(s(), action("SEND", "h1", 300, ActionStatus::approved));
  logAction(s(), action("SEND", "h2", 400));
  EXPECT_EQ(pendingAction(s(), "SEND", "h1", std::nullopt)->id, late);
  EXPECT_EQ(pendingAction(s(), "SEND", "h1", 150)->id, late);
  EXPECT_EQ(pendingAction(s(), "SEND", "h1", 201), std::nullopt);
  exec(s(), "DELETE FROM action_log WHERE id = ?", {late});
  EXPECT_EQ(pendingAction(s(), "SEND", "h1", 50)->id, early);
  EXPECT_EQ(pendingAction(s(), "SEND", "h1", std::nullopt)->id, early);

  exec(s(), "UPDATE action_log SET error_text = 'had one' WHERE id = ?", {early});
  int64_t atT = logAction(s(), action("SEND", "h3", 150));
  EXPECT_EQ(expirePendingActions(s(), 150), 2);
  std::vector<ActionLogRecord> all = exportActionLog(s());
  auto byID = [&](int64_t id) {
    for (const ActionLogRecord& a : all)
      if (a.id == id) return a;
    return ActionLogRecord{};
  };
  EXPECT_EQ(byID(noTime).status, ActionStatus::expired);
  EXPECT_EQ(byID(noTime).errorText, "expired");
  EXPECT_EQ(byID(early).errorText, "had one");
  EXPECT_EQ(byID(atT).status, ActionStatus::pending);

  ActionLogRecord before = byID(atT);
  completeAction(s(), atT, ActionStatus::approved, std::nullopt, std::nullopt, std::nullopt,
                 std::nullopt);
  ActionLogRecord after = exportActionLog(s()).back();
  before.status = ActionStatus::approved;
  EXPECT_EQ(after, before);
  completeAction(s(), atT, ActionStatus::executed, "sent", 160, 155, std::nullopt);
  completeAction(s(), atT, ActionStatus::executed, "sent again", std::nullopt, std::nullopt,
                 std::nullopt);
  after = exportActionLog(s()).back();
  EXPECT_EQ((std::tuple{after.resultSummary, after.executedAt, after.confirmedAt}),
            (std::tuple{std::optional<std::string>{"sent again"}, std::optional<int64_t>{160},
                        std::optional<int64_t>{155}}));
  completeAction(s(), 9999, ActionStatus::failed, {}, {}, {}, {});  // missing: no error

  exec(s(), "UPDATE action_log SET status = 'weird' WHERE id = ?", {atT});
  std::vector<ActionLogRecord> newest = actionLog(s(), 2);
  ASSERT_EQ(newest.size(), 2u);
  EXPECT_EQ(newest[0].id, atT);
  EXPECT_EQ(newest[0].status, ActionStatus::pending);
  EXPECT_GT(newest[0].id, newest[1].id);
  EXPECT_TRUE(actionLog(s(), 0).empty());
  StoreError e = storeErrorOf([&] { actionLog(s(), -1); });
  EXPECT_EQ(e.kind(), StoreError::Kind::invalidArgument);
  EXPECT_NE(e.description().find("actionLog"), std::string::npos);
}

TEST(ActionErrorClass, TextWithAndWithoutStatus) {
  EXPECT_EQ(actionErrorText(ActionErrorClass::rateLimited, std::nullopt), "rate_limited");
  EXPECT_EQ(actionErrorText(ActionErrorClass::rateLimited, 429), "rate_limited http_429");
  EXPECT_EQ(actionErrorText(ActionErrorClass::confirmationRequired, std::nullopt),
            "confirmation_required");
}

using automationstest::storeMigratedTo;

TEST(IntegrationTables, AnOlderDatabaseGainsThemOnFirstUse) {
  FileStore dir;  // only for its folder
  const std::string path = dir.path() + ".v6.sqlite";
  {
    auto old = storeMigratedTo(path, "v6");
    EXPECT_EQ(scalar(*old, "SELECT COUNT(*) FROM sqlite_schema WHERE name = 'connected_apps'"), 0);
    EXPECT_EQ(upsertConnectedApp(*old, "gmail", "a", "me", "active", 1), 1);
    EXPECT_EQ(logAction(*old, action("SEND", "h", 5)), 1);
    EXPECT_EQ(scalar(*old, "SELECT COUNT(*) FROM grdb_migrations WHERE identifier = 'v7'"), 1);
  }
  std::filesystem::remove(path);
}

TEST_F(Integrations, AQueryOnlyStoreReportsTheSchemaBehindAndWritesNothing) {
  upsertConnectedApp(s(), "gmail", "a", "me", "active", 1);
  auto readOnly = TavrelStore::openReadOnly(store_.path());
  EXPECT_EQ(connectedApps(*readOnly, std::nullopt).size(), 1u);
  dropIntegrationTables();
  exec(s(), "PRAGMA wal_checkpoint(TRUNCATE)");
  const std::string before = memtest::sqliteDump(store_.path());
  StoreError e = storeErrorOf([&] { connectedApps(*readOnly, std::nullopt); });
  EXPECT_EQ(e.kind(), StoreError::Kind::schemaBehind);
  EXPECT_EQ(e.description(), StoreError::schemaBehind({"v7"}).description());
  EXPECT_EQ(memtest::sqliteDump(store_.path()), before);
}

}  // namespace
}  // namespace tavrel::store
