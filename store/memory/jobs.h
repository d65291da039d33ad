// The job queue: the durable list of the memory's background work in "jobs".
//
// Producers enqueue; the memory's job runner claims the next runnable job and settles it as
// done or failed. The queue decides nothing about retries, back-off or limits: whoever calls
// `failJob` decides whether and when the job runs again.
//
//   queued --nextRunnableJob--> running --completeJob--> done
//                                       --failJob------> failed
//                                       --failJob(retryAfter)--> queued (run_after later)
//
// `completeJob` and `failJob` settle a row in whatever state it is. A job left running by a
// claimer that died is never claimed again here (the memory's requeueing returns it).
// `attempts` counts claims, not failures.
//
// Every operation is one write transaction under the write lease, so a job is handed to
// exactly one claimer across every process that writes the database.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/database.h"
#include "store/memory/job_record.h"
#include "store/stored_enums.h"
#include "store/tavrel_store.h"

namespace tavrel::store {

// Inserts a queued job (no attempts, no error, not claimed) and returns its id. Never
// de-duplicates: two calls make two rows.
int64_t enqueueJob(TavrelStore& store, JobKind kind, std::optional<int64_t> targetID,
                   int64_t runAfter);

// The same insert inside a write already in progress (the forgetting cleanup queues its jobs
// this way).
int64_t insertQueuedJob(platform::Database& db, JobKind kind, std::optional<int64_t> targetID,
                        int64_t runAfter);

// Claims the queued job with the earliest `run_after` not later than `now` (the older id
// first among equals): it becomes running, `attempts` one higher, `claimed_at` = now. Returns
// the claimed job as it now stands, or none when nothing is runnable (nothing is written).
// `lastError` keeps the previous failure until the job is completed or fails again.
std::optional<JobRecord> nextRunnableJob(TavrelStore& store, int64_t now);

// Marks the job done and clears its error. Throws StoreError::notFound("jobs", id).
void completeJob(TavrelStore& store, int64_t id);

// Without `retryAfter`: the job fails for good with `error`. With it: the job is queued again
// to run at `retryAfter`, carrying `error`. Throws StoreError::notFound("jobs", id).
void failJob(TavrelStore& store, int64_t id, const std::string& error,
             std::optional<int64_t> retryAfter = std::nullopt);

}  // namespace tavrel::store
