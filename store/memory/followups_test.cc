#include "store/memory/followups.h"

#include <gtest/gtest.h>

#include "platform/record_statements.h"
#include "store/memory/facts.h"
#include "store/memory/memory_test_support.h"
#include "store/store_errors.h"

namespace tavrel::store {
namespace {

using namespace memtest;

class Followups : public ::testing::Test {
 protected:
  void SetUp() override {
    store_ = TavrelStore::inMemory();
    session_ = addSession(*store_);
    snap_ = addSnapshot(*store_, session_, "Reply to Ada about the budget");
  }

  FollowupRecord stored(int64_t id) {
    return *store_->dbQueue().read([&](platform::Database& db) {
      return fetchRecord<FollowupRecord>(db, "SELECT * FROM followups WHERE id = ?", {id});
    });
  }

  void refuse(const std::string& key) {
    exec(*store_, "INSERT INTO followup_refusals (text_key, refused_at) VALUES (?, 1)", {key});
  }

  std::unique_ptr<TavrelStore> store_;
  int64_t session_ = 0;
  int64_t snap_ = 0;
};

TEST_F(Followups, SameTextTwiceFoldsIntoOneRow) {
  FollowupStick first = stickFollowup(*store_, makeFollowup("Reply to Ada!", snap_, 10));
  FollowupRecord again = makeFollowup("reply to   ada", snap_, 20);
  again.owner = "me";
  again.dueHint = "Friday";
  FollowupStick second = stickFollowup(*store_, again);
  EXPECT_EQ(first, (FollowupStick{first.id, true, false}));
  EXPECT_EQ(second, (FollowupStick{first.id, false, false}));
  FollowupRecord row = stored(first.id);
  EXPECT_EQ(row.seenCount, 2);
  EXPECT_EQ(row.lastSeenAt, 20);
  EXPECT_EQ(row.updatedAt, 20);
  EXPECT_EQ(row.owner, "me");
  EXPECT_EQ(row.dueHint, "Friday");
  EXPECT_EQ(row.text, "Reply to Ada!");
  EXPECT_EQ(row.createdAt, 10);
}

TEST_F(Followups, RefusalByEitherKeyAndEmptyKeysNeverRefused) {
  refuse("reply to ada");
  EXPECT_EQ(stickFollowup(*store_, makeFollowup("Reply to Ada", snap_)),
            (FollowupStick{0, false, true}));
  FollowupRecord other = makeFollowup("Reply to Ada", snap_);
  other.textKey = "different key";
  EXPECT_TRUE(stickFollowup(*store_, other).refused);

  // A stored key differing from the text's looks for a survivor by the stored key only.
  FollowupStick a = stickFollowup(*store_, makeFollowup("Book flights", snap_));
  FollowupRecord byKey = makeFollowup("something else", snap_);
  byKey.textKey = "book flights";
  EXPECT_EQ(stickFollowup(*store_, byKey).id, a.id);

  FollowupStick p1 = stickFollowup(*store_, makeFollowup("!!!", snap_));
  FollowupStick p2 = stickFollowup(*store_, makeFollowup("???", snap_));
  EXPECT_TRUE(p1.inserted);
  EXPECT_TRUE(p2.inserted);
  EXPECT_NE(p1.id, p2.id);

  EXPECT_EQ(refusedFollowupKeys(*store_, {"reply to ada", "", "book flights", "reply to ada"}),
            std::set<std::string>{"reply to ada"});
  EXPECT_TRUE(refusedFollowupKeys(*store_, {"", ""}).empty());
  std::vector<std::string> many;
  for (int i = 0; i < 1000; ++i) many.push_back("k" + std::to_string(i));
  refuse("k0");
  refuse("k999");
  refuse("k450");
  EXPECT_EQ(refusedFollowupKeys(*store_, many), (std::set<std::string>{"k0", "k450", "k999"}));
  EXPECT_EQ(exportFollowupRefusals(*store_).size(), 4u);
}

TEST_F(Followups, SurvivorFieldsByProvenance) {
  // Unconfirmed survivor owned "unknown" takes even an absent owner; a dangling fact id is
  // replaced.
  FollowupRecord r = makeFollowup("Send invoice", snap_);
  r.owner = "unknown";
  r.factID = insertFact(*store_, makeFact("send invoice"), {});
  int64_t id = stickFollowup(*store_, r).id;
  exec(*store_, "DELETE FROM facts");
  int64_t newFact = insertFact(*store_, makeFact("send invoice"), {});
  FollowupRecord later = makeFollowup("Send invoice", snap_, 30);
  later.factID = newFact;
  later.counterpartEntityID = std::nullopt;
  later.dueAt = 99;
  stickFollowup(*store_, later);
  FollowupRecord row = stored(id);
  EXPECT_FALSE(row.owner);
  EXPECT_EQ(row.factID, newFact);
  EXPECT_EQ(row.dueAt, 99);

  // A confirmed survivor keeps owner and due fields, and is preferred over an older row.
  FollowupRecord mine = makeFollowup("Call the bank", snap_, 50);
  mine.provenance = Provenance::confirmed;
  int64_t older = stickFollowup(*store_, makeFollowup("call the bank", snap_, 10)).id;
  exec(*store_, "UPDATE followups SET status = 'done' WHERE id = ?", {older});
  int64_t conf = stickFollowup(*store_, mine).id;
  exec(*store_, "UPDATE followups SET status = 'open' WHERE id = ?", {older});
  FollowupRecord incoming = makeFollowup("Call the bank", snap_, 60);
  incoming.owner = "other";
  incoming.dueHint = "Monday";
  EXPECT_EQ(stickFollowup(*store_, incoming).id, conf);
  EXPECT_FALSE(stored(conf).owner);
  EXPECT_FALSE(stored(conf).dueHint);
  EXPECT_EQ(stored(conf).seenCount, 2);
}

TEST_F(Followups, ReplaceKeepsSettledAndConfirmedRowsAndReportsIDs) {
  int64_t open = stickFollowup(*store_, makeFollowup("Old open", snap_)).id;
  int64_t maybe = stickFollowup(*store_, makeFollowup("Maybe done", snap_)).id;
  setFollowupStatus(*store_, maybe, FollowupStatus::possiblyDone, 5);
  FollowupRecord c = makeFollowup("Mine", snap_);
  c.provenance = Provenance::confirmed;
  int64_t mine = stickFollowup(*store_, c).id;
  refuse("refused one");

  std::vector<int64_t> ids =
      replaceOpenFollowups(*store_, session_,
                           {makeFollowup("maybe done", snap_), makeFollowup("Refused one", snap_),
                            makeFollowup("mine", snap_), makeFollowup("Brand new", snap_)});
  ASSERT_EQ(ids.size(), 4u);
  EXPECT_EQ(ids[0], maybe);
  EXPECT_EQ(ids[1], 0);
  EXPECT_EQ(ids[2], mine);
  EXPECT_GT(ids[3], mine);
  EXPECT_EQ(scalar(*store_, "SELECT COUNT(*) FROM followups WHERE id = ?", {open}), 0);
}

TEST_F(Followups, FoldDismissesDuplicateOnlyIntoAnExistingSurvivor) {
  int64_t survivor = stickFollowup(*store_, makeFollowup("A", snap_)).id;
  int64_t dup = stickFollowup(*store_, makeFollowup("B", snap_)).id;
  exec(*store_, "UPDATE followups SET seen_count = 3, status = 'done' WHERE id = ?", {dup});

  foldFollowup(*store_, survivor, survivor, 9);
  EXPECT_EQ(stored(survivor).updatedAt, 1000);

  // The survivor does not exist: the duplicate stays open with its count.
  int64_t open = stickFollowup(*store_, makeFollowup("C", snap_)).id;
  foldFollowup(*store_, open, 987654, 9);
  EXPECT_EQ(stored(open).status, FollowupStatus::open);
  EXPECT_FALSE(stored(open).dismissReason);

  foldFollowup(*store_, dup, survivor, 70);
  EXPECT_EQ(stored(dup).status, FollowupStatus::dismissed);
  EXPECT_EQ(stored(dup).dismissReason, "duplicate");
  EXPECT_EQ(stored(survivor).seenCount, 4);
  EXPECT_EQ(stored(survivor).lastSeenAt, 70);

  FollowupRecord c = makeFollowup("D", snap_);
  c.provenance = Provenance::confirmed;
  int64_t conf = stickFollowup(*store_, c).id;
  foldFollowup(*store_, conf, survivor, 80);
  EXPECT_EQ(stored(conf).status, FollowupStatus::open);
  EXPECT_EQ(stored(survivor).seenCount, 4);
}

TEST_F(Followups, StatusOwnerCountAndPaging) {
  int64_t a = stickFollowup(*store_, makeFollowup("one", snap_, 5)).id;
  int64_t b = stickFollowup(*store_, makeFollowup("two", snap_, 5)).id;
  int64_t c = stickFollowup(*store_, makeFollowup("three", snap_, 5)).id;

  setFollowupStatus(*store_, a, FollowupStatus::dismissed, 6, "noise");
  EXPECT_EQ(stored(a).dismissReason, "noise");
  setFollowupStatus(*store_, a, FollowupStatus::open, 7);
  EXPECT_EQ(stored(a).dismissReason, "noise");
  setFollowupStatus(*store_, a, FollowupStatus::dismissed, 8);
  EXPECT_FALSE(stored(a).dismissReason);
  setFollowupStatus(*store_, a, FollowupStatus::open, 9);
  EXPECT_THROW(setFollowupStatus(*store_, 99999, FollowupStatus::done, 1), StoreError);
  setFollowupOwner(*store_, b, "me", 10);
  setFollowupOwner(*store_, 99999, "me", 10);
  EXPECT_EQ(stored(b).owner, "me");
  EXPECT_EQ(followupCount(*store_, FollowupStatus::open), 3);
  EXPECT_EQ(followupCount(*store_, FollowupStatus::done), 0);

  std::vector<FollowupRow> page = followups(*store_, FollowupStatus::open, 2);
  ASSERT_EQ(page.size(), 2u);
  EXPECT_EQ(page[0].id, c);
  EXPECT_EQ(page[1].id, b);
  EXPECT_EQ(page[0].sessionID, session_);
  std::vector<FollowupRow> next =
      followups(*store_, std::nullopt, 2, FollowupCursor{page[1].createdAt, page[1].id});
  ASSERT_EQ(next.size(), 1u);
  EXPECT_EQ(next[0].id, a);
  EXPECT_EQ(followups(*store_, std::nullopt, -1).size(), 3u);

  // Lenient reading of odd stored texts.
  exec(*store_,
       "UPDATE followups SET kind = 'chore', status = 'later', provenance = 'x' "
       "WHERE id = ?",
       {a});
  FollowupRow odd = followups(*store_, std::nullopt, 1, FollowupCursor{5, b})[0];
  EXPECT_EQ(odd.kind, FollowupKind::todo);
  EXPECT_EQ(odd.status, FollowupStatus::open);
  EXPECT_EQ(odd.provenance, Provenance::inferred);
}

}  // namespace
}  // namespace tavrel::store
