#include "store/snapshots/snapshots.h"

#include <gtest/gtest.h>

#include "store/capture/capture_state.h"
#include "store/store_errors.h"

namespace tavrel::store {
namespace {

SnapshotRecord moment(int64_t at, std::string text, SnapshotSource source = SnapshotSource::ax,
                      std::optional<int64_t> session = std::nullopt) {
  SnapshotRecord::Init init;
  init.capturedAt = at;
  init.appBundleID = "com.apple.Safari";
  init.appName = "Safari";
  init.text = std::move(text);
  init.source = source;
  init.sessionID = session;
  return SnapshotRecord::make(std::move(init));
}

StoreError::Kind kindOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const StoreError& e) {
    return e.kind();
  }
  ADD_FAILURE() << "no StoreError";
  return StoreError::Kind::invalidArgument;
}

TEST(SnapshotsTest, EvidenceMomentsAndRecentLists) {
  auto store = TavrelStore::inMemory();
  int64_t a = insertSnapshot(*store, moment(1000, "a"));
  int64_t b = insertSnapshot(*store, moment(2000, "b"));
  int64_t c = insertSnapshot(*store, moment(2000, "c"));
  EvidenceSnapshot e;
  e.capturedAt = 2500;
  e.appBundleID = "com.example.agent";
  e.appName = "Agent";
  e.text = "seen by a hook";
  e.source = SnapshotSource::hook;
  int64_t h = insertEvidenceSnapshot(*store, e);

  auto hook = snapshot(*store, h);
  ASSERT_TRUE(hook);
  EXPECT_EQ(hook->sessionID, std::nullopt);
  EXPECT_EQ(hook->durationMs, 0);
  EXPECT_EQ(hook->lastSeenAt, 2500);
  EXPECT_EQ(hook->revision, 1);

  e.source = SnapshotSource::imported;
  try {
    insertEvidenceSnapshot(*store, e);
    FAIL();
  } catch (const StoreError& err) {
    EXPECT_EQ(err.kind(), StoreError::Kind::invalidArgument);
    EXPECT_NE(err.description().find(
                  "insertEvidenceSnapshot: import is not evidence; use insertSnapshot"),
              std::string::npos)
        << err.description();
  }

  auto recent = recentSnapshots(*store, 0, 10'000, 10);
  std::vector<int64_t> ids;
  for (auto& r : recent) ids.push_back(*r.id);
  EXPECT_EQ(ids, (std::vector<int64_t>{c, b, a})) << "newest first, larger id first on ties";
  EXPECT_EQ(recentSnapshots(*store, 0, 10'000, 10, true).size(), 4u);
  EXPECT_EQ(recentSnapshots(*store, 0, 10'000, 2).size(), 2u);

  auto byIDs = snapshots(*store, {b, a, b, 999});
  ASSERT_EQ(byIDs.size(), 3u);
  EXPECT_EQ(*byIDs[0].id, b);
  EXPECT_EQ(*byIDs[1].id, a);
  EXPECT_EQ(*byIDs[2].id, b);
}

TEST(SnapshotsTest, ExtendSnapshot) {
  auto store = TavrelStore::inMemory();
  SnapshotRecord m = moment(1000, "old");
  m.maskedKinds = "[\"card\"]";
  int64_t id = insertSnapshot(*store, m);

  extendSnapshot(*store, id, 4000);
  auto r = *snapshot(*store, id);
  EXPECT_EQ(r.durationMs, 3000);
  EXPECT_EQ(r.text, "old");
  EXPECT_EQ(r.maskedKinds, "[\"card\"]");
  EXPECT_EQ(r.revision, 1);

  extendSnapshot(*store, id, 5000, std::string("new"));
  r = *snapshot(*store, id);
  EXPECT_EQ(r.text, "new");
  EXPECT_EQ(r.textHash, TextHash::sha256("new"));
  EXPECT_EQ(r.maskedKinds, std::nullopt) << "new text clears the marks";
  EXPECT_EQ(r.revision, 2);

  extendSnapshot(*store, id, 6000, std::string("newer"), std::nullopt, 7);
  EXPECT_EQ(snapshot(*store, id)->revision, 7);

  try {
    extendSnapshot(*store, id, 1, std::nullopt, std::string("h"), std::nullopt, std::string("[]"));
    FAIL();
  } catch (const StoreError& e) {
    EXPECT_EQ(e.kind(), StoreError::Kind::invalidArgument);
    EXPECT_NE(e.description().find("textHash without text"), std::string::npos);
  }
  EXPECT_EQ(kindOf([&] { extendSnapshot(*store, 999, 1); }), StoreError::Kind::notFound);

  store->dbQueue().write([&](platform::Database& db) {
    db.execute("UPDATE snapshots SET edited_at = 1 WHERE id = ?", {id});
  });
  EXPECT_EQ(kindOf([&] { extendSnapshot(*store, id, 9000, std::string("x")); }),
            StoreError::Kind::notFound);
  EXPECT_EQ(snapshot(*store, id)->text, "newer");
}

TEST(SnapshotsTest, SessionsOverlapAndChunkedReads) {
  auto store = TavrelStore::inMemory();
  auto newSession = [&](int64_t start, std::optional<int64_t> end) {
    SessionRecord s;
    s.startedAt = start;
    s.endedAt = end;
    s.appBundleID = "com.apple.Safari";
    s.key = "k" + std::to_string(start);
    return openSession(*store, s);
  };
  int64_t open = newSession(10, std::nullopt);
  int64_t endedAtFrom = newSession(20, 100);
  newSession(300, 400);  // starts after `to`
  newSession(30, 99);    // ended before `from`
  auto overlapping = sessionsOverlapping(*store, 100, 200);
  std::vector<int64_t> ids;
  for (auto& s : overlapping) ids.push_back(*s.id);
  EXPECT_EQ(ids, (std::vector<int64_t>{open, endedAtFrom}));

  EXPECT_EQ(openSessions(*store).size(), 1u);
  closeSession(*store, open, 500);
  EXPECT_TRUE(openSessions(*store).empty());
  EXPECT_EQ(kindOf([&] { closeSession(*store, 12345, 1); }), StoreError::Kind::notFound);
  setSessionDigest(*store, open, std::string("{}"), DigestState::done);
  EXPECT_EQ(session(*store, open)->digestState, DigestState::done);
  EXPECT_EQ(snapshotCountInSession(*store, open), 0);

  std::vector<int64_t> many;
  for (int i = 0; i < 1200; ++i) many.push_back(i % 3 == 0 ? open : 100000 + i);
  EXPECT_EQ(sessions(*store, many).size(), 3u) << "one row per chunk that names it";

  // The one-statement form gives the same sessions in the same order, each with the count of
  // its own moments only (moments of other sessions and of no session do not leak in).
  insertSnapshot(*store, moment(150, "one", SnapshotSource::ax, open));
  insertSnapshot(*store, moment(160, "two", SnapshotSource::ax, open));
  insertSnapshot(*store, moment(170, "none"));
  auto counted = sessionsOverlappingWithCounts(*store, 100, 200);
  auto plain = sessionsOverlapping(*store, 100, 200);
  ASSERT_EQ(counted.size(), plain.size());
  for (size_t i = 0; i < counted.size(); ++i) {
    EXPECT_EQ(counted[i].first, plain[i]);
    EXPECT_EQ(counted[i].second, snapshotCountInSession(*store, *counted[i].first.id));
  }
  EXPECT_EQ(counted[0].second, 2);
  EXPECT_EQ(counted[1].second, 0);
  EXPECT_TRUE(sessionsOverlappingWithCounts(*store, 1000, 2000).empty());
}

TEST(CaptureStateTest, PauseAndHeartbeatAreIndependent) {
  auto store = TavrelStore::inMemory();
  EXPECT_EQ(pausedUntil(*store), std::nullopt);
  EXPECT_EQ(heartbeatAt(*store), std::nullopt);
  setHeartbeat(*store, 5);
  setPausedUntil(*store, std::nullopt);
  EXPECT_EQ(heartbeatAt(*store), 5);
  EXPECT_EQ(pausedUntil(*store), std::nullopt);
  setPausedUntil(*store, -1);
  EXPECT_EQ(pausedUntil(*store), -1);
  EXPECT_EQ(heartbeatAt(*store), 5);
  setPausedUntil(*store, std::nullopt);
  EXPECT_EQ(pausedUntil(*store), std::nullopt);
}

TEST(CaptureStateTest, LedgerRulesAndExclusions) {
  auto store = TavrelStore::inMemory();
  auto run = [&](int64_t s, int64_t e) {
    TimeLedgerRecord r;
    r.startedAt = s;
    r.endedAt = e;
    r.appBundleID = "com.apple.Terminal";
    return insertLedgerEntry(*store, r);
  };
  int64_t r1 = run(50, 100);
  int64_t r2 = run(200, 300);
  run(201, 300);
  run(10, 99);
  auto entries = ledgerEntries(*store, 100, 200);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(*entries[0].id, r1);
  EXPECT_EQ(*entries[1].id, r2);
  EXPECT_EQ(kindOf([&] { updateLedgerEntry(*store, 999, 1); }), StoreError::Kind::notFound);
  EXPECT_EQ(kindOf([&] { deleteLedgerEntry(*store, 999); }), StoreError::Kind::notFound);

  TimeRuleRecord rule;
  rule.project = "tavrel";
  rule.match = "{}";
  rule.priority = 5;
  int64_t id = upsertTimeRule(*store, rule);
  rule.id = id;
  rule.priority = 10;
  EXPECT_EQ(upsertTimeRule(*store, rule), id);
  TimeRuleRecord other = rule;
  other.id = 77;
  other.priority = 10;
  EXPECT_EQ(upsertTimeRule(*store, other), 77);
  auto rules = timeRules(*store);
  ASSERT_EQ(rules.size(), 2u);
  EXPECT_EQ(*rules[0].id, id);
  EXPECT_EQ(*rules[1].id, 77);

  ExclusionRecord mine;
  mine.kind = ExclusionKind::domain;
  mine.pattern = "example.com";
  mine.builtin = false;
  int64_t mineID = addExclusion(*store, mine);
  ExclusionRecord builtin = mine;
  builtin.pattern = "bank.example";
  builtin.builtin = true;
  int64_t builtinID = addExclusion(*store, builtin);
  EXPECT_EQ(*exclusions(*store).front().id, builtinID);
  EXPECT_EQ(kindOf([&] { removeExclusion(*store, builtinID); }),
            StoreError::Kind::builtinExclusion);
  EXPECT_EQ(kindOf([&] { removeExclusion(*store, 4242); }), StoreError::Kind::notFound);
  removeExclusion(*store, mineID);
  EXPECT_EQ(exclusions(*store).size(), 1u);
}

}  // namespace
}  // namespace tavrel::store
