// Work items on a real file: the upsert by key and its refresh rules, the three list orders,
// LIKE-escaped key prefixes, the person's order and the live rank.
#include "store/work/work_items.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "store/work/work_state.h"
#include "store/work/work_test_support.h"

namespace tavrel::store {
namespace {

using namespace worktest;

WorkItemRecord itemRecord(const std::string& key, const std::string& title = "Send the report",
                          int64_t at = 1'000) {
  WorkItemRecord r;
  r.key = key;
  r.sourceKind = WorkSourceKind::manual;
  r.title = title;
  r.createdAt = at;
  r.updatedAt = at;
  r.touchedAt = at;
  return r;
}

std::vector<std::string> keysWorkItems(const std::vector<WorkItemRecord>& items) {
  std::vector<std::string> out;
  for (const WorkItemRecord& i : items) out.push_back(i.key);
  return out;
}

class WorkItems : public ::testing::Test {
 protected:
  int64_t add(WorkItemRecord r) { return upsertWorkItem(*store_, r).id; }
  FileStore store_;
};

TEST_F(WorkItems, UpsertCreatesOnceAndRefreshesWithoutTouching) {
  WorkItemRecord first = itemRecord("mail:42", "Send the report");
  first.dueAt = 50'000;
  first.duePrecision = "day";
  WorkUpsert created = upsertWorkItem(*store_, first);
  ASSERT_TRUE(created.inserted);
  retitleWorkItem(*store_, created.id, "My own title", 2'000);
  scheduleWorkItem(*store_, created.id, "2026-12-17", 2'500);

  WorkItemRecord again = itemRecord("mail:42", "Send the quarterly report", 3'000);
  again.priority = 2.5;
  again.dueAt = 60'000;
  again.counterpartEntityID = 7;
  again.state = WorkState::done;
  EXPECT_EQ(upsertWorkItem(*store_, again), (WorkUpsert{created.id, false}));
  WorkItemRecord r = *workItem(*store_, created.id);
  EXPECT_EQ(r.title, "My own title");
  EXPECT_EQ(r.priority, 2.5);
  EXPECT_EQ(r.dueAt, 50'000);
  EXPECT_EQ(r.counterpartEntityID, 7);
  EXPECT_EQ(r.state, WorkState::queued);
  EXPECT_EQ(r.scheduledFor, "2026-12-17");
  EXPECT_EQ(r.touchedAt, 2'500);
  EXPECT_EQ(r.updatedAt, 3'000);
  // A record without a deadline never clears one.
  upsertWorkItem(*store_, itemRecord("mail:42", "x", 4'000));
  EXPECT_EQ(workItem(*store_, created.id)->dueAt, 50'000);
  EXPECT_EQ(workItemByKey(*store_, "mail:42")->id, created.id);
  EXPECT_EQ(workItemByKey(*store_, "mail:43"), std::nullopt);

  std::vector<WorkUpsert> pair =
      upsertWorkItems(*store_, {itemRecord("list:a", "A"), itemRecord("list:a", "A again")});
  ASSERT_EQ(pair.size(), 2u);
  EXPECT_TRUE(pair[0].inserted);
  EXPECT_EQ(pair[1], (WorkUpsert{pair[0].id, false}));
  EXPECT_EQ(workItem(*store_, pair[0].id)->title, "A again");
}

TEST_F(WorkItems, ABatchThatFailsLeavesNoRow) {
  WorkItemRecord bad = itemRecord("list:b");
  bad.title = "b";
  store_.expectAtomic(
      "CREATE TEMP TRIGGER fail_last BEFORE INSERT ON main.work_items WHEN NEW.key = 'list:b' "
      "BEGIN SELECT RAISE(ABORT, 'last statement'); END",
      [&] {
        upsertWorkItems(*store_, {itemRecord("list:a"), bad});
      });
}

TEST_F(WorkItems, QueriesFilterAndOrderThePersonsListFirst) {
  const int64_t a = add(itemRecord("manual:a", "A", 1));
  const int64_t b = add(itemRecord("manual:b", "B", 2));
  const int64_t c = add(itemRecord("manual:c", "C", 3));
  const int64_t d = add(itemRecord("manual:d", "D", 4));
  const int64_t e = add(itemRecord("manual:e", "E", 5));
  setWorkState(*store_, d, WorkState::archived, 10);
  completeWorkItem(*store_, e, 10);
  setWorkPriority(*store_, a, 5, 10);
  setWorkPersonOrder(*store_, {c, b});
  setWorkPersonOrder(*store_, {});
  EXPECT_EQ(keysWorkItems(workItems(*store_, {})),
            (std::vector<std::string>{"manual:c", "manual:b", "manual:a", "manual:e"}));
  setWorkState(*store_, b, WorkState::doing, 11);
  EXPECT_EQ(
      keysWorkItems(workItems(*store_, {.states = std::vector{WorkState::doing}, .limit = 500})),
      (std::vector<std::string>{"manual:b"}));
  snoozeWorkItem(*store_, c, 100, 12);
  EXPECT_EQ(keysWorkItems(workItems(*store_, {.awakeAt = 99, .limit = 2})),
            (std::vector<std::string>{"manual:b", "manual:a"}));
  putWorkItemFirst(*store_, a);
  EXPECT_EQ(scalar(*store_, "SELECT person_rank FROM work_items WHERE id = ?", {a}), -1);
  exec(*store_, "UPDATE work_items SET person_rank = -3 WHERE id = ?", {c});
  putWorkItemFirst(*store_, b);
  EXPECT_EQ(scalar(*store_, "SELECT person_rank FROM work_items WHERE id = ?", {b}), -4);
  EXPECT_EQ(workItemCounts(*store_), (std::map<WorkState, int64_t>{{WorkState::queued, 2},
                                                                   {WorkState::doing, 1},
                                                                   {WorkState::done, 1},
                                                                   {WorkState::archived, 1}}));
}

TEST_F(WorkItems, TheDaysListPutsThePlanFirstThenDeadlines) {
  const std::string day = "2026-12-17";
  const int64_t endOfDay = 100'000;
  const auto item = [&](const std::string& key, std::optional<std::string> scheduled,
                        std::optional<int64_t> rank, std::optional<int64_t> due) {
    const int64_t id = add(itemRecord(key));
    exec(*store_, "UPDATE work_items SET scheduled_for = ?, day_rank = ?, due_at = ? WHERE id = ?",
         {platform::dbValue(scheduled), platform::dbValue(rank), platform::dbValue(due), id});
    return id;
  };
  item("manual:overdue", std::nullopt, std::nullopt, 10);
  item("manual:ranked 1", day, 1, std::nullopt);
  item("manual:ranked 0", day, 0, std::nullopt);
  item("manual:other day ranked", "2026-12-18", 0, 50);
  item("manual:unranked today", day, std::nullopt, std::nullopt);
  item("manual:later", std::nullopt, std::nullopt, endOfDay + 1);
  item("manual:no day ranked", std::nullopt, 2, 20);
  const int64_t closed = item("manual:closed", day, 0, std::nullopt);
  completeWorkItem(*store_, closed, 5);
  EXPECT_EQ(keysWorkItems(workItemsForDay(*store_, day, endOfDay, std::nullopt)),
            (std::vector<std::string>{"manual:ranked 0", "manual:ranked 1", "manual:overdue",
                                      "manual:unranked today", "manual:other day ranked",
                                      "manual:no day ranked"}));
}

TEST_F(WorkItems, KeyPrefixesMatchTheirOwnKeysOnly) {
  for (const char* k : {"list:100%", "list:1000", "list:a_b", "list:axb", "list:c\\d", "list:cd",
                        "list:c\\\\d", "LIST:A_B"}) {
    add(itemRecord(k));
  }
  struct Case {
    std::string prefix;
    std::vector<std::string> matches;
  };
  const std::vector<Case> cases = {
      {"list:100%", {"list:100%"}},
      {"list:a_b", {"list:a_b", "LIST:A_B"}},
      {"list:c\\d", {"list:c\\d"}},
      {"list:c\\", {"list:c\\d", "list:c\\\\d"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prefix);
    EXPECT_EQ(keysWorkItems(openWorkItems(*store_, c.prefix)), c.matches);
  }
  EXPECT_EQ(likePrefixPattern("a\\%_"), "a\\\\\\%\\_%");
}

TEST_F(WorkItems, TheLiveRankAddsItsThreeTerms) {
  const int64_t now = 100 * kDay;
  struct Case {
    std::string key;
    std::optional<int64_t> due;
    bool counterpart;
    std::optional<int64_t> contextAt;
    double rank;
  };
  const std::vector<Case> cases = {
      {"manual:due now", now, false, std::nullopt, 4.0},
      {"manual:due in 24 h", now + kDay, false, std::nullopt, 3.0},
      {"manual:due in 72 h", now + 3 * kDay, false, std::nullopt, 2.0},
      {"manual:due later", now + 3 * kDay + 1, false, std::nullopt, 1.0},
      {"manual:none", std::nullopt, false, std::nullopt, 0.0},
      {"manual:all three", now + 2 * kDay, true, now - kHour, 3.5},
      {"manual:old context", std::nullopt, true, now - kDay - 1, 1.0},
  };
  const int64_t snap = addSnapshot(*store_, std::nullopt, "x", 1);
  for (const Case& c : cases) {
    WorkItemRecord r = itemRecord(c.key, "t", 1);
    r.dueAt = c.due;
    if (c.counterpart) r.counterpartEntityID = 3;
    const int64_t id = add(r);
    if (c.contextAt) {
      exec(*store_,
           "INSERT INTO work_item_context (work_item_id, snapshot_id, kind, why, rule, confidence, "
           "added_at) VALUES (?, ?, 'moment', 'w', 'r', 1, ?)",
           {id, snap, *c.contextAt});
    }
  }
  const int64_t closed = add(itemRecord("manual:closed", "t", 1));
  exec(*store_, "UPDATE work_items SET state = 'done', due_at = 1 WHERE id = ?", {closed});
  EXPECT_EQ(rankOpenWorkItems(*store_, now), 6);
  EXPECT_EQ(rankOpenWorkItems(*store_, now), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(workItemByKey(*store_, c.key)->priority, c.rank);
  }
  EXPECT_EQ(workItem(*store_, closed)->priority, 0);
}

TEST_F(WorkItems, SmallReadsAndWrites) {
  const int64_t a = add(itemRecord("followup:a", "A", 1));
  WorkItemRecord fr = itemRecord("followup:b", "B", 1);
  fr.sourceKind = WorkSourceKind::followup;
  add(fr);
  exec(*store_, "UPDATE work_items SET source_kind = 'followup' WHERE id = ?", {a});
  exec(*store_,
       "INSERT INTO work_item_keys (key, work_item_id, source, rule, added_at) "
       "VALUES ('followup:alias', ?, 'followup', 'r', 1)",
       {a});
  EXPECT_EQ(workItemKeys(*store_, WorkSourceKind::followup),
            (std::set<std::string>{"followup:a", "followup:alias", "followup:b"}));
  EXPECT_EQ(setPartOfDay(*store_, {{a, WorkPartOfDay::morning}}), 1);
  EXPECT_EQ(setPartOfDay(*store_, {{a, WorkPartOfDay::morning}, {999, WorkPartOfDay::any}}), 0);
  addWorkDwell(*store_, a, 0, 50);
  addWorkDwell(*store_, a, 300, 60);
  WorkItemRecord r = *workItem(*store_, a);
  EXPECT_EQ(r.dwellMs, 300);
  EXPECT_EQ(r.updatedAt, 60);
  EXPECT_EQ(r.touchedAt, 1);
  // A sum past 64 bits stops at the largest integer, which every read still decodes.
  addWorkDwell(*store_, a, INT64_MAX - 100, 61);
  addWorkDwell(*store_, a, 1'000, 62);
  EXPECT_EQ(workItem(*store_, a)->dwellMs, INT64_MAX);
  EXPECT_EQ(workItem(*store_, a)->updatedAt, 62);
  EXPECT_EQ(workItems(*store_, WorkQuery{}).size(), 2u);
  setWorkState(*store_, a, WorkState::doing, 70);
  completeWorkItem(*store_, a, 80);
  EXPECT_EQ(finishedWork(*store_, 80), (std::vector<FinishedWork>{{"A", 70}}));
  EXPECT_TRUE(finishedWork(*store_, 81).empty());
  std::vector<OpenWorkTitle> titles = openWorkTitles(*store_);
  ASSERT_EQ(titles.size(), 1u);
  EXPECT_EQ(titles[0].title, "B");
  EXPECT_TRUE(workItemCounts(*store_).size() == 2);
  WorkItemRecord gap = itemRecord("x");
  gap.dueAt = 900;
  gap.duePrecision = "minute";
  gap.updatedAt = 95;
  store_->dbQueue().write([&](platform::Database& db) { fillWorkDueGap(db, titles[0].id, gap); });
  EXPECT_EQ(workItem(*store_, titles[0].id)->dueAt, 900);
  EXPECT_EQ(workItem(*store_, titles[0].id)->duePrecision, "minute");
}

}  // namespace
}  // namespace tavrel::store
