// Every multi-step write of the work list store is one transaction: a failure raised on its
// last statement by a temporary trigger leaves the file's dump exactly as it was.
#include <gtest/gtest.h>

#include "store/merges/work_merge.h"
#include "store/work/work_adopt.h"
#include "store/work/work_cards.h"
#include "store/work/work_completions.h"
#include "store/work/work_keys.h"
#include "store/work/work_plan.h"
#include "store/work/work_promotions.h"
#include "store/work/work_state.h"
#include "store/work/work_test_support.h"

namespace tavrel::store {
namespace {

using namespace worktest;

std::string trigger(const std::string& when) {
  return "CREATE TEMP TRIGGER fail_last " + when +
         " BEGIN SELECT RAISE(ABORT, 'last statement'); END";
}

TEST(WorkAtomicity, MultiStepWritesLeaveNothingBehindWhenTheLastStatementFails) {
  FileStore store;
  const int64_t session = addSession(*store);
  const int64_t snap = addSnapshot(*store, session, "I'll send the signed contract");
  const int64_t snap2 = addSnapshot(*store, session, "again");
  // A promoted item with its follow-up, so state moves carry the follow-up along.
  const int64_t f = addFollowupRow(*store, "Send the signed contract", "send contract", snap);
  WorkItemRecord promo =
      record("followup:send contract", "Send the signed contract", 1000, WorkSourceKind::followup);
  promo.sourceID = f;
  promo.counterpartEntityID = 3;
  const int64_t item = promoteFollowups(*store, {promo}).at(0).id;

  // The person's answer "undone" to an automatic close: the outcome is written, then the
  // state move fails on the follow-up it brings back.
  const int64_t autoClose =
      recordCompletion(*store, item, snap, 0.97, "verb", "seen done", true, 1500);
  ASSERT_EQ(workItem(*store, item)->state, WorkState::done);
  store.expectAtomic(trigger("BEFORE UPDATE ON main.followups"),
                     [&] { answerCompletion(*store, autoClose, "undone", 1600); });
  answerCompletion(*store, autoClose, "undone", 1600);
  ASSERT_EQ(workItem(*store, item)->state, WorkState::queued);

  // Close: the state move and the follow-up go, then the ledger row fails.
  store.expectAtomic(trigger("BEFORE INSERT ON main.work_completions"),
                     [&] { completeWorkItem(*store, item, 2000); });

  // Reopen: the move back goes, then marking the close undone fails.
  completeWorkItem(*store, item, 2000);
  store.expectAtomic(trigger("BEFORE UPDATE OF outcome ON main.work_completions"), [&] {
    reopenWorkItem(*store, item, WorkCloser::person, WorkSurface::list, 3000);
  });
  reopenWorkItem(*store, item, WorkCloser::person, WorkSurface::list, 3000);

  // Promotion: a new item, then a second promise joining it by the same words whose alias
  // key fails.
  const int64_t f2 = addFollowupRow(*store, "Pay the plumber invoice", "pay plumber", snap);
  const int64_t f3 = addFollowupRow(*store, "Pay the plumber invoice!", "pay plumber 2", snap2);
  WorkItemRecord p2 =
      record("followup:pay plumber", "Pay the plumber invoice", 6000, WorkSourceKind::followup);
  p2.sourceID = f2;
  p2.counterpartEntityID = 4;
  WorkItemRecord p3 = p2;
  p3.key = "followup:pay plumber 2";
  p3.sourceID = f3;
  store.expectAtomic(trigger("BEFORE INSERT ON main.work_item_keys"), [&] {
    promoteFollowups(*store, {p2, p3});
  });

  // Merge: the duplicate is archived, its close written, its context copied, then moving its
  // alias keys fails.
  const int64_t dup = promoteFollowups(*store, {p2}).at(0).id;
  exec(*store, "UPDATE work_items SET key = 'followup:pay plumber 2', source_id = ? WHERE id = ?",
       {f3, dup});
  const int64_t keep = addItem(*store, {.key = "followup:pay plumber",
                                        .title = "Pay the plumber invoice",
                                        .state = "doing",
                                        .sourceID = f2,
                                        .sourceKind = "followup"});
  exec(*store, "UPDATE work_items SET counterpart_entity_id = 4 WHERE id = ?", {keep});
  exec(*store,
       "INSERT INTO work_item_keys (key, work_item_id, source, rule, added_at) "
       "VALUES ('mail:plumber', ?, 'followup', 'r', 1)",
       {dup});
  store.expectAtomic(trigger("BEFORE UPDATE ON main.work_item_keys"), [&] {
    store->dbQueue().write([&](platform::Database& db) { mergeReadTwice(db, 7000); });
  });

  // Day plan: places and an added title go, then the deferral fails.
  const int64_t later = addItem(*store, {.key = "manual:later"});
  store.expectAtomic(
      trigger("BEFORE UPDATE OF scheduled_for ON main.work_items WHEN NEW.scheduled_for = "
              "'2025-03-08'"),
      [&] {
        applyWorkPlan(*store, {WorkPlanEntry::item(keep), WorkPlanEntry::added("New task")},
                      {later}, "2025-03-07", "2025-03-08", 8000);
      });

  // The person's order: the last rank fails.
  store.expectAtomic(
      trigger("BEFORE UPDATE OF person_rank ON main.work_items WHEN NEW.person_rank = 2"), [&] {
        setWorkPersonOrder(*store, {keep, item, later});
      });

  // Adoption: the new key fails.
  store.expectAtomic(trigger("BEFORE UPDATE OF key ON main.work_items"),
                     [&] { adoptWorkItem(*store, later, "list:things:9", "9", 9000); });

  // A card with cites, over an earlier card: the third cite fails, the old card stays.
  WorkCardRecord card;
  card.workItemID = keep;
  card.text = "t";
  card.evidenceRev = "r";
  card.policy = "p";
  card.cites = {WorkCardCite::origin()};
  writeWorkCard(*store, card);
  card.cites = {WorkCardCite::moment(snap), WorkCardCite::moment(snap2), WorkCardCite::origin()};
  store.expectAtomic(trigger("BEFORE INSERT ON main.work_item_card_cites WHEN NEW.ordinal = 3"),
                     [&] { writeWorkCard(*store, card); });

  // A swept task: the item goes in, then its origin fails.
  store.expectAtomic(trigger("BEFORE INSERT ON main.work_item_origins"), [&] {
    writeSweptWorkItem(*store, record("list:things:1", "T", 1, WorkSourceKind::list), "Things",
                       WorkOriginKind::asked, std::nullopt, 1);
  });

  // Without a trigger the same writes go through.
  EXPECT_EQ(
      store->dbQueue().write([&](platform::Database& db) { return mergeReadTwice(db, 7000); }),
      (std::vector<WorkMerge>{{dup, keep}}));
  writeWorkCard(*store, card);
  EXPECT_EQ(workCards(*store, {keep}).at(keep).cites.size(), 3u);
}

}  // namespace
}  // namespace tavrel::store
