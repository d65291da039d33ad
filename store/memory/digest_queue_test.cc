#include "store/memory/digest_queue.h"

#include <gtest/gtest.h>

#include "store/memory/jobs.h"
#include "store/memory/memory_test_support.h"

namespace tavrel::store {
namespace {

using namespace memtest;

class DigestQueue : public ::testing::Test {
 protected:
  void SetUp() override { store_ = TavrelStore::inMemory(); }

  int64_t add(int64_t startedAt, std::optional<int64_t> endedAt, DigestState state,
              const std::string& key = "k", std::optional<std::string> digest = {}) {
    SessionRecord s;
    s.startedAt = startedAt;
    s.endedAt = endedAt;
    s.appBundleID = "com.example.app";
    s.key = key;
    s.digestState = state;
    s.digestJSON = digest;
    return store_->dbQueue().write([&](platform::Database& db) {
      insertRecord(db, s);
      return *s.id;
    });
  }

  static std::vector<int64_t> ids(const std::vector<SessionRecord>& rows) {
    std::vector<int64_t> out;
    for (const auto& r : rows) out.push_back(*r.id);
    return out;
  }

  std::unique_ptr<TavrelStore> store_;
};

TEST_F(DigestQueue, AwaitingAndDigestedReads) {
  add(1, std::nullopt, DigestState::pending);
  int64_t b = add(2, 50, DigestState::pending);
  int64_t a = add(3, 50, DigestState::pending);
  int64_t c = add(4, 40, DigestState::pending);
  int64_t d1 = add(100, 150, DigestState::done, "k", "{}");
  int64_t d2 = add(200, 250, DigestState::done);
  int64_t d3 = add(300, 350, DigestState::done, "k", "{}");
  EXPECT_EQ(ids(sessionsAwaitingDigest(*store_, DigestState::pending, -1)),
            (std::vector<int64_t>{c, b, a}));
  EXPECT_EQ(ids(sessionsAwaitingDigest(*store_, DigestState::pending, 1)),
            (std::vector<int64_t>{c}));
  EXPECT_EQ(ids(digestedSessions(*store_, 100, 300)), (std::vector<int64_t>{d1, d2, d3}));
  EXPECT_EQ(ids(digestedSessionsAfter(*store_, 150, 5)), (std::vector<int64_t>{d3, d2}));
  EXPECT_TRUE(digestedSessionsAfter(*store_, 0, 0).empty());
  EXPECT_EQ(ids(digestedSessions(*store_, 10)), (std::vector<int64_t>{d1, d3}));

  int64_t j1 = enqueueJob(*store_, JobKind::sessionDigest, d1, 0);
  int64_t j2 = enqueueJob(*store_, JobKind::sessionDigest, d1, 0);
  exec(*store_, "UPDATE jobs SET state = 'done', claimed_at = 170 WHERE id = ?", {j1});
  exec(*store_, "UPDATE jobs SET state = 'done', claimed_at = 180 WHERE id = ?", {j2});
  std::vector<SessionStart> starts = digestedSessionStarts(*store_, 100, 200);
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_EQ(starts[0], (SessionStart{d1, 100, 150, 180}));
  EXPECT_EQ(starts[0].lastActivityAt(), 180);
  EXPECT_FALSE(starts[1].digestedAt);
  EXPECT_EQ(starts[1].lastActivityAt(), 250);
}

TEST_F(DigestQueue, TextCharsCountEachTextHashOnce) {
  int64_t s = addSession(*store_);
  addSnapshot(*store_, s, "abc", 1);
  addSnapshot(*store_, s, "abc", 2);
  addSnapshot(*store_, s, "ab\xC3\xA9" "def", 3);
  EXPECT_EQ(sessionTextChars(*store_, s), 9);
  EXPECT_EQ(sessionTextChars(*store_, s + 1), 0);
}

TEST_F(DigestQueue, ParkedDigestsAndUnparking) {
  int64_t p = add(1, 10, DigestState::failed);
  int64_t empty = add(2, 20, DigestState::failed);
  add(3, std::nullopt, DigestState::failed);
  int64_t j1 = enqueueJob(*store_, JobKind::sessionDigest, p, 0);
  int64_t j2 = enqueueJob(*store_, JobKind::sessionDigest, p, 77);
  failJob(*store_, j1, "first");
  failJob(*store_, j2, "second");
  exec(*store_, "UPDATE jobs SET claimed_at = 60 WHERE id = ?", {j1});
  std::vector<ParkedDigest> parked = parkedDigests(*store_, -1);
  ASSERT_EQ(parked.size(), 2u);
  EXPECT_EQ(parked[0], (ParkedDigest{p, 2, "second", 77}));
  EXPECT_EQ(parked[1], (ParkedDigest{empty, 0, std::nullopt, std::nullopt}));

  EXPECT_TRUE(unparkDigest(*store_, p));
  EXPECT_FALSE(unparkDigest(*store_, p));
  int64_t done = add(4, 40, DigestState::done);
  EXPECT_FALSE(unparkDigest(*store_, done));
  EXPECT_EQ(session(*store_, done)->digestState, DigestState::done);
}

TEST_F(DigestQueue, ResumeReopensOnlyPendingAndSkippedSessions) {
  int64_t pending = add(1, 10, DigestState::pending);
  int64_t skipped = add(2, 20, DigestState::skipped, "k", "{\"x\":1}");
  std::optional<SessionRecord> r = resumeSession(*store_, pending);
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->endedAt);
  EXPECT_EQ(*session(*store_, pending), *r);
  r = resumeSession(*store_, skipped);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->digestState, DigestState::pending);
  EXPECT_FALSE(r->digestJSON);
  EXPECT_EQ(*session(*store_, skipped), *r);
  for (DigestState st : {DigestState::done, DigestState::stale, DigestState::failed}) {
    int64_t id = add(3, 30, st, "k", "{}");
    SessionRecord before = *session(*store_, id);
    EXPECT_FALSE(resumeSession(*store_, id));
    EXPECT_EQ(*session(*store_, id), before);
  }
  EXPECT_FALSE(resumeSession(*store_, 99999));
}

TEST_F(DigestQueue, KeysetBoundOfAKey) {
  int64_t s7 = add(100, 110, DigestState::done, "mail");
  int64_t s9 = add(100, 110, DigestState::done, "mail");
  add(50, 60, DigestState::done, "other");
  int64_t waiting = add(90, std::nullopt, DigestState::stale, "mail");
  EXPECT_EQ(latestDigestedSessionOfKey(*store_, "mail", 100, s9)->id, s7);
  EXPECT_FALSE(latestDigestedSessionOfKey(*store_, "mail", 100, s7));
  EXPECT_EQ(ids(sessionsAwaitingDigestOfKey(*store_, "mail", 100, s9)),
            std::vector<int64_t>{waiting});
}

}  // namespace
}  // namespace tavrel::store
