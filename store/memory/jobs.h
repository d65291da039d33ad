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
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/database.h"
#include "store/records/job_record.h"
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

// How long a failed job blocks a new job of the same kind and target.
inline constexpr int64_t failedJobCooldownMs = 86'400'000;

// The oldest queued or running job of the kind and target (an absent target matches only
// jobs without one), or none.
std::optional<JobRecord> pendingJob(TavrelStore& store, JobKind kind,
                                    std::optional<int64_t> targetID);

// Queues a job unless one of the kind and target is queued or running, or failed (by its claim
// time, else its run time) after `now` (default `runAfter`) minus a day. Returns the new id,
// or none when nothing was queued.
std::optional<int64_t> enqueueJobIfAbsent(TavrelStore& store, JobKind kind,
                                          std::optional<int64_t> targetID, int64_t runAfter,
                                          std::optional<int64_t> now = std::nullopt);

// Puts up to `limit` failed jobs (of one kind, when given), oldest first, back in the queue
// with a fresh attempt budget, runnable at `now`; a failed session digest becomes pending
// again. All in one write; returns how many jobs were requeued.
int64_t requeueFailedJobs(TavrelStore& store, std::optional<JobKind> kind, int64_t now,
                          int64_t limit);

// Queues the job again at `runAfter` with `reason`, giving back the attempt its claim counted
// (never below 0). Throws StoreError::notFound("jobs", id).
void deferJob(TavrelStore& store, int64_t id, int64_t runAfter, const std::string& reason);

// Requeues running jobs claimed (else due) at or before now - staleAfterMs: their process
// stopped. Attempts stay counted. Returns how many.
int64_t requeueAbandonedJobs(TavrelStore& store, int64_t now, int64_t staleAfterMs);

// Marks the entity's page as just built (mentions since the build back to 0), so a failed
// page build is not asked for again at once. A missing entity is no error.
void recordFailedPageBuild(TavrelStore& store, int64_t entityID, int64_t at);

// Jobs of the kind and state (each when given), oldest first.
std::vector<JobRecord> jobs(TavrelStore& store, std::optional<JobKind> kind,
                            std::optional<JobState> state, int64_t limit);
// Jobs per state; states without jobs and unknown state texts are absent.
std::map<JobState, int64_t> jobCounts(TavrelStore& store);

// Done jobs of one kind on one local day.
struct CompletedJobsOnDay {
  // "yyyy-MM-dd" in the zone asked for.
  std::string day{};
  JobKind kind = JobKind::sessionDigest;
  int64_t count = 0;
  bool operator==(const CompletedJobsOnDay&) const = default;
};

// Done jobs claimed at or after `since`, counted per local day of their claim (the table
// keeps no completion time) in the zone `zoneID` (an ICU zone id; empty: the host's zone) and
// per kind. Newest day first, kinds by ascending wire name; jobs never claimed and unknown
// kinds are left out. Throws StoreError::invalidArgument for a zone ICU does not know.
std::vector<CompletedJobsOnDay> completedJobsPerDay(TavrelStore& store, int64_t since,
                                                    const std::string& zoneID = "");

}  // namespace tavrel::store
