// The merge of read-twice promises, in four steps:
//
// 1. Read the open promise items: open work items whose key begins "followup:", each with
//    where and from whom it was read (its counterpart entity, the app of the moment of its
//    own follow-up, its creation time).
// 2. Group them by the same-words key of their title: the normalised title (case, diacritics
//    and width folded, letters, marks and digits kept, words joined by single blanks) when it
//    holds at least three words of three or more characters. Items without a key take no part.
// 3. In each group of two or more, in key order, sort the item to keep first and walk the
//    rest against the survivors so far: an item read from the same party as a survivor is
//    retired into the first such survivor; any other stays open as a survivor of its own (a
//    different party's task with the same words).
// 4. Retiring archives the duplicate only while it is still open; when it was, the close
//    goes to the ledger and the survivor takes over what the duplicate had and it lacked.
//
// The identity rules (same-words key, same party) are work_identity.h's; the promise rows and
// the page of the promise are promise_rows.h's, shared with the work list's promotions.
#include "store/merges/work_merge.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "store/merges/promise_rows.h"
#include "store/records/work_identity.h"

namespace tavrel::store {
namespace {

using platform::Database;
using platform::Row;

int stateRank(WorkState state) {
  switch (state) {
    case WorkState::doing:
      return 3;
    case WorkState::waiting:
      return 2;
    case WorkState::queued:
      return 1;
    default:
      return 0;
  }
}

// An item never touched since its creation sorts after every touched one.
int64_t touchedRank(const PromiseRow& row) {
  return row.touchedAt > row.createdAt ? row.touchedAt : 0;
}

// Retires duplicate `d` into survivor `s` at `at`.
void retire(Database& db, const PromiseRow& d, int64_t s, int64_t at) {
  // 1. Archive the duplicate, only while it is still open.
  db.execute(
      "UPDATE work_items SET state = 'archived', merged_into = ?, updated_at = ? "
      "WHERE id = ? AND state IN ('queued', 'doing', 'waiting')",
      {s, at, d.id});
  if (db.changesCount() == 0) return;

  // 2. The close, attributed to the rules, in the completion ledger.
  db.execute(
      "INSERT INTO work_completions (work_item_id, confidence, rule, why, decided, at, "
      "evidence_class, evidence_ref, evidence_at, probability, served_by, closed_by, surface, "
      "from_state, to_state) "
      "VALUES (?, 0, 'same_words', ?, 'closed', ?, NULL, NULL, NULL, NULL, NULL, 'rules', "
      "'admission', ?, 'archived')",
      {d.id, "Read twice: the same promise as task " + std::to_string(s) + ", kept there.", at,
       std::string(enumText(d.state))});

  // 3. The survivor takes what it lacks. Every condition reads the survivor's values from
  //    before this statement; the due precision travels with the due time.
  db.execute(
      "UPDATE work_items SET "
      "due_at = CASE WHEN work_items.due_at IS NULL THEN d.due_at ELSE work_items.due_at END, "
      "due_precision = CASE WHEN work_items.due_at IS NULL THEN d.due_precision "
      "ELSE work_items.due_precision END, "
      "day_rank = CASE WHEN work_items.scheduled_for IS NULL THEN d.day_rank "
      "ELSE work_items.day_rank END, "
      "scheduled_for = COALESCE(work_items.scheduled_for, d.scheduled_for) "
      "FROM (SELECT due_at, due_precision, scheduled_for, day_rank FROM work_items WHERE id = ?) "
      "AS d WHERE work_items.id = ?",
      {d.id, s});

  // 4. The duplicate's context, copied; pairs the survivor already has keep their values.
  db.execute(
      "INSERT INTO work_item_context "
      "(work_item_id, snapshot_id, kind, why, rule, confidence, pinned, added_at) "
      "SELECT ?, c.snapshot_id, c.kind, c.why, c.rule, c.confidence, c.pinned, c.added_at "
      "FROM work_item_context c WHERE c.work_item_id = ? AND NOT EXISTS ("
      "SELECT 1 FROM work_item_context o WHERE o.work_item_id = ? AND o.snapshot_id = c.snapshot_id"
      ") ORDER BY c.id",
      {s, d.id, s});

  // 5. The page where the duplicate's own follow-up was promised, when that moment exists.
  const std::optional<int64_t> snapshot = db.fetchInt64(
      "SELECT f.snapshot_id FROM work_items w "
      "JOIN followups f ON f.id = w.source_id AND 'followup:' || f.text_key = w.key "
      "JOIN snapshots sn ON sn.id = f.snapshot_id "
      "WHERE w.id = ?",
      {d.id});
  if (snapshot) carryPromiseSource(db, s, *snapshot, at);

  // 6. The duplicate's alias keys now name the survivor. Its own key stays, so a later
  //    promotion of that key reaches it and follows the pointer.
  db.execute("UPDATE work_item_keys SET work_item_id = ? WHERE work_item_id = ?", {s, d.id});
}

}  // namespace

std::vector<WorkMerge> mergeReadTwice(Database& db, int64_t at) {
  std::map<std::string, std::vector<PromiseRow>> groups;  // ordered by key
  for (PromiseRow& row : openPromiseRows(db, std::nullopt)) {
    if (std::optional<std::string> key = WorkIdentity::sameWordsKey(row.title)) {
      groups[*key].push_back(std::move(row));
    }
  }

  std::vector<WorkMerge> merges;
  for (auto& [key, rows] : groups) {
    if (rows.size() < 2) continue;
    std::sort(rows.begin(), rows.end(), [](const PromiseRow& a, const PromiseRow& b) {
      if (stateRank(a.state) != stateRank(b.state)) return stateRank(a.state) > stateRank(b.state);
      if (touchedRank(a) != touchedRank(b)) return touchedRank(a) > touchedRank(b);
      return a.id < b.id;
    });
    std::vector<const PromiseRow*> survivors;
    for (const PromiseRow& row : rows) {
      auto survivor = std::find_if(survivors.begin(), survivors.end(), [&](const PromiseRow* s) {
        return WorkIdentity::sameParty(s->reading, row.reading);
      });
      if (survivor == survivors.end()) {
        survivors.push_back(&row);
        continue;
      }
      retire(db, row, (*survivor)->id, at);
      merges.push_back(WorkMerge{row.id, (*survivor)->id});
    }
  }
  std::stable_sort(merges.begin(), merges.end(),
                   [](const WorkMerge& a, const WorkMerge& b) { return a.merged < b.merged; });
  return merges;
}

}  // namespace tavrel::store
