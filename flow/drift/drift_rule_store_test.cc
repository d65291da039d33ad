#include "flow/drift/drift_rule_store.h"

#include <gtest/gtest.h>

#include "flow/drift/drift_match.h"
#include "flow/flow_errors.h"
#include "store/flow/flow_test_support.h"
#include "store/records/snapshot_records.h"
#include "store/snapshots/snapshots.h"

namespace tavrel::flow {
namespace {

using store::flowtest::exec;
using store::flowtest::FileStore;
using store::flowtest::scalar;

std::vector<std::string> describe(const std::vector<DriftRule>& rules) {
  std::vector<std::string> out;
  for (const DriftRule& r : rules) {
    out.push_back(std::string(enumText(r.source)) + " " + std::string(enumText(r.kind)) + " " +
                  r.pattern() + " " + std::to_string(r.hits));
  }
  return out;
}

TEST(DriftRuleStore, SeedsOnceAndAgainAfterADelete) {
  FileStore store;
  DriftRuleStore rules(*store);
  const std::vector<DriftRule> builtin = DriftEngine::builtinRules(
      R"({"rules":[{"kind":"domain","pattern":"video.net","source":"builtin"},)"
      R"({"kind":"app","pattern":"com.apple.tv","source":"builtin"},)"
      R"({"kind":"domain","pattern":"video.net","source":"builtin"}]})");
  // A learned rule with the same pattern does not stop seeding.
  rules.write(DriftRule(std::nullopt, DriftRuleKind::domain, "video.net", DriftRuleSource::learned),
              1);
  // The duplicate row is written (and counted) twice; the store keeps one.
  EXPECT_EQ(rules.seed(builtin, 10), 3);
  EXPECT_EQ(rules.seed(builtin, 20), 0);
  EXPECT_EQ(describe(rules.rules()),
            (std::vector<std::string>{"builtin domain video.net 0", "builtin app com.apple.tv 0",
                                      "learned domain video.net 0"}));
  // An exception beside a built-in rule does not reseed it; a deleted built-in row comes back.
  const std::vector<DriftRule> stored = rules.rules();
  rules.write(
      DriftRule(std::nullopt, DriftRuleKind::domain, "video.net", DriftRuleSource::exception), 30);
  EXPECT_EQ(rules.seed(builtin, 40), 0);
  rules.deleteRule(*stored[0].id);
  EXPECT_EQ(rules.seed(builtin, 50), 2);
  EXPECT_EQ(scalar(*store,
                   "SELECT created_at FROM drift_rules WHERE pattern='video.net' AND "
                   "source='builtin'"),
            50);
  // A refused list seeds nothing: it never reaches the store.
  EXPECT_THROW(rules.seed(DriftEngine::builtinRules(
                              R"({"rules":[{"kind":"app","pattern":"a.b","source":"builtin"},)"
                              R"({"kind":"app","pattern":"c.d","source":"user"}]})"),
                          60),
               DriftBuiltinError);
  EXPECT_EQ(scalar(*store, "SELECT count(*) FROM drift_rules WHERE pattern='a.b'"), 0);
}

TEST(DriftRuleStore, WriteKeepsTheStoredRowAndReadsNormalise) {
  FileStore store;
  DriftRuleStore rules(*store);
  const DriftRule user(99, DriftRuleKind::app, "com.game", DriftRuleSource::user, 4);
  const int64_t id = rules.write(user, 100);
  EXPECT_NE(id, 99);
  rules.bumpHits(id);
  EXPECT_EQ(
      rules.write(
          DriftRule(std::nullopt, DriftRuleKind::app, "COM.GAME ", DriftRuleSource::user, 0), 200),
      id);
  EXPECT_EQ(scalar(*store, "SELECT hits FROM drift_rules WHERE id=?", {id}), 5);
  EXPECT_EQ(scalar(*store, "SELECT created_at FROM drift_rules WHERE id=?", {id}), 100);
  // Rows written by hand: an odd pattern reads normalised, unknown words are skipped.
  exec(*store,
       "INSERT INTO drift_rules(kind, pattern, source, hits, created_at) VALUES "
       "('domain', '  News.Site.ORG ', 'user', 0, 1), ('window', 'x.y', 'user', 0, 1), "
       "('app', 'x.y', 'vendor', 0, 1)");
  EXPECT_EQ(describe(rules.rules()),
            (std::vector<std::string>{"user app com.game 5", "user domain news.site.org 0"}));
  const store::DriftRuleRecord record = driftRuleRecord(user, 7);
  EXPECT_EQ(record.kind, "app");
  EXPECT_EQ(record.source, "user");
  EXPECT_EQ(driftRuleFromRecord(record), user);
}

TEST(FlowQueue, ParksListsResolvesAndExpires) {
  FileStore store;
  FlowQueue queue(*store);
  const int64_t session = store::flowtest::addSession(*store);
  const int64_t other = store::flowtest::addSession(*store, 200);
  auto snapshot = [&](const std::string& title, int64_t at) {
    return store::insertSnapshot(*store,
                                 store::SnapshotRecord::make({.capturedAt = at,
                                                              .appBundleID = "com.browser",
                                                              .appName = "Browser",
                                                              .windowTitle = title,
                                                              .url = "https://x.org/" + title,
                                                              .text = title}));
  };
  const int64_t a = queue.park(session, "com.browser", snapshot("a", 1), 300);
  const int64_t b = queue.park(session, "com.browser", snapshot("b", 2), 100);
  const int64_t c = queue.park(session, "com.browser", snapshot("c", 3), 200);
  queue.park(other, "com.browser", snapshot("d", 4), 50);

  auto ids = [](const std::vector<FlowQueueItem>& items) {
    std::vector<int64_t> out;
    for (const FlowQueueItem& i : items) out.push_back(i.id);
    return out;
  };
  EXPECT_EQ(ids(queue.parked(session, 10)), (std::vector<int64_t>{b, c, a}));
  EXPECT_EQ(ids(queue.parked(session, 2)), (std::vector<int64_t>{b, c}));
  const FlowQueueItem first = queue.parked(session, 1).at(0);
  EXPECT_EQ(first.appName, "Browser");
  EXPECT_EQ(first.title, "b");
  EXPECT_EQ(first.url, "https://x.org/b");
  EXPECT_FALSE(first.resolution);

  queue.resolve(c, FlowQueueResolution::opened, 400);
  queue.resolve(c, FlowQueueResolution::dropped, 500);
  EXPECT_EQ(ids(queue.parked(session, 10)), (std::vector<int64_t>{b, a}));
  EXPECT_EQ(ids(queue.all(session, 10)), (std::vector<int64_t>{b, c, a}));
  EXPECT_EQ(queue.item(c)->resolution, FlowQueueResolution::opened);
  EXPECT_EQ(queue.item(c)->resolvedAt, 400);
  EXPECT_FALSE(queue.item(12345));

  EXPECT_EQ(queue.expire(session, 600), 2);
  EXPECT_EQ(queue.expire(session, 700), 0);
  EXPECT_EQ(queue.item(a)->resolution, FlowQueueResolution::expired);
  EXPECT_EQ(queue.item(c)->resolution, FlowQueueResolution::opened);

  // An unknown resolution word reads as none; an erased snapshot takes its item with it; an
  // unreadable snapshot leaves the item without its texts.
  exec(*store, "UPDATE flow_queue SET resolution='lost' WHERE id=?", {a});
  EXPECT_FALSE(queue.item(a)->resolution);
  exec(*store, "DELETE FROM snapshots WHERE id=(SELECT snapshot_id FROM flow_queue WHERE id=?)",
       {b});
  EXPECT_FALSE(queue.item(b));
  exec(*store,
       "UPDATE snapshots SET captured_at='never' WHERE id=(SELECT snapshot_id FROM flow_queue "
       "WHERE id=?)",
       {c});
  const std::optional<FlowQueueItem> unreadable = queue.item(c);
  ASSERT_TRUE(unreadable);
  EXPECT_FALSE(unreadable->appName);
  EXPECT_FALSE(unreadable->title);
}

}  // namespace
}  // namespace tavrel::flow
