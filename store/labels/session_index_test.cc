#include "store/labels/session_index.h"

#include <gtest/gtest.h>

#include <mutex>

#include "store/memory/memory_test_support.h"

namespace tavrel::store {
namespace {

using namespace memtest;

TEST(SessionIndex, SummariesFromTheNewestMomentById) {
  auto store = TavrelStore::inMemory();
  EXPECT_TRUE(sessionIndex(*store, {}).empty());
  int64_t s = addSession(*store);
  addSnapshot(*store, s, "h\xC3\xA9llo", 500);
  int64_t newest = insertSnapshot(*store, SnapshotRecord::make({.sessionID = s,
                                                                .capturedAt = 100,
                                                                .appBundleID = "b.id",
                                                                .appName = "Notes",
                                                                .windowTitle = "W",
                                                                .text = ""}));
  int64_t empty = addSession(*store);
  std::map<int64_t, SessionIndexRow> index = sessionIndex(*store, {s, empty, 9999});
  ASSERT_EQ(index.size(), 1u);
  EXPECT_EQ(index[s], (SessionIndexRow{s, 2, 5, newest, 100, "Notes", "b.id", "W", std::nullopt,
                                       std::nullopt}));

  std::vector<int64_t> many;
  for (int i = 0; i < 1001; ++i) {
    int64_t id = addSession(*store);
    addSnapshot(*store, id, "x", i);
    many.push_back(id);
  }
  EXPECT_EQ(sessionIndex(*store, many).size(), 1001u);
}

TEST(SessionIndex, NewestMomentsCountsAndStatementTrace) {
  auto store = TavrelStore::inMemory();
  int64_t s = addSession(*store);
  std::vector<int64_t> ids;
  for (int i = 1; i <= 5; ++i) ids.push_back(addSnapshot(*store, s, "t" + std::to_string(i), i * 10));
  std::vector<SnapshotRecord> last = snapshotsInSession(*store, s, 3);
  ASSERT_EQ(last.size(), 3u);
  EXPECT_EQ(last[0].id, ids[2]);
  EXPECT_EQ(last[2].id, ids[4]);
  EXPECT_TRUE(snapshotsInSession(*store, s, 0).empty());
  EXPECT_TRUE(snapshotsInSession(*store, s, -1).empty());

  EXPECT_EQ(countSnapshots(*store, std::nullopt, std::nullopt, std::nullopt, std::nullopt), 5);
  EXPECT_EQ(countSnapshots(*store, std::nullopt, 30, std::nullopt, std::nullopt), 3);
  EXPECT_EQ(countSnapshots(*store, 20, 30, "com.example.mail", std::nullopt), 2);
  EXPECT_EQ(countSnapshots(*store, std::nullopt, std::nullopt, std::nullopt, ""), 0);

  std::mutex m;
  std::vector<std::string> seen;
  traceStatements(*store, [&](const std::string& sql) {
    std::lock_guard<std::mutex> lock(m);
    seen.push_back(sql);
  });
  countSnapshots(*store, std::nullopt, std::nullopt, "secret.app", std::nullopt);
  traceStatements(*store, nullptr);
  countSnapshots(*store, std::nullopt, std::nullopt, "after", std::nullopt);
  std::lock_guard<std::mutex> lock(m);
  bool found = false;
  for (const std::string& sql : seen) {
    EXPECT_EQ(sql.find("secret.app"), std::string::npos);
    EXPECT_EQ(sql.find("after"), std::string::npos);
    if (sql == "SELECT COUNT(*) FROM snapshots WHERE app_bundle_id = ?") found = true;
  }
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace tavrel::store
