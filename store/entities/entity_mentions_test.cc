#include "store/entities/entity_mentions.h"

#include <gtest/gtest.h>

#include "store/entities/entity_test_support.h"

namespace tavrel::store {
namespace {

using namespace enttest;

class EntityMentionsTest : public ::testing::Test {
 protected:
  std::unique_ptr<TavrelStore> store_ = TavrelStore::inMemory();
  TavrelStore& store() { return *store_; }
};

TEST_F(EntityMentionsTest, OneMentionPerMomentAndTheCounters) {
  const int64_t mira = addEntity(store(), EntityType::person, "Mira", 1000);
  const int64_t session = addSession(store(), "k1");
  const int64_t snap = addSnapshot(store(), session, "Mira wrote", 1000);
  EXPECT_TRUE(addMention(store(), makeMention(mira, snap, session, "Mira"), 5000));
  EXPECT_EQ(mentionsSinceBuild(store(), mira), 1);
  EXPECT_EQ(entity(store(), mira)->lastSeenAt, 5000);
  EXPECT_EQ(scalar(store(), "SELECT last_mention_session_id FROM entities WHERE id = ?", {mira}),
            session);

  // The same pair again: details replaced, counters untouched.
  auto again = makeMention(mira, snap, std::nullopt, "M.", SourceClass::media);
  again.weight = 0.25;
  again.located = false;
  EXPECT_FALSE(addMention(store(), again, 9000));
  EXPECT_EQ(mentionsSinceBuild(store(), mira), 1);
  EXPECT_EQ(entity(store(), mira)->lastSeenAt, 5000);
  EXPECT_EQ(mentions(store(), mira, 10), std::vector<EntityMentionRecord>{again});

  // A new pair without a session keeps the last session; an older or no time keeps last seen.
  const int64_t snap2 = addSnapshot(store(), std::nullopt, "Mira again", 2000);
  const int64_t snap3 = addSnapshot(store(), std::nullopt, "Mira thrice", 2000);
  EXPECT_TRUE(addMention(store(), makeMention(mira, snap2), 10));
  EXPECT_TRUE(addMention(store(), makeMention(mira, snap3), std::nullopt));
  EXPECT_EQ(entity(store(), mira)->lastSeenAt, 5000);
  EXPECT_EQ(scalar(store(), "SELECT last_mention_session_id FROM entities WHERE id = ?", {mira}),
            session);
  EXPECT_EQ(mentionsSinceBuild(store(), mira), 3);

  // Newest moments first, equal capture times by the higher snapshot id.
  EXPECT_EQ(mentionSnapshotIDs(store(), mira, 2), (std::vector<int64_t>{snap3, snap2}));
  EXPECT_EQ(mentionCount(store(), mira), 3);

  // A mention of an unknown entity or moment is refused by the foreign keys.
  EXPECT_ANY_THROW(addMention(store(), makeMention(999, snap), 1));
  EXPECT_ANY_THROW(addMention(store(), makeMention(mira, 999), 1));
}

TEST_F(EntityMentionsTest, CountsSessionsAndBreadth) {
  const int64_t mira = addEntity(store(), EntityType::person, "Mira");
  const int64_t noor = addEntity(store(), EntityType::person, "Noor");
  const int64_t s1 = addSession(store(), "chat", 100);
  const int64_t s2 = addSession(store(), "chat", 200);
  const int64_t s3 = addSession(store(), "mail", 300);
  const int64_t s4 = addSession(store(), "video", 400);
  addMention(
      store(),
      makeMention(mira, addSnapshot(store(), s1, "a"), s1, "Mira", SourceClass::conversation), 1);
  addMention(store(),
             makeMention(mira, addSnapshot(store(), s2, "b"), s2, "Mira", SourceClass::authored),
             1);
  addMention(store(),
             makeMention(mira, addSnapshot(store(), s3, "c"), s3, "Mira", SourceClass::work), 1);
  addMention(store(),
             makeMention(noor, addSnapshot(store(), s4, "d"), s4, "Noor", SourceClass::media), 1);
  addMention(store(), makeMention(noor, addSnapshot(store(), s3, "e"), s3, "Noor"), 1);

  EXPECT_EQ(mentionBreadth(store(), mira), (MentionBreadth{2, 1}));  // "chat" counts once
  EXPECT_EQ(mentionBreadth(store(), noor), (MentionBreadth{1, 0}));  // media counts nothing
  EXPECT_EQ(sessionsMentioning(store(), mira, std::nullopt, 10),
            (std::vector<int64_t>{s3, s2, s1}));
  EXPECT_EQ(sessionsMentioning(store(), mira, 200, 10), (std::vector<int64_t>{s3, s2}));
  EXPECT_EQ(coMentionedEntityIDs(store(), s3), (std::vector<int64_t>{mira, noor}));

  EXPECT_TRUE(mentionCounts(store(), {}).empty());
  EXPECT_EQ(mentionCounts(store(), {mira, 999}), (std::map<int64_t, int64_t>{{mira, 3}}));
  // More ids than one statement may bind.
  std::vector<int64_t> many(40000, 999);
  many.push_back(noor);
  EXPECT_EQ(mentionCounts(store(), many), (std::map<int64_t, int64_t>{{noor, 2}}));
  EXPECT_EQ(mentionsSinceBuild(store(), 999), 0);
}

}  // namespace
}  // namespace tavrel::store
