// The scheduler's recurring jobs, one row of "schedules" each (record: ScheduleRecord in
// store/records/time_records.h): reminders, the morning and evening briefs, interval and
// weekly jobs. The scheduler runs in the desktop app; the store keeps the rows and records
// when each last ran, its retry slot and whether it is enabled.
//
// A row whose kind word is unknown fails the read that meets it with the record coding's
// DecodingError (the whole listing fails). The field writes and the delete do nothing for a
// missing id.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "store/records/time_records.h"
#include "store/tavrel_store.h"

namespace tavrel::store {

// By id; of one kind when given; only enabled ones when `enabledOnly`.
std::vector<ScheduleRecord> schedules(TavrelStore& store, std::optional<ScheduleKind> kind,
                                      bool enabledOnly);
std::optional<ScheduleRecord> schedule(TavrelStore& store, int64_t id);
// Inserts a record without an id (which takes the new id) or overwrites every column of the
// row with its id; returns the id. An id that no row has: StoreError::notFound("schedules",
// id), nothing written.
int64_t upsertSchedule(TavrelStore& store, ScheduleRecord& schedule);
void setScheduleLastRun(TavrelStore& store, int64_t id, std::optional<int64_t> at);
void setScheduleRetrySlot(TavrelStore& store, int64_t id, std::optional<int64_t> at);
void setScheduleEnabled(TavrelStore& store, int64_t id, bool enabled);
void deleteSchedule(TavrelStore& store, int64_t id);

}  // namespace tavrel::store
