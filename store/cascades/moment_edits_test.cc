#include "store/cascades/moment_edits.h"

#include <gtest/gtest.h>

#include "store/entities/entity_test_support.h"
#include "store/memory/memory_test_support.h"
#include "store/store_error_test_support.h"
#include "store/store_errors.h"

namespace tavrel::store {
namespace {

using namespace enttest;
using memtest::FileStore;

int64_t momentMomentEdits(TavrelStore& store, std::optional<int64_t> session,
                          const std::string& text, int64_t at,
                          std::optional<std::string> title = std::nullopt,
                          std::optional<std::string> selected = std::nullopt,
                          std::optional<std::string> maskedKinds = std::nullopt) {
  return insertSnapshot(store, SnapshotRecord::make({.sessionID = session,
                                                     .capturedAt = at,
                                                     .lastSeenAt = at + 500,
                                                     .appBundleID = "com.example.mail",
                                                     .appName = "Mail",
                                                     .windowTitle = title,
                                                     .url = "https://mail.example.com/x",
                                                     .domain = "mail.example.com",
                                                     .text = text,
                                                     .selectedText = selected,
                                                     .maskedKinds = maskedKinds}));
}

void followup(TavrelStore& store, int64_t snapshot, const std::string& text, bool confirmed) {
  exec(store,
       "INSERT INTO followups (kind, text, status, snapshot_id, created_at, updated_at, "
       "text_key, provenance) VALUES ('todo', ?, 'open', ?, 1, 1, ?, ?)",
       {text, snapshot, text, confirmed ? "confirmed" : "inferred"});
}

void ledgerRun(TavrelStore& store, int64_t from, int64_t to, const std::string& title) {
  exec(store,
       "INSERT INTO time_ledger (started_at, ended_at, app_bundle_id, window_title, url, domain) "
       "VALUES (?, ?, 'com.example.mail', ?, 'https://other.example/', 'other.example')",
       {from, to, title});
}

int64_t factWithEvidence(TavrelStore& store, int64_t snapshot) {
  exec(store,
       "INSERT INTO facts (kind, origin, state, confidence, seen_count, served_by, model, "
       "text_key, created_at, updated_at, last_seen_at) "
       "VALUES ('fact', 'screen', 'warm', 0.9, 1, 'decision', 'm', 'k', 1, 1, 1)");
  const int64_t fact = scalar(store, "SELECT MAX(id) FROM facts");
  exec(store,
       "INSERT INTO fact_evidence (fact_id, snapshot_id, revision, text_hash, offset, length, "
       "added_at) VALUES (?, ?, 1, 'h', 0, 1, 1)",
       {fact, snapshot});
  return fact;
}

class MomentEditsTest : public ::testing::Test {
 protected:
  std::unique_ptr<TavrelStore> store_ = TavrelStore::inMemory();
  TavrelStore& store() { return *store_; }
};

TEST_F(MomentEditsTest, DeletingMomentsCleansUpEverythingDerived) {
  EXPECT_EQ(deleteSnapshots(store(), std::vector<int64_t>{}).deleted, 0);

  const int64_t session = addSession(store(), "s");
  const int64_t kept = momentMomentEdits(store(), session, "stays", 50'000'000);
  const int64_t a = momentMomentEdits(store(), session, "Plan with Ana", 10'000'000, "Budget.xlsx");
  const int64_t b = momentMomentEdits(store(), session, "more", 10'001'000);
  const int64_t ana = addEntity(store(), EntityType::person, "Ana");
  addMention(store(), makeMention(ana, a, session), std::nullopt);
  exec(store(), "UPDATE entities SET page_md = ? WHERE id = ?",
       {"Ana plans [snap:" + std::to_string(a) + "] and [snap:" + std::to_string(kept) + "]", ana});
  const int64_t fact = factWithEvidence(store(), a);
  ledgerRun(store(), 10'000'000 + 3'000'000, 10'000'000 + 3'100'000, "Budget.xlsx");  // in margin
  ledgerRun(store(), 20'000'000, 20'100'000, "Budget.xlsx");  // far from the moment

  // A missing id deletes nothing and queues nothing, yet facts without evidence go stale.
  const int64_t orphan = factWithEvidence(store(), kept);
  exec(store(), "DELETE FROM fact_evidence WHERE fact_id = ?", {orphan});
  EXPECT_EQ(deleteSnapshots(store(), std::vector<int64_t>{424242}).deleted, 0);
  EXPECT_EQ(scalar(store(), "SELECT COUNT(*) FROM jobs"), 0);
  EXPECT_EQ(scalar(store(), "SELECT state = 'stale' FROM facts WHERE id = ?", {orphan}), 1);

  EXPECT_EQ(deleteSnapshots(store(), {a, b, 424242}).deleted, 2);
  EXPECT_EQ(scalar(store(), "SELECT COUNT(*) FROM snapshots"), 1);
  EXPECT_EQ(scalar(store(), "SELECT digest_state = 'stale' FROM sessions WHERE id = ?", {session}),
            1);
  EXPECT_EQ(scalar(store(), "SELECT COUNT(*) FROM entity_mentions"), 0);
  EXPECT_EQ(*store().dbQueue().read([&](platform::Database& db) {
    return db.fetchString("SELECT page_md FROM entities WHERE id = ?", {ana});
  }),
            "Ana plans and [snap:" + std::to_string(kept) + "]");
  EXPECT_EQ(scalar(store(), "SELECT mentions_since_build >= 3 FROM entities WHERE id = ?", {ana}),
            1);
  EXPECT_EQ(
      scalar(store(), "SELECT state = 'stale' AND text_key = '' FROM facts WHERE id = ?", {fact}),
      1);
  EXPECT_EQ(*store().dbQueue().read([](platform::Database& db) {
    return db.fetchString(
        "SELECT group_concat(kind, ',') FROM (SELECT kind FROM jobs ORDER BY id)");
  }),
            "rebuild_stale,vacuum");
  // The run within the hour's margin lost title, URL and domain; the far one kept them.
  EXPECT_EQ(scalar(store(),
                   "SELECT COUNT(*) FROM time_ledger WHERE window_title IS NULL AND url IS NULL "
                   "AND domain IS NULL"),
            1);
  EXPECT_EQ(scalar(store(), "SELECT COUNT(*) FROM time_ledger WHERE window_title IS NOT NULL"), 1);
}

TEST_F(MomentEditsTest, DeletingMoreMomentsThanOneStatementMayBindSucceeds) {
  // More ids than SQLite's limit of parameters per statement (32766): bound in chunks.
  constexpr int64_t kCount = 33'000;
  const int64_t session = addSession(store(), "bulk");
  exec(store(),
       "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
       "INSERT INTO snapshots (session_id, captured_at, last_seen_at, duration_ms, "
       "app_bundle_id, app_name, text, text_hash) "
       "SELECT ?, i, i, 0, 'com.example.mail', 'Mail', 'm' || i, 'h' FROM n",
       {kCount, session});
  const int64_t keep = momentMomentEdits(store(), session, "stays", 1);
  std::vector<int64_t> ids;
  for (int64_t i = 1; i <= kCount; ++i) ids.push_back(i);
  EXPECT_EQ(deleteSnapshots(store(), ids).deleted, kCount);
  EXPECT_EQ(scalar(store(), "SELECT COUNT(*) FROM snapshots"), 1);
  EXPECT_EQ(scalar(store(), "SELECT id FROM snapshots"), keep);
}

TEST_F(MomentEditsTest, EditReplacesTheRowAndMovesOnlyConfirmedFollowups) {
  EXPECT_EQ(testing::storeErrorOf([&] {
              editSnapshot(store(), 1, " \n\t ", std::nullopt, std::nullopt, 5);
            }).kind(),
            StoreError::Kind::invalidArgument);
  EXPECT_FALSE(editSnapshot(store(), 999, "text", std::nullopt, std::nullopt, 5).moment);

  const int64_t session = addSession(store(), "s");
  const int64_t id = momentMomentEdits(store(), session, "Call Bo at 5", 10'000'000, "Chat",
                                       "Call Bo", R"(["card"])");
  // Unchanged text and title: the stored row back, nothing written.
  auto same = editSnapshot(store(), id, "Call Bo at 5", "Chat", R"(["email"])", 77).moment;
  ASSERT_TRUE(same);
  EXPECT_EQ(*same->id, id);
  EXPECT_EQ(same->revision, 1);
  EXPECT_EQ(scalar(store(), "SELECT COUNT(*) FROM jobs"), 0);

  followup(store(), id, "call bo", true);
  followup(store(), id, "guess", false);
  const int64_t bo = addEntity(store(), EntityType::person, "Bo");
  addMention(store(), makeMention(bo, id, session), std::nullopt);
  ledgerRun(store(), 10'000'000, 10'000'100, "Chat");

  // Same title, new text: the ledger stays; the selection no longer in the text is dropped.
  auto edited = editSnapshot(store(), id, "Meet Bo at 6 ", "Chat", R"(["email"])", 77).moment;
  ASSERT_TRUE(edited);
  EXPECT_NE(*edited->id, id);
  EXPECT_EQ(edited->revision, 2);
  EXPECT_EQ(edited->text, "Meet Bo at 6 ");  // stored untrimmed
  EXPECT_EQ(edited->textHash, TextHash::sha256("Meet Bo at 6 "));
  EXPECT_EQ(edited->selectedText, std::nullopt);
  EXPECT_EQ(edited->maskedKinds, R"(["card","email"])");
  EXPECT_EQ(edited->editedAt, 77);
  EXPECT_EQ(edited->url, "https://mail.example.com/x");
  EXPECT_EQ(scalar(store(), "SELECT COUNT(*) FROM snapshots WHERE id = ?", {id}), 0);
  EXPECT_EQ(scalar(store(), "SELECT snapshot_id FROM followups"), *edited->id);
  EXPECT_EQ(scalar(store(), "SELECT COUNT(*) FROM followups"), 1);
  EXPECT_EQ(scalar(store(), "SELECT COUNT(*) FROM entity_mentions"), 0);
  EXPECT_EQ(scalar(store(), "SELECT COUNT(*) FROM time_ledger WHERE window_title = 'Chat'"), 1);
  EXPECT_EQ(scalar(store(), "SELECT COUNT(*) FROM jobs"), 2);

  // A changed title scrubs the runs that carry the old one; an empty title clears it.
  auto retitled = editSnapshot(store(), *edited->id, "Meet Bo at 6 ", "", std::nullopt, 78).moment;
  ASSERT_TRUE(retitled);
  EXPECT_EQ(retitled->windowTitle, std::nullopt);
  EXPECT_EQ(retitled->revision, 3);
  EXPECT_EQ(scalar(store(), "SELECT COUNT(*) FROM time_ledger WHERE window_title IS NULL"), 1);
  EXPECT_EQ(scalar(store(), "SELECT COUNT(*) FROM jobs"), 4);
}

TEST(MomentEditsAtomicity, DeleteAndEditLeaveNothingBehindWhenTheLastStatementFails) {
  FileStore store;
  const int64_t session = addSession(*store, "s");
  const int64_t a = momentMomentEdits(*store, session, "Plan with Ana", 10'000'000, "Budget");
  const int64_t ana = addEntity(*store, EntityType::person, "Ana");
  addMention(*store, makeMention(ana, a, session), std::nullopt);
  followup(*store, a, "plan", true);
  ledgerRun(*store, 10'000'000, 10'000'100, "Budget");
  // The last statement of both is the queueing of the vacuum job.
  const std::string trigger =
      "CREATE TEMP TRIGGER fail_last BEFORE INSERT ON main.jobs "
      "WHEN NEW.kind = 'vacuum' BEGIN SELECT RAISE(ABORT, 'last statement'); END";
  store.expectAtomic(trigger, [&] { deleteSnapshots(*store, std::vector<int64_t>{a}); });
  store.expectAtomic(trigger, [&] { editSnapshot(*store, a, "Plan with Bo", "Other", {}, 9); });
  EXPECT_EQ(deleteSnapshots(*store, std::vector<int64_t>{a}).deleted, 1);
}

}  // namespace
}  // namespace tavrel::store
