// The store side of the follow-ups' rule sweep: the open rows the rules judge, the tasks
// promoted from open follow-ups, and the one write that applies a batch of verdicts.
//
// A verdict dismisses one follow-up for a rule's reason (stored as "rule:" + reason). The
// write keeps a rule away from what it must not touch: confirmed rows (the person's own),
// rows dismissed before (any dismiss_reason, even after they were set back to open), and
// follow-ups whose task is still on the list, unless the verdict carries resolution
// evidence for exactly that task, in which case the evidence is filed on the task in the
// same transaction. A task the person reopened is never overridden by a verdict that
// depends on the task.
//
// The task of a follow-up is the "work_items" row with source_kind "followup", source_id
// the follow-up's id and key "followup:" + the follow-up's text_key.
//
// Resolution evidence names the snapshot that resolved the follow-up in its reference,
// "resolution:<marker>:<snapshot id>" (markers: retracted, superseded, answered,
// fulfilled), and may only be filed when it is a later message and that snapshot still
// exists and is the evidence's own.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/database.h"
#include "store/stored_enums.h"
#include "store/tavrel_store.h"
#include "store/work/work_completions.h"

namespace tavrel::store {

inline constexpr std::string_view ruleDismissPrefix = "rule:";
inline constexpr std::string_view resolutionEvidencePrefix = "resolution:";

// A follow-up as the sweep sees it. An unknown or NULL provenance reads as inferred.
struct FollowupSweepRow {
  int64_t id = 0;
  FollowupKind kind = FollowupKind::todo;
  std::string text{};
  std::optional<std::string> owner{};
  std::optional<std::string> dueHint{};
  int64_t snapshotID = 0;
  // The session of the snapshot; absent when the snapshot row is gone.
  std::optional<int64_t> sessionID{};
  std::optional<int64_t> factID{};
  int64_t createdAt = 0;
  std::optional<std::string> dismissReason{};
  Provenance provenance = Provenance::inferred;
  bool operator==(const FollowupSweepRow&) const = default;
};

// One rule's verdict on one follow-up.
struct FollowupVerdict {
  int64_t followupID = 0;
  // The rule's reason, stored after "rule:" and the key dismissals are counted under.
  std::string reason{};
  // The verdict depends on the follow-up's task: it applies only when there is no task, the
  // task left the list, or `evidence` names the task; never when the person reopened it.
  bool laterState = false;
  // Resolution evidence to file on the follow-up's task.
  std::optional<WorkEvidenceDraft> evidence{};
  bool operator==(const FollowupVerdict&) const = default;
};

// The task promoted from an open follow-up.
struct FollowupTask {
  int64_t followupID = 0;
  int64_t workItemID = 0;
  WorkState state = WorkState::queued;
  // The latest time the person reopened the task (an "undone" completion whose undoer is
  // the person or unrecorded).
  std::optional<int64_t> reopenedAt{};
  bool isOnTheList() const {
    return state == WorkState::queued || state == WorkState::doing || state == WorkState::waiting;
  }
  bool operator==(const FollowupTask&) const = default;
};

// At most `limit` open and possibly-done follow-ups, newest first (equal times by the higher
// id); a negative limit counts as 0. Rows of an unknown kind are left out (they still use up
// the limit).
std::vector<FollowupSweepRow> followupsForSweep(TavrelStore& store, int64_t limit);

// Applies the verdicts in order in one write and returns, per reason, how many follow-ups
// were dismissed (reasons that dismissed nothing are absent). Per verdict:
//   1. with `laterState`, the follow-up's task is looked up; a task the person reopened
//      skips the verdict;
//   2. evidence that cannot be filed (canBeFiledAsResolutionEvidence) skips the verdict;
//   3. the follow-up is dismissed when it has no task (or `laterState` is false), the task
//      left the list, or the evidence names the task; otherwise the verdict is skipped;
//   4. the dismissal changes only an open or possibly-done, unconfirmed row without a
//      dismiss reason; when it changed the row and the task is still on the list, the
//      evidence is filed on the task (recordEvidence; a repeat is not filed twice).
// An empty list touches no database. Any error (also a refusal of recordEvidence) undoes
// the whole batch.
std::map<std::string, int64_t> dismissFollowupsByRuleFilingEvidence(
    TavrelStore& store, const std::vector<FollowupVerdict>& verdicts, int64_t at);
// The same for plain (id, reason) pairs: no task test, no evidence.
std::map<std::string, int64_t> dismissFollowupsByRuleCountingReasons(
    TavrelStore& store, const std::vector<std::pair<int64_t, std::string>>& dismissals, int64_t at);
// The total of dismissFollowupsByRuleCountingReasons.
int64_t dismissFollowupsByRule(TavrelStore& store,
                               const std::vector<std::pair<int64_t, std::string>>& dismissals,
                               int64_t at);

// The tasks of open and possibly-done follow-ups by follow-up id (of one follow-up when
// given). Tasks whose state text is not a WorkState are left out.
std::map<int64_t, FollowupTask> tasksOfOpenFollowups(TavrelStore& store);
std::map<int64_t, FollowupTask> tasksOfOpenFollowups(platform::Database& db,
                                                     std::optional<int64_t> followupID);

// The stored dismiss reason; none when the row is missing or has none.
std::optional<std::string> dismissReason(TavrelStore& store, int64_t followupID);

// The snapshot id of "resolution:<marker>:<id>": exactly three parts, the last a base-10
// 64-bit integer (optionally signed). None for any other text.
std::optional<int64_t> snapshotNamedByResolution(std::string_view evidenceRef);

// Whether `evidence` may be filed as a follow-up's resolution: a later message (in the same
// or another thread) whose reference names, by snapshotNamedByResolution, the evidence's own
// snapshot, which still exists.
bool canBeFiledAsResolutionEvidence(platform::Database& db, const WorkEvidenceDraft& evidence);

}  // namespace tavrel::store
