// Every multi-step write of the memory store is one transaction: a failure on its last
// statement leaves the file exactly as it was.
#include <gtest/gtest.h>

#include "platform/civil_days.h"
#include "store/memory/fact_review.h"
#include "store/memory/facts.h"
#include "store/memory/followup_edits.h"
#include "store/memory/followups.h"
#include "store/memory/memory_test_support.h"

namespace tavrel::store {
namespace {

using namespace memtest;

TEST(MemoryAtomicity, MultiStepWritesLeaveNothingBehindWhenTheLastStatementFails) {
  FileStore store;
  int64_t session = addSession(*store);
  int64_t snap = addSnapshot(*store, session, "Water the plants");
  FactEvidenceRecord e;
  e.snapshotID = snap;
  e.textHash = TextHash::sha256("Water the plants");
  e.length = 5;
  int64_t keep = insertFact(*store, makeFact("water plants", session, FactState::warm, 1), {e});
  int64_t dup = insertFact(*store, makeFact("water plants", session, FactState::cold, 2), {e});
  insertFact(*store, makeFact("water", session, FactState::warm, 0), {});
  exec(*store, "UPDATE facts SET read_count = 5, last_read_at = ? WHERE id = ?",
       {29 * platform::kDayMs, keep});
  (void)dup;

  // Sticking: its last statement retires the folded facts.
  store.expectAtomic(
      "CREATE TEMP TRIGGER fail_last BEFORE UPDATE OF state ON main.facts "
      "WHEN NEW.state = 'gone' BEGIN SELECT RAISE(ABORT, 'last statement'); END",
      [&] { stickFacts(*store, 30 * platform::kDayMs, false); });

  // Cooling: its last statement warms facts up.
  store.expectAtomic(
      "CREATE TEMP TRIGGER fail_last BEFORE UPDATE OF state ON main.facts "
      "WHEN NEW.state = 'hot' BEGIN SELECT RAISE(ABORT, 'last statement'); END",
      [&] {
        coolFacts(*store, 30 * platform::kDayMs, MemoryReviewPolicy::defaultPolicy(), false);
      });

  // Replacing a session's follow-ups: the last stick inserts.
  int64_t open = stickFollowup(*store, makeFollowup("Call mum", snap)).id;
  stickFollowup(*store, makeFollowup("Old one", snap));
  store.expectAtomic(
      "CREATE TEMP TRIGGER fail_last BEFORE INSERT ON main.followups "
      "WHEN NEW.text = 'Last' BEGIN SELECT RAISE(ABORT, 'last statement'); END",
      [&] {
        replaceOpenFollowups(*store, session,
                             {makeFollowup("call mum", snap), makeFollowup("Last", snap)});
      });

  // Deleting a follow-up with its duplicates: the last statement detaches a touched task.
  exec(*store,
       "INSERT INTO followups (kind, text, status, snapshot_id, created_at, updated_at, "
       "text_key) VALUES ('todo', 'call mum', 'open', ?, 5, 5, 'call mum')",
       {snap});
  exec(*store,
       "INSERT INTO work_items (key, source_kind, source_id, title, created_at, updated_at, "
       "touched_at, started_at) VALUES ('followup:call mum', 'followup', ?, 't', 1, 1, 2, 3)",
       {open});
  store.expectAtomic(
      "CREATE TEMP TRIGGER fail_last BEFORE UPDATE OF source_id ON main.work_items "
      "BEGIN SELECT RAISE(ABORT, 'last statement'); END",
      [&] { deleteFollowup(*store, open, 99); });

  // Without the trigger the same writes go through.
  EXPECT_EQ(deleteFollowup(*store, open, 99).followups, 2);
  EXPECT_EQ(stickFacts(*store, 30 * platform::kDayMs, false).stuck(), 2);
}

}  // namespace
}  // namespace tavrel::store
