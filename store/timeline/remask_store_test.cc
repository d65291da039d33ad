#include "store/timeline/remask_store.h"

#include <gtest/gtest.h>

#include "store/memory/memory_test_support.h"
#include "store/snapshots/search.h"

namespace tavrel::store {
namespace {

using memtest::exec;
using memtest::scalar;

class RemaskStoreTest : public ::testing::Test {
 protected:
  std::unique_ptr<TavrelStore> store_ = TavrelStore::inMemory();
  TavrelStore& store() { return *store_; }

  int64_t moment(int64_t id, const std::string& text,
                 std::optional<std::string> kinds = std::nullopt) {
    exec(store(),
         "INSERT INTO snapshots (id, captured_at, last_seen_at, duration_ms, app_bundle_id, "
         "app_name, window_title, url, domain, text, text_hash, masked_kinds, revision) "
         "VALUES (?, 1, 1, 0, 'com.example.call', 'Call', 'Standup', 'https://meet.example/a', "
         "'meet.example', ?, ?, ?, 4)",
         {id, text, TextHash::sha256(text), platform::dbValue(kinds)});
    return id;
  }
  std::string text(int64_t id) {
    return *store().dbQueue().read([&](platform::Database& db) {
      return db.fetchString("SELECT text FROM snapshots WHERE id = ?", {id});
    });
  }
};

TEST_F(RemaskStoreTest, StateDefaultsUntilStoredAndIsReplacedWhole) {
  EXPECT_EQ(remaskState(store()), (RemaskState{0, 0, 0, std::nullopt}));
  EXPECT_EQ(scalar(store(), "SELECT COUNT(*) FROM remask_state"), 0);
  setRemaskState(store(), {40, 12, 7, 5000});
  setRemaskState(store(), {41, 0, 0, std::nullopt});
  EXPECT_EQ(remaskState(store()), (RemaskState{41, 0, 0, std::nullopt}));
  EXPECT_EQ(scalar(store(), "SELECT COUNT(*) FROM remask_state WHERE updated_at IS NULL"), 1);
}

TEST_F(RemaskStoreTest, KeysetScanResumesAfterTheCursor) {
  for (int64_t id : {3, 5, 9}) moment(id, "t" + std::to_string(id), id == 5 ? R"(["card"])" : "");
  auto first = remaskSnapshots(store(), 0, 2);
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0].id, 3);
  EXPECT_TRUE(first[0].maskedKinds.empty());  // the empty text reads as no kinds
  EXPECT_EQ(first[1].maskedKinds, std::vector<std::string>{"card"});
  // A stopped pass stores its cursor; the next run picks up after it.
  setRemaskState(store(), {41, first.back().id, 0, 1});
  auto rest = remaskSnapshots(store(), remaskState(store()).snapshotCursor, 2);
  ASSERT_EQ(rest.size(), 1u);
  EXPECT_EQ(rest[0].id, 9);
  EXPECT_TRUE(remaskSnapshots(store(), 9, 2).empty());

  exec(store(),
       "INSERT INTO time_ledger (id, started_at, ended_at, app_bundle_id, window_title, url, "
       "domain) VALUES (4, 1, 2, 'a', 'Secret 4111', 'https://x.example/?t=1', 'x.example'), "
       "(8, 1, 2, 'a', 'b', NULL, NULL)");
  auto ledger = remaskLedgerRows(store(), 0, 10);
  ASSERT_EQ(ledger.size(), 2u);
  EXPECT_EQ(ledger[0], (RemaskLedgerRow{4, "Secret 4111", "https://x.example/?t=1", std::nullopt}));
  applyRemask(store(), RemaskLedgerRow{4, "Secret [card]", std::nullopt, std::nullopt});
  EXPECT_EQ(remaskLedgerRows(store(), 0, 1)[0],
            (RemaskLedgerRow{4, "Secret [card]", std::nullopt, std::nullopt}));
  EXPECT_EQ(scalar(store(),
                   "SELECT domain = 'x.example' AND started_at = 1 FROM time_ledger "
                   "WHERE id = 4"),
            1);
}

TEST_F(RemaskStoreTest, ApplyRewritesTextHashKindsAndTheIndex) {
  moment(1, "pay with 4111111111111111 today", R"(["email"])");
  RemaskSnapshotRow row = remaskSnapshots(store(), 0, 1)[0];
  row.text = "pay with [card] today";
  row.url.reset();
  row.maskedKinds = {"email", "card", "card"};
  applyRemask(store(), row);
  auto back = remaskSnapshots(store(), 0, 1)[0];
  EXPECT_EQ(back.text, "pay with [card] today");
  EXPECT_EQ(back.url, std::nullopt);
  EXPECT_EQ(back.maskedKinds, (std::vector<std::string>{"card", "email"}));
  EXPECT_EQ(*store().dbQueue().read([](platform::Database& db) {
    return db.fetchString("SELECT text_hash FROM snapshots WHERE id = 1");
  }),
            TextHash::sha256("pay with [card] today"));
  EXPECT_EQ(scalar(store(), "SELECT revision FROM snapshots WHERE id = 1"), 4);
  EXPECT_EQ(scalar(store(),
                   "SELECT COUNT(*) FROM snapshots_fts WHERE snapshots_fts MATCH "
                   "'\"4111111111111111\"'"),
            0);
  row.maskedKinds.clear();
  applyRemask(store(), row);
  EXPECT_EQ(scalar(store(), "SELECT masked_kinds IS NULL FROM snapshots WHERE id = 1"), 1);
  applyRemask(store(), RemaskSnapshotRow{77, "nobody", {}, {}, {}, {}, {}, {}});  // no row: no-op
}

TEST_F(RemaskStoreTest, CallSegmentsFollowTheirWordsThroughTheRewrite) {
  // Three turns; the middle one holds a card number, the last one an e-mail address.
  const std::string t1 = "Ana: hello all. ";
  const std::string t2 = "Bo: my card is 4111111111111111 ok. ";
  const std::string t3 = "Cy: mail me at cy@example.com bye";
  moment(1, t1 + t2 + t3);
  exec(store(),
       "INSERT INTO calls (id, started_at, venue, app_bundle_id, state, created_at, updated_at) "
       "VALUES (1, 1, 'meet', 'com.example.call', 'done', 1, 1)");
  const int64_t o2 = static_cast<int64_t>(t1.size());
  const int64_t o3 = o2 + static_cast<int64_t>(t2.size());
  exec(store(),
       "INSERT INTO call_segments (call_id, snapshot_id, text_offset, text_length, started_at, "
       "ended_at) VALUES (1, 1, 0, ?, 1, 2), (1, 1, ?, ?, 2, 3), (1, 1, ?, ?, 3, 4)",
       {o2, o2, static_cast<int64_t>(t2.size()), o3, static_cast<int64_t>(t3.size())});
  auto spans = [&] {
    std::vector<std::string> out;
    const std::string now = text(1);
    store().dbQueue().read([&](platform::Database& db) {
      for (const auto& r :
           db.fetchAll("SELECT text_offset, text_length FROM call_segments ORDER BY id")) {
        out.push_back(now.substr(static_cast<size_t>(r.getInt64("text_offset")),
                                 static_cast<size_t>(r.getInt64("text_length"))));
      }
      return 0;
    });
    return out;
  };

  // One changed stretch: every turn remapped exactly.
  RemaskSnapshotRow row = remaskSnapshots(store(), 0, 1)[0];
  const std::string m2 = "Bo: my card is [card] ok. ";
  row.text = t1 + m2 + t3;
  applyRemask(store(), row);
  EXPECT_EQ(spans(), (std::vector<std::string>{t1, m2, t3}));

  // Two changed stretches around an untouched middle turn: the middle turn is found again,
  // the others keep what can be proven and never point into shifted text.
  const std::string m1 = "Ana: [name] all. ";
  const std::string m3 = "Cy: mail me at [email] bye";
  row.text = m1 + m2 + m3;
  applyRemask(store(), row);
  auto after = spans();
  EXPECT_EQ(after[1], m2);
  for (const std::string& span : after) EXPECT_NE(row.text.find(span), std::string::npos);
}

TEST(RemapSpan, MapsThroughUnchangedHeadAndTail) {
  struct Case {
    const char* name;
    std::string oldText, newText;
    int64_t offset, length, from;
    std::pair<int64_t, int64_t> expected;
  };
  const Case cases[] = {
      {"in the head", "abcXYZdef", "abc#def", 0, 3, 0, {0, 3}},
      {"in the tail", "abcXYZdef", "abc#def", 6, 3, 0, {4, 3}},
      {"holds the change", "abcXYZdef", "abc#def", 1, 7, 0, {1, 5}},
      {"found again", "A1 mid B2", "A# mid B#", 3, 3, 2, {3, 3}},
      {"not provable", "A1 mid B2", "A# mid B#", 0, 4, 0, {0, 0}},
      {"out of range", "abc", "abd", 2, 9, 1, {1, 0}},
      {"negative", "abc", "abd", -1, 1, 0, {0, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(remapSpan(c.oldText, c.newText, c.offset, c.length, c.from), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace tavrel::store
