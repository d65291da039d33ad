#include "store/work/work_completions.h"

#include <charconv>

#include "platform/record_statements.h"
#include "platform/text.h"
#include "store/snapshots/snapshots.h"
#include "store/work/work_state.h"

namespace tavrel::store {

using platform::Database;

// ---- Filing evidence -----------------------------------------------------------------------

namespace {

constexpr std::string_view kSnapshotPrefix = "snapshot:";

// `text` read as a whole base-10 64-bit integer: an optional sign, then digits, nothing else.
std::optional<int64_t> wholeInt64(std::string_view text) {
  const bool plus = !text.empty() && text.front() == '+';
  if (plus) text.remove_prefix(1);
  std::string_view digits = (!plus && !text.empty() && text.front() == '-') ? text.substr(1) : text;
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  int64_t value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value, 10);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

}  // namespace

std::optional<int64_t> recordEvidence(Database& db, const WorkEvidenceDraft& draft) {
  const std::string& ref = draft.evidenceRef;
  if (platform::trimmed(ref, platform::TrimSet::whitespacesAndNewlines).empty()) {
    throw WorkEvidenceRefusal::referenceHasNoName(draft.evidenceClass);
  }
  const bool citesSnapshot = ref.starts_with(kSnapshotPrefix);
  if (draft.evidenceClass == WorkEvidenceClass::screenArtifact && !citesSnapshot) {
    throw WorkEvidenceRefusal::screenEvidenceNamesNoWindow(ref);
  }
  if (citesSnapshot) {
    std::optional<int64_t> cited = wholeInt64(std::string_view(ref).substr(kSnapshotPrefix.size()));
    const bool resolves =
        cited && draft.snapshotID == cited &&
        db.fetchInt64("SELECT EXISTS (SELECT 1 FROM snapshots WHERE id = ?)", {*cited})
                .value_or(0) != 0;
    if (!resolves) throw WorkEvidenceRefusal::citationDoesNotResolve(ref, draft.snapshotID);
  }
  if (db.fetchInt64("SELECT EXISTS (SELECT 1 FROM work_completions "
                    "WHERE work_item_id = ? AND evidence_ref = ?)",
                    {draft.workItemID, ref})
          .value_or(0) != 0) {
    return std::nullopt;
  }
  db.execute(
      "INSERT INTO work_completions (work_item_id, snapshot_id, confidence, rule, why, decided, "
      "at, evidence_class, evidence_ref, evidence_at) VALUES (?, ?, 0, ?, ?, 'pending', ?, ?, ?, "
      "?)",
      {draft.workItemID, platform::dbValue(draft.snapshotID), draft.rule, draft.why, draft.at,
       std::string(enumText(draft.evidenceClass)), ref, platform::dbValue(draft.evidenceAt)});
  return db.lastInsertedRowID();
}

std::optional<int64_t> recordEvidence(TavrelStore& store, const WorkEvidenceDraft& draft) {
  return store.dbQueue().write([&](Database& db) { return recordEvidence(db, draft); });
}

// ---- Proposals, answers and decisions ------------------------------------------------------

int64_t recordCompletion(TavrelStore& store, int64_t workItemID,
                         std::optional<int64_t> snapshotID, double confidence,
                         const std::string& rule, const std::string& why, bool automatic,
                         int64_t at) {
  return store.dbQueue().write([&](Database& db) {
    db.execute(
        "INSERT INTO work_completions (work_item_id, snapshot_id, confidence, rule, why, "
        "decided, at) VALUES (?, ?, ?, ?, ?, ?, ?)",
        {workItemID, platform::dbValue(snapshotID), confidence, rule, why,
         std::string(automatic ? "pending" : "asked"), at});
    const int64_t id = db.lastInsertedRowID();
    if (!automatic) return id;
    WorkCloseRequest close;
    close.workItemID = workItemID;
    close.to = WorkState::done;
    close.closedBy = WorkCloser::tavrel;
    close.surface = WorkSurface::evidence;
    close.evidenceClass = WorkEvidenceClass::screenArtifact;
    close.probability = confidence;
    close.completionID = id;
    close.rule = rule;
    close.why = why;
    close.at = at;
    if (!closeWorkItem(db, close).isClosed()) {
      db.execute("UPDATE work_completions SET decided = 'none' WHERE id = ?", {id});
    }
    return id;
  });
}

void answerCompletion(TavrelStore& store, int64_t id, const std::string& outcome, int64_t at) {
  store.dbQueue().write([&](Database& db) {
    db.execute(
        "UPDATE work_completions SET outcome = ?1, outcome_at = ?2,\n"
        "  undone_by = CASE WHEN ?1 = 'undone' THEN 'person' ELSE undone_by END\n"
        "WHERE id = ?3 AND outcome IS NULL",
        {outcome, at, id});
    if (db.changesCount() == 0) return;
    std::optional<platform::Row> row = db.fetchOne(
        "SELECT work_item_id, from_state, to_state FROM work_completions WHERE id = ?", {id});
    if (!row || row->isNull("work_item_id")) return;
    const int64_t item = row->getInt64("work_item_id");
    if (outcome == "rejected") {
      db.execute("UPDATE work_items SET updated_at = ?, touched_at = ? WHERE id = ?",
                 {at, at, item});
    } else if (outcome == "undone") {
      const auto state = [&](std::string_view column, WorkState fallback) {
        std::optional<std::string> t = row->getOptionalString(column);
        return t ? parseWorkState(*t).value_or(fallback) : fallback;
      };
      const WorkState from = state("from_state", WorkState::queued);
      const WorkState to = state("to_state", WorkState::done);
      if (workState(db, item) == to) moveWorkState(db, item, from, at, false);
    }
  });
}

void decideEvidence(TavrelStore& store, int64_t id, const std::string& decided,
                    std::optional<double> probability, const std::optional<std::string>& servedBy,
                    int64_t at) {
  if (decided != "asked" && decided != "none") return;
  store.dbQueue().write([&](Database& db) {
    db.execute(
        "UPDATE work_completions SET decided = ?, probability = ?, served_by = ?, at = ? "
        "WHERE id = ? AND decided = 'pending'",
        {decided, platform::dbValue(probability), platform::dbValue(servedBy), at, id});
  });
}

// ---- Reads ---------------------------------------------------------------------------------

namespace {

std::vector<WorkCompletionRecord> completions(TavrelStore& store, const std::string& sql,
                                              const platform::StatementArguments& arguments) {
  return store.dbQueue().read(
      [&](Database& db) { return platform::fetchRecords<WorkCompletionRecord>(db, sql, arguments); });
}

std::optional<WorkCompletionRecord> completion(TavrelStore& store, const std::string& sql,
                                               const platform::StatementArguments& arguments) {
  return store.dbQueue().read(
      [&](Database& db) { return platform::fetchRecord<WorkCompletionRecord>(db, sql, arguments); });
}

std::string classText(WorkEvidenceClass c) { return std::string(enumText(c)); }

// An undo counts as the person's when `undone_by` is "person" or NULL.
constexpr const char* kUndoneByPerson =
    "outcome = 'undone' AND (undone_by IS NULL OR undone_by = 'person')";

}  // namespace

std::vector<WorkCompletionRecord> pendingEvidence(TavrelStore& store, int64_t limit) {
  return completions(store,
                     "SELECT * FROM work_completions WHERE decided = 'pending' "
                     "ORDER BY at, id LIMIT ?",
                     {limit});
}

std::vector<bool> quietCloseReadings(TavrelStore& store, WorkEvidenceClass evidenceClass,
                                     int64_t last) {
  return store.dbQueue().read([&](Database& db) {
    std::vector<bool> out;
    for (const platform::Row& row : db.fetchAll(
             std::string("SELECT (") + kUndoneByPerson +
                 ") AS undone FROM work_completions\n"
                 "WHERE decided = 'auto' AND closed_by = 'tavrel' AND evidence_class = ?\n"
                 "ORDER BY at DESC, id DESC LIMIT ?",
             {classText(evidenceClass), last})) {
      out.push_back(row.getOptionalInt64("undone").value_or(0) != 0);
    }
    return out;
  });
}

std::vector<WorkAnswerReading> answerReadings(TavrelStore& store,
                                              WorkEvidenceClass evidenceClass) {
  return store.dbQueue().read([&](Database& db) {
    std::vector<WorkAnswerReading> out;
    for (const platform::Row& row : db.fetchAll(
             "SELECT probability, outcome = 'confirmed' AS correct FROM work_completions\n"
             "WHERE decided = 'asked' AND evidence_class = ? AND outcome IS NOT NULL\n"
             "  AND probability IS NOT NULL\n"
             "ORDER BY at, id",
             {classText(evidenceClass)})) {
      out.push_back({row.getDouble("probability"), row.getInt64("correct") != 0});
    }
    return out;
  });
}

std::vector<WorkCompletionLabel> completionLabels(Database& db) {
  std::vector<WorkCompletionLabel> out;
  for (const platform::Row& row :
       db.fetchAll("SELECT confidence, outcome = 'confirmed' AS correct FROM work_completions "
                   "WHERE outcome IS NOT NULL AND decided IN ('asked', 'auto')")) {
    out.push_back({row.getDouble("confidence"), row.getInt64("correct") != 0});
  }
  return out;
}

std::vector<WorkCompletionLabel> completionLabels(TavrelStore& store) {
  return store.dbQueue().read([&](Database& db) { return completionLabels(db); });
}

std::optional<int64_t> lastPersonReopen(TavrelStore& store, int64_t workItemID) {
  return store.dbQueue().read([&](Database& db) {
    return db.fetchInt64(std::string("SELECT MAX(outcome_at) FROM work_completions "
                                     "WHERE work_item_id = ? AND ") +
                             kUndoneByPerson,
                         {workItemID});
  });
}

std::optional<int64_t> lastEvidenceAt(TavrelStore& store, int64_t workItemID,
                                      const std::vector<WorkEvidenceClass>& classes) {
  if (classes.empty()) return std::nullopt;
  platform::StatementArguments arguments{workItemID};
  for (WorkEvidenceClass c : classes) arguments.append(classText(c));
  return store.dbQueue().read([&](Database& db) {
    return db.fetchInt64("SELECT MAX(evidence_at) FROM work_completions WHERE work_item_id = ? "
                         "AND evidence_class IN (" +
                             placeholders(classes.size()) + ")",
                         arguments);
  });
}

std::optional<WorkCompletionRecord> lastCompletion(TavrelStore& store, int64_t workItemID) {
  return completion(store,
                    "SELECT * FROM work_completions WHERE work_item_id = ? "
                    "AND decided IN ('asked', 'auto') ORDER BY at DESC, id DESC LIMIT 1",
                    {workItemID});
}

std::optional<WorkCompletionRecord> openCompletionQuestion(TavrelStore& store,
                                                           int64_t workItemID) {
  return completion(
      store,
      "SELECT c.* FROM work_completions c JOIN work_items w ON w.id = c.work_item_id\n"
      "WHERE c.id = (SELECT MAX(id) FROM work_completions WHERE work_item_id = ?1\n"
      "              AND decided IN ('asked', 'auto'))\n"
      "  AND c.outcome IS NULL AND c.rule <> 'generic'\n"
      "  AND ((c.decided = 'asked' AND w.state IN ('queued', 'doing', 'waiting'))\n"
      "       OR (c.decided = 'auto' AND w.state = 'done'))",
      {workItemID});
}

std::optional<WorkDoneQuestion> pendingDoneQuestion(TavrelStore& store, int64_t since) {
  return store.dbQueue().read([&](Database& db) -> std::optional<WorkDoneQuestion> {
    std::optional<platform::Row> row = db.fetchOne(
        "SELECT c.*, w.title AS work_title FROM work_completions c\n"
        "JOIN work_items w ON w.id = c.work_item_id\n"
        "WHERE c.decided = 'asked' AND c.outcome IS NULL AND c.at >= ?1 AND c.rule <> 'generic'\n"
        "  AND w.state IN ('queued', 'doing', 'waiting')\n"
        "  AND c.id = (SELECT MAX(id) FROM work_completions n\n"
        "              WHERE n.work_item_id = c.work_item_id AND n.decided IN ('asked', 'auto'))\n"
        "  AND NOT EXISTS (SELECT 1 FROM attention_events e WHERE e.kind = 'done'\n"
        "                  AND e.work_item_id = c.work_item_id AND e.at >= c.at)\n"
        "ORDER BY c.at DESC, c.id DESC LIMIT 1",
        {since});
    if (!row) return std::nullopt;
    return WorkDoneQuestion{WorkCompletionRecord::fromRow(*row), row->getString("work_title")};
  });
}

WorkAutoCloseCounts autoCloseCounts(TavrelStore& store) {
  return store.dbQueue().read([&](Database& db) {
    std::optional<platform::Row> row = db.fetchOne(
        "SELECT COUNT(*) AS closed, COUNT(CASE WHEN outcome = 'undone' THEN 1 END) AS undone "
        "FROM work_completions WHERE decided = 'auto'");
    return WorkAutoCloseCounts{row->getInt64("closed"), row->getInt64("undone")};
  });
}

std::vector<WorkCompletionRecord> workLedger(TavrelStore& store, int64_t since, int64_t until) {
  return completions(store,
                     "SELECT * FROM work_completions WHERE at >= ? AND at < ? ORDER BY at, id",
                     {since, until});
}

std::vector<WorkCompletionRecord> recentTavrelCloses(TavrelStore& store, int64_t since) {
  return completions(store,
                     "SELECT * FROM work_completions WHERE decided = 'auto' AND "
                     "closed_by = 'tavrel' AND at >= ? AND (outcome IS NULL OR outcome <> 'undone') "
                     "ORDER BY at DESC, id DESC",
                     {since});
}

std::vector<WorkCompletionRecord> exportWorkCompletions(TavrelStore& store) {
  return completions(store, "SELECT * FROM work_completions ORDER BY id", {});
}

}  // namespace tavrel::store
