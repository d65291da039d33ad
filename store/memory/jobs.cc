#include "store/memory/jobs.h"

#include "platform/record_statements.h"
#include "store/store_error.h"

namespace tavrel::store {

using platform::Database;

int64_t insertQueuedJob(Database& db, JobKind kind, std::optional<int64_t> targetID,
                        int64_t runAfter) {
  JobRecord job;
  job.kind = kind;
  job.targetID = targetID;
  job.state = JobState::queued;
  job.attempts = 0;
  job.runAfter = runAfter;
  insertRecord(db, job);
  return *job.id;
}

int64_t enqueueJob(TavrelStore& store, JobKind kind, std::optional<int64_t> targetID,
                   int64_t runAfter) {
  return store.dbQueue().write(
      [&](Database& db) { return insertQueuedJob(db, kind, targetID, runAfter); });
}

std::optional<JobRecord> nextRunnableJob(TavrelStore& store, int64_t now) {
  return store.dbQueue().write([&](Database& db) -> std::optional<JobRecord> {
    std::optional<JobRecord> job =
        fetchRecord<JobRecord>(db,
                               "SELECT * FROM jobs\n"
                               "WHERE state = 'queued' AND run_after <= ?\n"
                               "ORDER BY run_after ASC, id ASC\n"
                               "LIMIT 1",
                               {now});
    if (!job) return std::nullopt;
    db.execute(
        "UPDATE jobs SET state = 'running', attempts = attempts + 1, claimed_at = ? WHERE id = ?",
        {now, *job->id});
    job->state = JobState::running;
    job->attempts += 1;
    job->claimedAt = now;
    return job;
  });
}

void completeJob(TavrelStore& store, int64_t id) {
  store.dbQueue().write([&](Database& db) {
    db.execute("UPDATE jobs SET state = 'done', last_error = NULL WHERE id = ?", {id});
    if (db.changesCount() == 0) throw StoreError::notFound("jobs", id);
  });
}

void failJob(TavrelStore& store, int64_t id, const std::string& error,
             std::optional<int64_t> retryAfter) {
  store.dbQueue().write([&](Database& db) {
    if (retryAfter) {
      db.execute("UPDATE jobs SET state = 'queued', run_after = ?, last_error = ? WHERE id = ?",
                 {*retryAfter, error, id});
    } else {
      db.execute("UPDATE jobs SET state = 'failed', last_error = ? WHERE id = ?", {error, id});
    }
    if (db.changesCount() == 0) throw StoreError::notFound("jobs", id);
  });
}

}  // namespace tavrel::store
