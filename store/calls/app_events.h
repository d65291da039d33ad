// The app's event outbox ("app_events"): events wait unsent (`sent_at` NULL) until a sender
// in the app uploads them and marks them sent; sent events are pruned by age. Nothing here
// sets `sent_at` back or deletes an unsent event: the queue only shrinks by marking.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "store/records/app_records.h"
#include "store/tavrel_store.h"

namespace tavrel::store {

// The kinds of the task observations, which the automations store writes under its own
// rules on identity and queue size.
inline constexpr std::string_view kTaskOutcomeObserved = "task_outcome_observed";
inline constexpr std::string_view kTaskExposureObserved = "task_exposure_observed";
bool isTaskObservationKind(std::string_view kind);

// Stores the event; `mayUpload` is asked once inside the write, and a "no" stores the event
// as sent at its own time so that it never enters the queue. A given id is used as it is
// (an id already taken fails). Returns the row id. Task observations are handed to the
// automations store's `insertTaskObservation`, whose result or refusal is returned unchanged.
int64_t insertAppEvent(TavrelStore& store, const AppEventRecord& event,
                       const std::function<bool()>& mayUpload);
// Unsent events after `afterID`, oldest first (pass the last id of the previous page). Both
// limited reads refuse a negative limit (StoreError::invalidArgument) before reading.
std::vector<AppEventRecord> unsentAppEvents(TavrelStore& store, int64_t limit, int64_t afterID = 0);
int64_t unsentAppEventCount(TavrelStore& store);
// Newest first, sent or not, of one kind (exact) or all.
std::vector<AppEventRecord> appEvents(TavrelStore& store, const std::optional<std::string>& kind,
                                      int64_t limit);
// Marks the unsent ones among `ids` sent at `at`; returns how many changed. An empty list
// returns 0 without touching the database.
int64_t markAppEventsSent(TavrelStore& store, const std::vector<int64_t>& ids, int64_t at);
int64_t markAllUnsentAppEventsSent(TavrelStore& store, int64_t at);
std::vector<AppEventRecord> exportAppEvents(TavrelStore& store);
// Deletes sent events whose `sent_at` is before `before`; returns how many.
int64_t pruneSentAppEvents(TavrelStore& store, int64_t before);

}  // namespace tavrel::store
