#include "store/work/work_state.h"

#include <vector>

#include "platform/text.h"
#include "store/snapshots/snapshots.h"
#include "store/work/id_slices.h"

namespace tavrel::store {

using platform::Database;
using platform::StatementArguments;

namespace {

std::string textWorkState(WorkState s) { return std::string(enumText(s)); }
std::string text(WorkCloser c) { return std::string(enumText(c)); }

platform::DatabaseValue optionalText(const std::optional<WorkSurface>& s) {
  return s ? platform::DatabaseValue(std::string(enumText(*s))) : platform::DatabaseValue();
}

const char* closeReason(WorkState to) {
  switch (to) {
    case WorkState::done:
      return "Marked done.";
    case WorkState::dropped:
      return "Taken off the list.";
    default:
      return "Archived.";
  }
}

// Marks a close row undone by `by` on `surface`.
void markUndone(Database& db, int64_t closeID, WorkCloser by,
                const std::optional<WorkSurface>& surface, int64_t at) {
  db.execute(
      "UPDATE work_completions SET outcome = 'undone', outcome_at = ?, undone_by = ?, "
      "undone_surface = ? WHERE id = ?",
      {at, text(by), optionalText(surface), closeID});
}

}  // namespace

bool isOpenWorkState(WorkState state) {
  return state == WorkState::queued || state == WorkState::doing || state == WorkState::waiting;
}

// ---- Steps inside the caller's write -------------------------------------------------------

std::optional<WorkState> workState(Database& db, int64_t id) {
  std::optional<std::string> state =
      db.fetchString("SELECT state FROM work_items WHERE id = ?", {id});
  if (!state) return std::nullopt;
  return parseWorkState(*state);
}

void moveWorkState(Database& db, int64_t id, WorkState to, int64_t at, bool guess) {
  db.execute(
      "UPDATE work_items SET state = ?1,\n"
      "  started_at = CASE WHEN ?1 = 'doing' THEN COALESCE(started_at, ?2) ELSE started_at END,\n"
      "  done_at = CASE WHEN ?1 = 'done' THEN ?2 ELSE NULL END,\n"
      "  snoozed_until = CASE WHEN ?1 IN ('doing', 'done') THEN NULL ELSE snoozed_until END,\n"
      "  updated_at = ?2, touched_at = ?2\n"
      "WHERE id = ?3",
      {textWorkState(to), at, id});
  followTaskState(db, id, to, at, guess);
}

void followTaskState(Database& db, int64_t workItemID, WorkState state, int64_t at, bool guess) {
  if (state == WorkState::archived) return;
  std::vector<int64_t> linked;
  for (const platform::Row& row :
       db.fetchAll("SELECT f.id FROM followups f JOIN work_items w\n"
                   "  ON w.source_kind = 'followup' AND w.source_id = f.id\n"
                   "  AND w.key = 'followup:' || f.text_key\n"
                   "WHERE w.id = ?1 OR (w.state = 'archived' AND w.merged_into = ?1)\n"
                   "UNION\n"
                   "SELECT f.id FROM followups f JOIN work_item_keys k\n"
                   "  ON k.followup_id = f.id AND k.key = 'followup:' || f.text_key\n"
                   "WHERE k.work_item_id = ?1\n"
                   "ORDER BY 1",
                   {workItemID})) {
    linked.push_back(row.getInt64(size_t{0}));
  }
  if (linked.empty()) return;
  std::string set;
  std::string where;
  StatementArguments head;
  if (isOpenWorkState(state)) {
    set = "status = 'open', dismiss_reason = NULL";
    where =
        "(status IN ('done', 'possibly_done') OR (status = 'dismissed' AND dismiss_reason = "
        "'dropped'))";
  } else if (state == WorkState::done) {
    set = "status = ?";
    head.append(std::string(guess ? "possibly_done" : "done"));
    where = "status IN ('open', 'possibly_done')";
  } else {
    set = "status = 'dismissed', dismiss_reason = 'dropped'";
    where = "status IN ('open', 'possibly_done')";
  }
  for (const std::vector<int64_t>& chunk : chunks(linked, kWorkIDsPerStatement)) {
    StatementArguments arguments = head;
    arguments.append(at);
    for (int64_t id : chunk) arguments.append(id);
    db.execute("UPDATE followups SET " + set + ", updated_at = ? WHERE " + where + " AND id IN (" +
                   placeholders(chunk.size()) + ")",
               arguments);
  }
}

std::optional<int64_t> lastPersonWord(Database& db, int64_t workItemID) {
  return db.fetchInt64(
      "SELECT MAX(outcome_at) FROM work_completions WHERE work_item_id = ? AND "
      "((outcome = 'undone' AND (undone_by IS NULL OR undone_by = 'person')) OR "
      "outcome = 'rejected')",
      {workItemID});
}

bool refusedByPersonsWord(Database& db, int64_t workItemID, WorkCloser closedBy,
                          std::optional<int64_t> evidenceAt) {
  if (closedBy == WorkCloser::person || closedBy == WorkCloser::unattributed) return false;
  std::optional<int64_t> word = lastPersonWord(db, workItemID);
  if (!word) return false;
  return !(evidenceAt && *evidenceAt > *word);
}

int64_t writeCloseRow(Database& db, const WorkCloseRequest& r, WorkState from) {
  const std::string decided = r.closedBy == WorkCloser::tavrel ? "auto" : "closed";
  const platform::DatabaseValue evidenceClass =
      r.evidenceClass ? platform::DatabaseValue(std::string(enumText(*r.evidenceClass)))
                      : platform::DatabaseValue();
  if (!r.completionID) {
    db.execute(
        "INSERT INTO work_completions (work_item_id, confidence, rule, why, decided, at, "
        "evidence_class, evidence_ref, evidence_at, probability, served_by, closed_by, surface, "
        "from_state, to_state) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {r.workItemID, r.probability.value_or(0.0), r.rule.value_or(text(r.closedBy)), r.why,
         decided, r.at, evidenceClass, platform::dbValue(r.evidenceRef),
         platform::dbValue(r.evidenceAt), platform::dbValue(r.probability),
         platform::dbValue(r.servedBy), text(r.closedBy), optionalText(r.surface),
         textWorkState(from), textWorkState(r.to)});
    return db.lastInsertedRowID();
  }
  db.execute(
      "UPDATE work_completions SET decided = ?, closed_by = ?, surface = ?, from_state = ?, "
      "to_state = ?, evidence_class = COALESCE(?, evidence_class), "
      "evidence_at = COALESCE(?, evidence_at), probability = COALESCE(?, probability), "
      "served_by = COALESCE(?, served_by) "
      "WHERE id = ? AND work_item_id = ? AND decided IN ('pending', 'asked')",
      {decided, text(r.closedBy), optionalText(r.surface), textWorkState(from), textWorkState(r.to),
       evidenceClass, platform::dbValue(r.evidenceAt), platform::dbValue(r.probability),
       platform::dbValue(r.servedBy), *r.completionID, r.workItemID});
  if (db.changesCount() == 0) {
    throw WorkCloseRefusal::settlesNoUndecidedRowOfThisTask(*r.completionID, r.workItemID);
  }
  return *r.completionID;
}

std::optional<WorkStandingClose> newestOpenClose(Database& db, int64_t workItemID) {
  std::optional<platform::Row> row = db.fetchOne(
      "SELECT id, from_state, to_state FROM work_completions\n"
      "WHERE work_item_id = ? AND (to_state IS NOT NULL OR decided = 'auto')\n"
      "  AND (outcome IS NULL OR outcome <> 'undone')\n"
      "ORDER BY at DESC, id DESC LIMIT 1",
      {workItemID});
  if (!row) return std::nullopt;
  WorkStandingClose close;
  close.id = row->getInt64("id");
  const auto state = [&](std::string_view column, WorkState fallback) {
    std::optional<std::string> t = row->getOptionalString(column);
    return t ? parseWorkState(*t).value_or(fallback) : fallback;
  };
  close.from = state("from_state", WorkState::queued);
  close.to = state("to_state", WorkState::done);
  return close;
}

WorkCloseResult closeWorkItem(Database& db, const WorkCloseRequest& request) {
  std::optional<WorkState> from = workState(db, request.workItemID);
  if (!from) return WorkCloseResult::notFound();
  if (!isOpenWorkState(*from)) return WorkCloseResult::alreadyClosed();
  if (refusedByPersonsWord(db, request.workItemID, request.closedBy, request.evidenceAt)) {
    return WorkCloseResult::refusedByPersonsWord();
  }
  moveWorkState(db, request.workItemID, request.to, request.at,
                request.closedBy == WorkCloser::tavrel);
  return WorkCloseResult::closed(writeCloseRow(db, request, *from));
}

// ---- Public operations ---------------------------------------------------------------------

void setWorkState(Database& db, int64_t id, WorkState to, int64_t at, WorkCloser by,
                  std::optional<WorkSurface> surface) {
  std::optional<WorkState> current = workState(db, id);
  const bool wasClosed = current && !isOpenWorkState(*current);
  if (isOpenWorkState(to) || wasClosed) {
    moveWorkState(db, id, to, at, false);
    if (wasClosed && isOpenWorkState(to)) {
      if (std::optional<WorkStandingClose> close = newestOpenClose(db, id)) {
        markUndone(db, close->id, by, surface, at);
      }
    }
    return;
  }
  WorkCloseRequest request;
  request.workItemID = id;
  request.to = to;
  request.closedBy = by;
  request.surface = surface;
  request.why = closeReason(to);
  request.at = at;
  closeWorkItem(db, request);
}

void setWorkState(TavrelStore& store, int64_t id, WorkState to, int64_t at, WorkCloser by,
                  std::optional<WorkSurface> surface) {
  store.dbQueue().write([&](Database& db) { setWorkState(db, id, to, at, by, surface); });
}

void setWorkState(TavrelStore& store, int64_t id, WorkState to, int64_t at) {
  setWorkState(store, id, to, at, WorkCloser::unattributed, std::nullopt);
}

void completeWorkItem(TavrelStore& store, int64_t id, int64_t at) {
  setWorkState(store, id, WorkState::done, at);
}

void dropWorkItem(TavrelStore& store, int64_t id, int64_t at) {
  setWorkState(store, id, WorkState::dropped, at);
}

void restoreWorkItem(TavrelStore& store, int64_t id, int64_t at) {
  setWorkState(store, id, WorkState::queued, at, WorkCloser::person, std::nullopt);
}

WorkCloseResult closeWorkItem(TavrelStore& store, const WorkCloseRequest& request) {
  return store.dbQueue().write([&](Database& db) { return closeWorkItem(db, request); });
}

bool reopenWorkItem(Database& db, int64_t id, WorkCloser by, std::optional<WorkSurface> surface,
                    int64_t at) {
  std::optional<WorkStandingClose> close = newestOpenClose(db, id);
  if (!close) return false;
  moveWorkState(db, id, close->from, at, false);
  markUndone(db, close->id, by, surface, at);
  return true;
}

bool reopenWorkItem(TavrelStore& store, int64_t id, WorkCloser by,
                    std::optional<WorkSurface> surface, int64_t at) {
  return store.dbQueue().write(
      [&](Database& db) { return reopenWorkItem(db, id, by, surface, at); });
}

void snoozeWorkItem(Database& db, int64_t id, int64_t until, int64_t at) {
  db.execute("UPDATE work_items SET snoozed_until = ?, updated_at = ?, touched_at = ? WHERE id = ?",
             {until, at, at, id});
}

void snoozeWorkItem(TavrelStore& store, int64_t id, int64_t until, int64_t at) {
  store.dbQueue().write([&](Database& db) { snoozeWorkItem(db, id, until, at); });
}

void unsnoozeWorkItem(Database& db, int64_t id, int64_t at) {
  db.execute(
      "UPDATE work_items SET snoozed_until = NULL, updated_at = ?, touched_at = ? WHERE id = ?",
      {at, at, id});
}

void unsnoozeWorkItem(TavrelStore& store, int64_t id, int64_t at) {
  store.dbQueue().write([&](Database& db) { unsnoozeWorkItem(db, id, at); });
}

void retitleWorkItem(Database& db, int64_t id, const std::string& title, int64_t at) {
  std::string trimmed = platform::trimmed(title, platform::TrimSet::whitespacesAndNewlines);
  if (trimmed.empty()) return;
  db.execute(
      "UPDATE work_items SET title = ?, title_edited = 1, updated_at = ?, touched_at = ? "
      "WHERE id = ?",
      {trimmed, at, at, id});
}

void retitleWorkItem(TavrelStore& store, int64_t id, const std::string& title, int64_t at) {
  if (platform::trimmed(title, platform::TrimSet::whitespacesAndNewlines).empty()) return;
  store.dbQueue().write([&](Database& db) { retitleWorkItem(db, id, title, at); });
}

std::optional<int64_t> lastPersonWord(TavrelStore& store, int64_t workItemID) {
  return store.dbQueue().read([&](Database& db) { return lastPersonWord(db, workItemID); });
}

}  // namespace tavrel::store
