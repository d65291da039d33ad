#include "store/flow/flow_drift.h"

#include <gtest/gtest.h>

#include "store/flow/flow_test_support.h"

namespace tavrel::store {
namespace {

using namespace flowtest;

TEST(FlowQueue, ParkResolveAndExpire) {
  FileStore store;
  int64_t session = addSession(*store);
  int64_t other = addSession(*store, 200);
  int64_t snap = addSnapshot(*store, "news");
  auto park = [&](int64_t s, int64_t at) {
    return insertFlowQueueItem(
        *store,
        {.sessionID = s, .parkedAt = at, .appBundleID = "com.example.news", .snapshotID = snap});
  };
  int64_t a = park(session, 10);
  int64_t b = park(session, 10);
  int64_t c = park(session, 5);
  int64_t elsewhere = park(other, 1);
  resolveFlowQueueItem(*store, a, 20, "opened");
  resolveFlowQueueItem(*store, a, 30, "dropped");
  EXPECT_EQ(flowQueueItem(*store, a)->resolvedAt, 20);
  EXPECT_EQ(flowQueueItem(*store, a)->resolution, "opened");

  std::vector<int64_t> all;
  for (const auto& r : flowQueue(*store, session, false, 10)) all.push_back(*r.id);
  EXPECT_EQ(all, (std::vector<int64_t>{c, a, b}));
  EXPECT_EQ(flowQueue(*store, session, true, 10).size(), 2u);
  EXPECT_EQ(flowQueue(*store, session, false, 1).size(), 1u);

  EXPECT_EQ(expireFlowQueue(*store, session, 40, "expired"), 2);
  EXPECT_EQ(expireFlowQueue(*store, session, 50, "expired"), 0);
  EXPECT_EQ(flowQueueItem(*store, a)->resolution, "opened");
  EXPECT_EQ(flowQueueItem(*store, elsewhere)->resolvedAt, std::nullopt);
  expectInvalid([&] { flowQueue(*store, session, true, -1); }, "flowQueue: the limit is negative");

  exec(*store, "DELETE FROM flow_sessions WHERE id = ?", {other});
  EXPECT_EQ(exportFlowQueue(*store).size(), 3u);
  exec(*store, "DELETE FROM snapshots WHERE id = ?", {snap});
  EXPECT_TRUE(exportFlowQueue(*store).empty());
}

TEST(DriftRules, UpsertKeepsTheFirstWriteAndHitsCountInTheStatement) {
  FileStore store;
  int64_t learned = upsertDriftRule(
      *store, {.kind = "app", .pattern = "com.example.chat", .source = "learned", .createdAt = 5});
  int64_t again = upsertDriftRule(*store, {.kind = "app",
                                           .pattern = "com.example.chat",
                                           .source = "learned",
                                           .hits = 40,
                                           .createdAt = 99});
  EXPECT_EQ(again, learned);
  int64_t exception = upsertDriftRule(
      *store,
      {.kind = "app", .pattern = "com.example.chat", .source = "exception", .createdAt = 6});
  EXPECT_NE(exception, learned);
  bumpDriftRuleHits(*store, learned);
  bumpDriftRuleHits(*store, learned);
  EXPECT_EQ(driftRule(*store, learned)->hits, 2);
  EXPECT_EQ(driftRule(*store, learned)->createdAt, 5);
  int64_t user = upsertDriftRule(
      *store, {.kind = "domain", .pattern = "news.example", .source = "user", .createdAt = 7});
  int64_t builtin = upsertDriftRule(
      *store, {.kind = "app", .pattern = "com.example.game", .source = "builtin", .createdAt = 8});

  std::vector<int64_t> apps;
  for (const auto& r : driftRules(*store, "app")) apps.push_back(*r.id);
  EXPECT_EQ(apps, (std::vector<int64_t>{builtin, exception, learned}));
  std::vector<int64_t> every;
  for (const auto& r : exportDriftRules(*store)) every.push_back(*r.id);
  EXPECT_EQ(every, (std::vector<int64_t>{builtin, exception, learned, user}));
  EXPECT_EQ(driftRule(*store, "domain", "news.example", "user")->id, user);
  deleteDriftRule(*store, user);
  deleteDriftRule(*store, 999);
  bumpDriftRuleHits(*store, 999);
  EXPECT_FALSE(driftRule(*store, user).has_value());
}

}  // namespace
}  // namespace tavrel::store
