// Work keys, origins and admissions: the other identities under which a task is known
// outside ("work_item_keys": an app's task id, a link, a follow-up), where a task came from
// ("work_item_origins": the app, and whether it was asked, promised, assigned or prep, and by
// whom), the swept-task write that takes a task read from an outside app into the list, and
// the log of admission decisions about task candidates ("work_admissions").
//
// The swept-task write never revives a closed task: a task known as a done, dropped or
// archived item (by its key, an extra key or work identity) is refused and nothing is
// written. A state text that is not a state counts as queued everywhere here.
//
// Each operation is one read or one write transaction.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "store/records/work_records.h"
#include "store/stored_enums.h"
#include "store/tavrel_store.h"

namespace tavrel::store {

// What a swept-task write did: added a new item, updated the open item standing for the
// task, or refused because the task's item is closed (with that item's state).
struct SweptWorkWrite {
  enum class Kind { added, updated, refused };
  Kind kind = Kind::added;
  int64_t id = 0;
  WorkState state = WorkState::queued;
  static SweptWorkWrite added(int64_t id) { return {Kind::added, id, WorkState::queued}; }
  static SweptWorkWrite updated(int64_t id) { return {Kind::updated, id, WorkState::queued}; }
  static SweptWorkWrite refused(WorkState state) { return {Kind::refused, 0, state}; }
  bool operator==(const SweptWorkWrite&) const = default;
};

// The states in which a swept task is refused: done, dropped, archived.
bool isSweptTaskClosedState(WorkState state);
// The most user-perceived characters of an admission title that are stored.
inline constexpr size_t workAdmissionTitleLimit = 200;

// Takes one task read from an outside app into the list, with its origin (see above).
SweptWorkWrite writeSweptWorkItem(TavrelStore& store, const WorkItemRecord& record,
                                  const std::string& app, WorkOriginKind kind,
                                  const std::optional<std::string>& who, int64_t at);
// Origins of the given items (400 ids a statement, one read); items without one are absent.
std::map<int64_t, WorkItemOrigin> workOrigins(TavrelStore& store, const std::vector<int64_t>& ids);
std::vector<WorkItemOrigin> exportWorkItemOrigins(TavrelStore& store);
// The item with this primary key, else the item holding it as an extra key.
std::optional<int64_t> workItemIDResolving(TavrelStore& store, const std::string& key);
// Attaches an extra key. False when the item does not exist, when the key is some item's
// primary key, or when another item holds it; true (nothing written) when this item already
// holds it.
bool attachWorkItemKey(TavrelStore& store, const WorkItemKey& key);
// Extra keys of the given items, each list by `added_at`, then key.
std::map<int64_t, std::vector<WorkItemKey>> workItemKeysOf(TavrelStore& store,
                                                           const std::vector<int64_t>& ids);
// Items whose external id is this and whose key holds ":app:", and items with an extra key of
// that app and external id; ascending, without duplicates.
std::vector<int64_t> workItemIDsByExternalID(TavrelStore& store, const std::string& app,
                                             const std::string& externalID);
std::vector<int64_t> workItemIDsByLink(TavrelStore& store, const std::string& link);
// Inserts each admission (title cut to 200 characters) in one write; returns the new ids.
// An empty list opens no transaction.
std::vector<int64_t> recordWorkAdmissions(TavrelStore& store,
                                          const std::vector<WorkAdmissionRecord>& records);
// Admissions of [since, until), by `at`, then id.
std::vector<WorkAdmissionRecord> workAdmissions(TavrelStore& store, int64_t since, int64_t until);
// Admissions since `since` decided by the follow-up triage model.
int64_t modelDecidedAdmissions(TavrelStore& store, int64_t since);
struct WorkAdmissionQuestion {
  WorkAdmissionRecord admission;
  std::string title;
  bool operator==(const WorkAdmissionQuestion&) const = default;
};
// The newest unanswered "ask" since `since` whose item is open and has not been asked about
// ("admit" attention event at or after the admission).
std::optional<WorkAdmissionQuestion> pendingAdmissionQuestion(TavrelStore& store, int64_t since);
// Sets the answer once; a second answer changes nothing.
void answerWorkAdmission(TavrelStore& store, int64_t id, const std::string& answer, int64_t at);
// Deletes the admissions before `olderThan`; returns how many.
int64_t pruneWorkAdmissions(TavrelStore& store, int64_t olderThan);
std::vector<WorkItemKey> exportWorkItemKeys(TavrelStore& store);
std::vector<WorkAdmissionRecord> exportWorkAdmissions(TavrelStore& store);
// The one non-candidate person entity (not the person's own) of that normalised name; none
// when there is none or more than one.
std::optional<int64_t> personEntityID(TavrelStore& store, const std::string& name);

}  // namespace tavrel::store
