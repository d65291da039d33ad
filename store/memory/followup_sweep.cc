#include "store/memory/followup_sweep.h"

#include <limits>

namespace tavrel::store {

using platform::Database;
using platform::dbValue;
using platform::Row;
using platform::StatementArguments;

namespace {

constexpr const char* kSweepRows =
    "SELECT f.id, f.kind, f.text, f.owner, f.due_hint, f.snapshot_id, f.fact_id,\n"
    "  f.created_at, f.dismiss_reason, f.provenance, s.session_id AS session_id\n"
    "FROM followups f\n"
    "LEFT JOIN snapshots s ON s.id = f.snapshot_id\n"
    "WHERE f.status IN ('open', 'possibly_done')\n"
    "ORDER BY f.created_at DESC, f.id DESC\n"
    "LIMIT ?";

constexpr const char* kTasksOfOpenFollowups =
    "SELECT f.id AS followup_id, w.id AS work_item_id, w.state AS state,\n"
    "  (SELECT MAX(c.outcome_at) FROM work_completions c\n"
    "   WHERE c.work_item_id = w.id AND c.outcome = 'undone'\n"
    "     AND (c.undone_by IS NULL OR c.undone_by = 'person')) AS reopened_at\n"
    "FROM followups f\n"
    "JOIN work_items w ON w.source_id = f.id AND 'followup:' || f.text_key = w.key\n"
    "WHERE w.source_kind = 'followup' AND f.status IN ('open', 'possibly_done')\n"
    "  AND (? IS NULL OR f.id = ?)";

constexpr const char* kDismissByRule =
    "UPDATE followups\n"
    "SET status = 'dismissed', dismiss_reason = ?, updated_at = ?\n"
    "WHERE id = ? AND status IN ('open', 'possibly_done') AND provenance <> 'confirmed'\n"
    "  AND dismiss_reason IS NULL";

// A base-10 64-bit integer with an optional sign and at least one digit; none on overflow.
std::optional<int64_t> signedDecimal(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  // Accumulate towards the negative end, which holds one value more than the positive one.
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    if (__builtin_mul_overflow(value, 10, &value) || __builtin_sub_overflow(value, c - '0', &value))
      return std::nullopt;
  }
  if (negative) return value;
  if (value == std::numeric_limits<int64_t>::min()) return std::nullopt;
  return -value;
}

}  // namespace

std::vector<FollowupSweepRow> followupsForSweep(TavrelStore& store, int64_t limit) {
  return store.dbQueue().read([&](Database& db) {
    std::vector<FollowupSweepRow> rows;
    for (const Row& row : db.fetchAll(kSweepRows, {limit < 0 ? int64_t{0} : limit})) {
      std::optional<FollowupKind> kind =
          enumFromText<FollowupKind>(row.getOptionalString("kind").value_or(""));
      if (!kind) continue;
      FollowupSweepRow r;
      r.id = row.getInt64("id");
      r.kind = *kind;
      r.text = row.getOptionalString("text").value_or("");
      r.owner = row.getOptionalString("owner");
      r.dueHint = row.getOptionalString("due_hint");
      r.snapshotID = row.getOptionalInt64("snapshot_id").value_or(0);
      r.sessionID = row.getOptionalInt64("session_id");
      r.factID = row.getOptionalInt64("fact_id");
      r.createdAt = row.getOptionalInt64("created_at").value_or(0);
      r.dismissReason = row.getOptionalString("dismiss_reason");
      r.provenance = enumFromText<Provenance>(row.getOptionalString("provenance").value_or(""))
                         .value_or(Provenance::inferred);
      rows.push_back(std::move(r));
    }
    return rows;
  });
}

std::map<int64_t, FollowupTask> tasksOfOpenFollowups(Database& db,
                                                     std::optional<int64_t> followupID) {
  std::map<int64_t, FollowupTask> tasks;
  for (const Row& row :
       db.fetchAll(kTasksOfOpenFollowups, {dbValue(followupID), dbValue(followupID)})) {
    std::optional<WorkState> state =
        enumFromText<WorkState>(row.getOptionalString("state").value_or(""));
    if (!state) continue;
    FollowupTask task;
    task.followupID = row.getInt64("followup_id");
    task.workItemID = row.getInt64("work_item_id");
    task.state = *state;
    task.reopenedAt = row.getOptionalInt64("reopened_at");
    tasks[task.followupID] = task;
  }
  return tasks;
}

std::map<int64_t, FollowupTask> tasksOfOpenFollowups(TavrelStore& store) {
  return store.dbQueue().read([&](Database& db) { return tasksOfOpenFollowups(db, std::nullopt); });
}

std::optional<std::string> dismissReason(TavrelStore& store, int64_t followupID) {
  return store.dbQueue().read([&](Database& db) -> std::optional<std::string> {
    std::optional<Row> row =
        db.fetchOne("SELECT dismiss_reason FROM followups WHERE id = ?", {followupID});
    if (!row) return std::nullopt;
    return row->getOptionalString("dismiss_reason");
  });
}

std::optional<int64_t> snapshotNamedByResolution(std::string_view evidenceRef) {
  if (!evidenceRef.starts_with(resolutionEvidencePrefix)) return std::nullopt;
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    size_t colon = evidenceRef.find(':', start);
    parts.push_back(
        evidenceRef.substr(start, colon == std::string_view::npos ? colon : colon - start));
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  if (parts.size() != 3 || parts[2].empty()) return std::nullopt;
  return signedDecimal(parts[2]);
}

bool canBeFiledAsResolutionEvidence(Database& db, const WorkEvidenceDraft& evidence) {
  if (evidence.evidenceClass != WorkEvidenceClass::laterMessage &&
      evidence.evidenceClass != WorkEvidenceClass::laterMessageElsewhere)
    return false;
  std::optional<int64_t> named = snapshotNamedByResolution(evidence.evidenceRef);
  if (!named || evidence.snapshotID != named) return false;
  return db.fetchOne("SELECT id FROM snapshots WHERE id = ?", {*named}).has_value();
}

std::map<std::string, int64_t> dismissFollowupsByRuleFilingEvidence(
    TavrelStore& store, const std::vector<FollowupVerdict>& verdicts, int64_t at) {
  if (verdicts.empty()) return {};
  return store.dbQueue().write([&](Database& db) {
    std::map<std::string, int64_t> dismissed;
    for (const FollowupVerdict& verdict : verdicts) {
      // 1. The task gate: a task the person reopened outranks any rule.
      std::optional<FollowupTask> task;
      if (verdict.laterState) {
        std::map<int64_t, FollowupTask> tasks = tasksOfOpenFollowups(db, verdict.followupID);
        if (auto it = tasks.find(verdict.followupID); it != tasks.end()) {
          if (it->second.reopenedAt) continue;
          task = it->second;
        }
      }
      // 2. The evidence gate.
      if (verdict.evidence && !canBeFiledAsResolutionEvidence(db, *verdict.evidence)) continue;
      // 3. A task still on the list keeps its follow-up unless the evidence resolves it.
      const bool evidenceNamesTask =
          task && verdict.evidence && verdict.evidence->workItemID == task->workItemID;
      if (task && task->isOnTheList() && !evidenceNamesTask) continue;
      // 4. The dismissal, guarded against confirmed and earlier-dismissed rows.
      db.execute(kDismissByRule,
                 {std::string(ruleDismissPrefix) + verdict.reason, at, verdict.followupID});
      const int64_t changed = db.changesCount();
      if (changed == 0) continue;
      dismissed[verdict.reason] += changed;
      // 5. File the resolution on the task that stays on the list; a repeat files nothing.
      if (task && task->isOnTheList() && evidenceNamesTask) recordEvidence(db, *verdict.evidence);
    }
    return dismissed;
  });
}

std::map<std::string, int64_t> dismissFollowupsByRuleCountingReasons(
    TavrelStore& store, const std::vector<std::pair<int64_t, std::string>>& dismissals,
    int64_t at) {
  std::vector<FollowupVerdict> verdicts;
  verdicts.reserve(dismissals.size());
  for (const auto& [id, reason] : dismissals)
    verdicts.push_back({.followupID = id, .reason = reason});
  return dismissFollowupsByRuleFilingEvidence(store, verdicts, at);
}

int64_t dismissFollowupsByRule(TavrelStore& store,
                               const std::vector<std::pair<int64_t, std::string>>& dismissals,
                               int64_t at) {
  int64_t total = 0;
  for (const auto& [reason, n] : dismissFollowupsByRuleCountingReasons(store, dismissals, at))
    total += n;
  return total;
}

}  // namespace tavrel::store
