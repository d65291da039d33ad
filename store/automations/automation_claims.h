// Automation event claims: an automation acts on each outside event at most once.
//
// The same event can reach the automation logic more than once. Before acting, the logic
// claims the event's key for the automation; only the caller whose claim inserts the row of
// "automation_event_claims" goes on, and the row then records how the run ended:
//
//   if (claimAutomationEvent(store, automationID, key, now)) {
//     int64_t task = runTask(...);
//     finishAutomationEvent(store, automationID, key, task, succeeded);
//   }
//
// One automation holds at most one claim per key, whatever its state: "claimed" (the
// default), "finished" (the run succeeded) or "needs_review" (it did not). A finished claim
// keeps its key claimed for good. Keys beginning with "notification:" stand for
// notifications; while still only claimed, such a claim can be given back
// (`releaseSuppressedAutomationNotification`) so that a later delivery can claim it again.
//
// Deleting an automation deletes its claims; deleting a task clears `task_id`.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/database.h"
#include "platform/record.h"
#include "store/records/flow_records.h"
#include "store/tavrel_store.h"

namespace tavrel::store {

// One row of "automation_event_claims". Changed only by the statements below, never written
// as a record.
struct AutomationEventClaimRecord {
  int64_t automationID = 0;
  // 1 to 250 user-perceived characters, chosen by the caller.
  std::string eventKey{};
  int64_t claimedAt = 0;
  // "claimed", "finished" or "needs_review".
  std::string state{};
  // The agent task that ran for the event; cleared when that task is deleted.
  std::optional<int64_t> taskID{};

  static constexpr std::string_view databaseTableName = "automation_event_claims";
  static constexpr auto members() {
    using R = AutomationEventClaimRecord;
    return Members{member("automation_id", &R::automationID), member("event_key", &R::eventKey),
                   member("claimed_at", &R::claimedAt), member("state", &R::state),
                   member("task_id", &R::taskID)};
  }
  TAVREL_STORED_RECORD(AutomationEventClaimRecord)
};

// The longest event key, in user-perceived characters.
inline constexpr size_t kMaxAutomationEventKeyLength = 250;
// Keys with this prefix stand for notifications and may be released while only claimed.
inline constexpr std::string_view kNotificationEventPrefix = "notification:";

// Claims `key` for the automation at `at` (ms). True when this call made the claim; false
// when the automation is missing, disabled or has used up its run limit, or when the key is
// already claimed (in any state; the row is left as it was). The test of the automation and
// the insert are one write transaction, so of any number of concurrent claimers exactly one
// gets true. Throws StoreError::invalidArgument("invalid automation event identity") for an
// empty key or one longer than 250 characters, without touching the database.
bool claimAutomationEvent(TavrelStore& store, int64_t automationID, const std::string& key,
                          int64_t at);

// Records how the run for a claimed key ended: "finished" when `succeeded`, else
// "needs_review", with `taskID` (NULL when none). Applies to a claim in any state; without a
// claim nothing changes and nothing is raised.
void finishAutomationEvent(TavrelStore& store, int64_t automationID, const std::string& key,
                           std::optional<int64_t> taskID, bool succeeded);

// Gives back a notification's claim that is still only "claimed". A key without the
// "notification:" prefix returns at once without touching the database; a finished claim is
// never deleted.
void releaseSuppressedAutomationNotification(TavrelStore& store, int64_t automationID,
                                             const std::string& key);

// Every key the automation holds, in any state.
std::set<std::string> automationEventKeys(TavrelStore& store, int64_t automationID);

// Every claim, ordered by automation, then key.
std::vector<AutomationEventClaimRecord> exportAutomationEventClaims(TavrelStore& store);

// The latest observation of the lane's turn that carries evidence, was read from a window
// (in front or in the background, not from a hook) and is not merely the lane losing focus;
// of two at the same time, the higher id. None when there is no such observation.
std::optional<FlowLaneObservationRecord> automationLaneEvidence(TavrelStore& store, int64_t laneID,
                                                                int64_t turn);

}  // namespace tavrel::store
