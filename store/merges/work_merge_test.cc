// The read-twice merge: a promise read twice (the same words from the same party) is one
// work item; the busiest item survives, takes what it lacks and records the close. Also the
// one-time merge that "v56-work-merged" runs on an older file.
//
// Fixtures are made by running our own migrator up to a point and inserting rows.
#include "store/merges/work_merge.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/database.h"
#include "store/schema/migrator.h"
#include "store/schema/schema_test_support.h"

namespace tavrel::store {
namespace {

using platform::Database;
using testing::count;
using testing::insertSnapshot;

constexpr int64_t kHour = 3'600'000;
constexpr int64_t kNowWorkMerge = 1'000 * kHour;

// A database at the current schema (or stopped after `last`) with helpers that record a
// promise: a moment in an app, its follow-up and the work item promoted from it.
class ReadTwice : public ::testing::Test {
 protected:
  void open(const std::string& last = "") {
    db_ = last.empty() ? testing::currentSchemaDatabase() : testing::databaseMigratedThrough(last);
  }
  void SetUp() override { open(); }

  struct Promise {
    Promise(std::string title, std::string state = "queued",
            std::optional<int64_t> counterpart = std::nullopt, std::string app = "com.example.mail",
            int64_t createdAt = kNowWorkMerge - 10 * kHour, int64_t touchedAt = 0,
            std::string key = "")
        : title(std::move(title)),
          state(std::move(state)),
          counterpart(counterpart),
          app(std::move(app)),
          createdAt(createdAt),
          touchedAt(touchedAt),
          key(std::move(key)) {}
    std::string title;
    std::string state;
    std::optional<int64_t> counterpart;
    std::string app;
    int64_t createdAt;
    int64_t touchedAt;  // 0: untouched (equal to createdAt)
    std::string key;    // empty: "followup:" and the follow-up's key
  };

  int64_t promise(const Promise& p) {
    ++serial_;
    const int64_t snapshot = insertSnapshot(*db_, p.app, p.createdAt);
    const std::string textKey = "promise " + std::to_string(serial_);
    const int64_t followup = testing::insertRow(*db_, "followups",
                                                {{"kind", std::string("commitment")},
                                                 {"text", p.title},
                                                 {"text_key", textKey},
                                                 {"snapshot_id", snapshot},
                                                 {"created_at", p.createdAt},
                                                 {"updated_at", p.createdAt}});
    return testing::insertRow(*db_, "work_items",
                              {{"key", p.key.empty() ? "followup:" + textKey : p.key},
                               {"source_kind", std::string("followup")},
                               {"source_id", followup},
                               {"title", p.title},
                               {"state", p.state},
                               {"counterpart_entity_id", platform::dbValue(p.counterpart)},
                               {"created_at", p.createdAt},
                               {"updated_at", p.createdAt},
                               {"touched_at", p.touchedAt ? p.touchedAt : p.createdAt}});
  }

  std::vector<WorkMerge> merge() {
    std::vector<WorkMerge> merges;
    db_->inTransaction(platform::TransactionKind::immediate,
                       [&] { merges = mergeReadTwice(*db_, kNowWorkMerge); });
    return merges;
  }

  std::string stateOf(int64_t id) {
    return db_
        ->fetchString(
            "SELECT state || ifnull('>' || merged_into, '') FROM work_items "
            "WHERE id = ?",
            {id})
        .value_or("?");
  }

  std::unique_ptr<Database> db_;
  int serial_ = 0;
};

const std::string kWords = "Send the signed contract to Anna";

TEST_F(ReadTwice, KeepsTheBusiestThenLatestTouchedThenOldestItem) {
  struct Case {
    const char* name;
    std::vector<Promise> promises;
    int keptIndex;
  };
  const std::vector<Case> cases = {
      {"waiting beats touched and untouched queued",
       {{kWords, "queued", 7, "a", kNowWorkMerge - 30 * kHour, kNowWorkMerge - 24 * kHour},
        {kWords, "waiting", 7},
        {kWords, "queued", 7}},
       1},
      {"doing beats waiting", {{kWords, "waiting", 7}, {kWords, "doing", 7}}, 1},
      {"touched beats untouched",
       {{kWords, "queued", 7},
        {kWords, "queued", 7, "a", kNowWorkMerge - 20 * kHour, kNowWorkMerge - kHour}},
       1},
      {"equal touch: the lower id",
       {{kWords, "queued", 7, "a", kNowWorkMerge - 20 * kHour, kNowWorkMerge - kHour},
        {kWords, "queued", 7, "a", kNowWorkMerge - 20 * kHour, kNowWorkMerge - kHour}},
       0},
  };
  for (const Case& c : cases) {
    open();
    std::vector<int64_t> ids;
    for (const Promise& p : c.promises) ids.push_back(promise(p));
    const int64_t kept = ids[c.keptIndex];
    std::vector<WorkMerge> expected;
    for (int64_t id : ids) {
      if (id != kept) expected.push_back({id, kept});
    }
    EXPECT_EQ(merge(), expected) << c.name;
    EXPECT_EQ(stateOf(kept), c.promises[c.keptIndex].state) << c.name;
    for (const WorkMerge& m : expected) {
      EXPECT_EQ(stateOf(m.merged), "archived>" + std::to_string(kept)) << c.name;
    }
  }
}

TEST_F(ReadTwice, MergesOnlyTheSameWordsFromTheSameParty) {
  struct Case {
    const char* name;
    Promise first;
    Promise second;
    bool merged;
  };
  const std::vector<Case> cases = {
      {"same counterpart, other apps",
       {kWords, "queued", 7, "a"},
       {kWords, "queued", 7, "b"},
       true},
      {"different counterparts", {kWords, "queued", 7}, {kWords, "queued", 8}, false},
      {"same words up to case, accents, width and punctuation",
       {"Send the SIGNED contract to Anna!", "queued", 7},
       {"send the sign\u00e9d  contract, to \uff21nna", "queued", 7},
       true},
      {"other words",
       {kWords, "queued", 7},
       {"Send the signed contract to Bob", "queued", 7},
       false},
      {"fewer than three long words", {"Call Al", "queued", 7}, {"Call Al", "queued", 7}, false},
      {"no counterparts, same app, 72 hours apart",
       {kWords, "queued", std::nullopt, "a", kNowWorkMerge - 80 * kHour},
       {kWords, "queued", std::nullopt, "a", kNowWorkMerge - 8 * kHour},
       true},
      {"no counterparts, same app, 72 hours and 1 ms apart",
       {kWords, "queued", std::nullopt, "a", kNowWorkMerge - 80 * kHour},
       {kWords, "queued", std::nullopt, "a", kNowWorkMerge - 8 * kHour + 1},
       false},
      {"one counterpart, same app",
       {kWords, "queued", 7, "a"},
       {kWords, "queued", std::nullopt, "a"},
       true},
      {"no counterparts, other apps",
       {kWords, "queued", std::nullopt, "a"},
       {kWords, "queued", std::nullopt, "b"},
       false},
      {"no counterparts, empty app",
       {kWords, "queued", std::nullopt, ""},
       {kWords, "queued", std::nullopt, ""},
       false},
      {"a done item takes no part", {kWords, "done", 7}, {kWords, "queued", 7}, false},
      {"a key that is not a follow-up's",
       {kWords, "queued", 7, "a", kNowWorkMerge - 10 * kHour, 0, "mail:1"},
       {kWords, "queued", 7},
       false},
  };
  for (const Case& c : cases) {
    open();
    const int64_t first = promise(c.first);
    const int64_t second = promise(c.second);
    const std::vector<WorkMerge> merges = merge();
    if (c.merged) {
      EXPECT_EQ(merges, (std::vector<WorkMerge>{{second, first}})) << c.name;
    } else {
      EXPECT_TRUE(merges.empty()) << c.name;
      EXPECT_EQ(stateOf(first), c.first.state) << c.name;
      EXPECT_EQ(stateOf(second), c.second.state) << c.name;
    }
  }
}

TEST_F(ReadTwice, ADifferentPartysTaskStaysASurvivorOfItsOwn) {
  const int64_t anna1 = promise({kWords, "queued", 7});
  const int64_t bob = promise({kWords, "queued", 8});
  const int64_t anna2 = promise({kWords, "queued", 7});
  const int64_t bob2 = promise({kWords, "queued", 8});
  EXPECT_EQ(merge(), (std::vector<WorkMerge>{{anna2, anna1}, {bob2, bob}}));
  EXPECT_EQ(stateOf(bob), "queued");
}

TEST_F(ReadTwice, SurvivorTakesWhatItLacksAndTheCloseIsRecorded) {
  const int64_t kept = promise({kWords, "waiting", 7, "com.example.chat"});
  const int64_t dup = promise({kWords, "queued", 7, "com.example.mail"});
  const int64_t shared = insertSnapshot(*db_);
  const int64_t extra = insertSnapshot(*db_);
  db_->execute("UPDATE work_items SET due_precision = 'week' WHERE id = ?", {kept});
  db_->execute(
      "UPDATE work_items SET due_at = 5000, due_precision = 'day', scheduled_for = '2026-12-17', "
      "day_rank = 3 WHERE id = ?",
      {dup});
  testing::insertRow(*db_, "work_item_context",
                     {{"work_item_id", kept},
                      {"snapshot_id", shared},
                      {"why", std::string("kept words")},
                      {"confidence", 0.9},
                      {"pinned", int64_t{1}}});
  for (int64_t s : {shared, extra}) {
    testing::insertRow(*db_, "work_item_context",
                       {{"work_item_id", dup},
                        {"snapshot_id", s},
                        {"kind", std::string("message")},
                        {"why", std::string("dup words")},
                        {"confidence", 0.4},
                        {"added_at", int64_t{77}}});
  }
  testing::insertRow(*db_, "work_item_keys",
                     {{"key", std::string("mail:abc")}, {"work_item_id", dup}});

  EXPECT_EQ(merge(), (std::vector<WorkMerge>{{dup, kept}}));

  EXPECT_EQ(db_->fetchString("SELECT state || '|' || merged_into || '|' || updated_at || '|' || "
                             "touched_at FROM work_items WHERE id = ?",
                             {dup}),
            "archived|" + std::to_string(kept) + "|" + std::to_string(kNowWorkMerge) + "|" +
                std::to_string(kNowWorkMerge - 10 * kHour));
  // The due time and its precision travel together; the day brings its rank.
  EXPECT_EQ(db_->fetchString("SELECT due_at || '|' || due_precision || '|' || scheduled_for || "
                             "'|' || day_rank || '|' || state FROM work_items WHERE id = ?",
                             {kept}),
            "5000|day|2026-12-17|3|waiting");

  const auto close = db_->fetchOne("SELECT * FROM work_completions WHERE work_item_id = ?", {dup});
  ASSERT_TRUE(close);
  EXPECT_EQ(close->getString("rule"), "same_words");
  EXPECT_EQ(close->getString("why"),
            "Read twice: the same promise as task " + std::to_string(kept) + ", kept there.");
  EXPECT_EQ(close->getString("decided"), "closed");
  EXPECT_EQ(close->getString("closed_by"), "rules");
  EXPECT_EQ(close->getString("surface"), "admission");
  EXPECT_EQ(close->getString("from_state"), "queued");
  EXPECT_EQ(close->getString("to_state"), "archived");
  EXPECT_EQ(close->getDouble("confidence"), 0.0);
  EXPECT_EQ(close->getInt64("at"), kNowWorkMerge);
  EXPECT_TRUE(close->isNull("evidence_class") && close->isNull("evidence_ref") &&
              close->isNull("probability") && close->isNull("snapshot_id"));

  // Context: the pinned pair keeps its words, the other pair is copied, and the page of the
  // duplicate's promise arrives as the promise source. The duplicate keeps its own rows.
  const int64_t dupMoment = *db_->fetchInt64(
      "SELECT f.snapshot_id FROM followups f JOIN work_items w ON w.source_id = f.id "
      "WHERE w.id = ?",
      {dup});
  std::map<int64_t, std::string> context;
  for (const auto& r : db_->fetchAll("SELECT snapshot_id, kind, why, rule, confidence, pinned, "
                                     "added_at FROM work_item_context "
                                     "WHERE work_item_id = ?",
                                     {kept})) {
    std::ostringstream line;
    line << r.getString("kind") << "|" << r.getString("why") << "|" << r.getString("rule") << "|"
         << r.getDouble("confidence") << "|" << r.getInt64("pinned") << "|"
         << r.getInt64("added_at");
    context[r.getInt64("snapshot_id")] = line.str();
  }
  EXPECT_EQ(
      context,
      (std::map<int64_t, std::string>{
          {shared, "x|kept words|x|0.9|1|0"},
          {extra, "message|dup words|x|0.4|0|77"},
          {dupMoment, "page|You promised this here.|promise|1|0|" + std::to_string(kNowWorkMerge)},
      }));
  EXPECT_EQ(count(*db_, "SELECT COUNT(*) FROM work_item_context WHERE work_item_id = ?", {dup}), 2);
  EXPECT_EQ(db_->fetchInt64("SELECT work_item_id FROM work_item_keys WHERE key = 'mail:abc'"),
            kept);
}

TEST_F(ReadTwice, SurvivorWithDueTimeAndDayKeepsItsOwn) {
  const int64_t kept = promise({kWords, "doing", 7});
  const int64_t dup = promise({kWords, "queued", 7});
  db_->execute(
      "UPDATE work_items SET due_at = 100, due_precision = NULL, scheduled_for = '2026-12-20', "
      "day_rank = NULL WHERE id = ?",
      {kept});
  db_->execute(
      "UPDATE work_items SET due_at = 5000, due_precision = 'day', scheduled_for = '2026-12-17', "
      "day_rank = 3 WHERE id = ?",
      {dup});
  merge();
  EXPECT_EQ(db_->fetchString("SELECT due_at || '|' || ifnull(due_precision, '-') || '|' || "
                             "scheduled_for || '|' || ifnull(day_rank, '-') FROM work_items "
                             "WHERE id = ?",
                             {kept}),
            "100|-|2026-12-20|-");
}

// The one-time merge of "v56-work-merged" on a file stopped after "v55-card-title".
TEST_F(ReadTwice, UpgradeFromV55MergesDuplicatePromisesOnce) {
  open("v55-card-title");
  const int64_t first = promise({kWords, "queued", 7});
  const int64_t second =
      promise({kWords, "queued", 7, "a", kNowWorkMerge - 10 * kHour, kNowWorkMerge - kHour});
  const int64_t alone = promise({"Book the flight to Lisbon", "queued", 7});
  const int64_t done = promise({kWords, "done", 7});

  // The merge's time is the wall clock in milliseconds, truncated (not rounded).
  platform::FixedWallClock clock(1'765'000'000.0009);
  platform::setWallClockForTesting(&clock);
  storeMigrator().migrate(*db_);
  platform::setWallClockForTesting(nullptr);

  EXPECT_EQ(stateOf(first), "archived>" + std::to_string(second));
  EXPECT_EQ(db_->fetchInt64("SELECT updated_at FROM work_items WHERE id = ?", {first}),
            1'765'000'000'000);
  EXPECT_EQ(stateOf(second), "queued");
  EXPECT_EQ(stateOf(alone), "queued");
  EXPECT_EQ(stateOf(done), "done");
  EXPECT_EQ(count(*db_, "SELECT COUNT(*) FROM work_completions WHERE rule = 'same_words'"), 1);
  EXPECT_EQ(storeMigrator().appliedIdentifiers(*db_).back(), "v57-work-person-rank");

  // Recorded once: opening again runs nothing and merges nothing more.
  const int64_t third = promise({kWords, "queued", 7});
  storeMigrator().migrate(*db_);
  EXPECT_EQ(stateOf(third), "queued");
}

}  // namespace
}  // namespace tavrel::store
