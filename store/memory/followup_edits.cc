#include "store/memory/followup_edits.h"

#include <algorithm>
#include <set>

#include "platform/record_statements.h"
#include "platform/text.h"
#include "store/records/chronicle_records.h"
#include "store/records/fact_key.h"
#include "store/snapshots/snapshots.h"
#include "store/store_errors.h"

namespace tavrel::store {

using platform::Database;
using platform::DatabaseValue;
using platform::StatementArguments;

namespace {

constexpr const char* kPromotedTask = "source_kind = 'followup' AND source_id = ? AND key = ?";

// A promoted task of the work key whose follow-up is gone (a task of a surviving row with
// that key stays linked).
constexpr const char* kOrphanedTask =
    "source_kind = 'followup' AND key = ? AND source_id IS NOT NULL\n"
    "AND NOT EXISTS (SELECT 1 FROM followups f WHERE f.id = work_items.source_id\n"
    "                AND 'followup:' || f.text_key = work_items.key)";

}  // namespace

bool keyCovers(std::string_view prefix, std::string_view key) {
  if (prefix.empty() || key.size() < prefix.size()) return false;
  if (key.substr(0, prefix.size()) != prefix) return false;
  return key.size() == prefix.size() || key[prefix.size()] == ' ';
}

void editFollowup(TavrelStore& store, int64_t id, const std::string& text,
                  const FollowupDueEdit& due, int64_t at) {
  const std::string words = platform::trimmed(text, platform::TrimSet::whitespacesAndNewlines);
  if (words.empty()) throw StoreError::invalidArgument("a follow-up needs words");
  store.dbQueue().write([&](Database& db) {
    std::optional<FollowupRecord> row =
        fetchRecord<FollowupRecord>(db, "SELECT * FROM followups WHERE id = ?", {id});
    if (!row) throw StoreError::notFound("followups", id);
    DatabaseValue hint, dueAt, precision;
    switch (due.kind) {
      case FollowupDueEdit::Kind::keep:
        hint = platform::dbValue(row->dueHint);
        dueAt = platform::dbValue(row->dueAt);
        precision = platform::dbValue(row->duePrecision);
        break;
      case FollowupDueEdit::Kind::clear:
        break;
      case FollowupDueEdit::Kind::set:
        hint = due.hint;
        dueAt = due.at;
        precision = std::string(enumText(due.precision));
        break;
    }
    db.execute(
        "UPDATE followups\n"
        "SET text = ?, due_hint = ?, due_at = ?, due_precision = ?,\n"
        "provenance = 'confirmed', updated_at = ?\n"
        "WHERE id = ?",
        {words, hint, dueAt, precision, at, id});
    const std::string workKey = "followup:" + row->textKey;
    db.execute(std::string("UPDATE work_items SET title = ?, title_edited = 1, updated_at = ?, "
                           "touched_at = ?\nWHERE ") +
                   kPromotedTask,
               {words, at, at, id, workKey});
    if (due.kind != FollowupDueEdit::Kind::keep) {
      db.execute(
          std::string("UPDATE work_items SET due_at = ?, due_precision = ? WHERE ") + kPromotedTask,
          {dueAt, precision, id, workKey});
    }
  });
}

FollowupDeletion deleteFollowup(TavrelStore& store, int64_t id, int64_t at) {
  return store.dbQueue().write([&](Database& db) {
    std::optional<FollowupRecord> row =
        fetchRecord<FollowupRecord>(db, "SELECT * FROM followups WHERE id = ?", {id});
    if (!row) throw StoreError::notFound("followups", id);
    FollowupDeletion result;

    std::set<std::string> keys = {row->textKey};
    if (row->provenance != Provenance::confirmed) keys.insert(FactKey::make(row->text));
    keys.erase("");

    if (row->factID) {
      std::optional<std::string> factKey =
          db.fetchString("SELECT text_key FROM facts WHERE id = ?", {*row->factID});
      const bool same = factKey && !factKey->empty() &&
                        std::any_of(keys.begin(), keys.end(),
                                    [&](const std::string& k) { return keyCovers(k, *factKey); });
      if (same) {
        keys.insert(*factKey);
        db.execute(
            "UPDATE facts SET state = 'refused', updated_at = ?\n"
            "WHERE id = ? AND state NOT IN ('stale', 'gone')",
            {at, *row->factID});
        result.factRefused = db.changesCount() > 0;
      }
    }

    std::vector<int64_t> ids = {id};
    if (!row->textKey.empty()) {
      for (const platform::Row& r :
           db.fetchAll("SELECT id FROM followups\n"
                       "WHERE text_key = ? AND id <> ? AND status IN ('open', 'possibly_done')\n"
                       "AND provenance <> 'confirmed'",
                       {row->textKey, id})) {
        ids.push_back(r.getInt64(0));
      }
    }
    StatementArguments idArguments;
    for (int64_t i : ids) idArguments.append(i);
    const std::string list = "(" + placeholders(ids.size()) + ")";
    db.execute("DELETE FROM nudge_state WHERE followup_id IN " + list, idArguments);
    db.execute("DELETE FROM followups WHERE id IN " + list, idArguments);
    result.followups = db.changesCount();

    for (const std::string& k : keys) {
      db.execute("INSERT OR REPLACE INTO followup_refusals (text_key, refused_at) VALUES (?, ?)",
                 {k, at});
    }
    result.refusedKeys.assign(keys.begin(), keys.end());

    if (!row->textKey.empty()) {
      const std::string workKey = "followup:" + row->textKey;
      db.execute(std::string("DELETE FROM work_items WHERE ") + kOrphanedTask +
                     "\nAND source_kind = 'followup' AND state = 'queued' AND started_at IS NULL\n"
                     "AND day_rank IS NULL AND snoozed_until IS NULL AND title_edited = 0\n"
                     "AND touched_at = created_at",
                 {workKey});
      result.workItems = db.changesCount();
      db.execute(std::string("UPDATE work_items SET source_id = NULL WHERE ") + kOrphanedTask,
                 {workKey});
    }
    return result;
  });
}

}  // namespace tavrel::store
