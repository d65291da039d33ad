#include "store/memory/jobs.h"

#include <functional>

#include "platform/local_time.h"
#include "platform/record_statements.h"
#include "store/store_errors.h"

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

std::optional<JobRecord> pendingJob(TavrelStore& store, JobKind kind,
                                    std::optional<int64_t> targetID) {
  return store.dbQueue().read([&](Database& db) {
    return fetchRecord<JobRecord>(db,
                                  "SELECT * FROM jobs\n"
                                  "WHERE kind = ? AND target_id IS ? AND state IN ('queued', "
                                  "'running')\n"
                                  "ORDER BY id ASC LIMIT 1",
                                  {std::string(enumText(kind)), platform::dbValue(targetID)});
  });
}

std::optional<int64_t> enqueueJobIfAbsent(TavrelStore& store, JobKind kind,
                                          std::optional<int64_t> targetID, int64_t runAfter,
                                          std::optional<int64_t> now) {
  const int64_t cutoff = now.value_or(runAfter) - failedJobCooldownMs;
  return store.dbQueue().write([&](Database& db) -> std::optional<int64_t> {
    if (db.fetchInt64("SELECT id FROM jobs\n"
                      "WHERE kind = ? AND target_id IS ?\n"
                      "  AND (state IN ('queued', 'running')\n"
                      "       OR (state = 'failed'\n"
                      "           AND COALESCE(claimed_at, run_after) > ?))\n"
                      "LIMIT 1",
                      {std::string(enumText(kind)), platform::dbValue(targetID), cutoff})) {
      return std::nullopt;
    }
    return insertQueuedJob(db, kind, targetID, runAfter);
  });
}

int64_t requeueFailedJobs(TavrelStore& store, std::optional<JobKind> kind, int64_t now,
                          int64_t limit) {
  std::string sql = "SELECT id, kind, target_id FROM jobs WHERE state = 'failed'";
  platform::StatementArguments arguments;
  if (kind) {
    sql += " AND kind = ?";
    arguments.append(std::string(enumText(*kind)));
  }
  sql += " ORDER BY id ASC LIMIT ?";
  arguments.append(limit);
  return store.dbQueue().write([&](Database& db) {
    std::vector<platform::Row> rows = db.fetchAll(sql, arguments);
    for (const platform::Row& row : rows) {
      db.execute(
          "UPDATE jobs\n"
          "SET state = 'queued', attempts = 0, run_after = ?, claimed_at = NULL,\n"
          "    last_error = NULL\n"
          "WHERE id = ?",
          {now, row.getInt64("id")});
      std::optional<int64_t> target = row.getOptionalInt64("target_id");
      if (row.getOptionalString("kind") == "session_digest" && target) {
        db.execute(
            "UPDATE sessions SET digest_state = 'pending'\n"
            "WHERE id = ? AND digest_state = 'failed'",
            {*target});
      }
    }
    return static_cast<int64_t>(rows.size());
  });
}

void deferJob(TavrelStore& store, int64_t id, int64_t runAfter, const std::string& reason) {
  store.dbQueue().write([&](Database& db) {
    db.execute(
        "UPDATE jobs\n"
        "SET state = 'queued',\n"
        "    run_after = ?,\n"
        "    attempts = CASE WHEN attempts > 0 THEN attempts - 1 ELSE 0 END,\n"
        "    last_error = ?\n"
        "WHERE id = ?",
        {runAfter, reason, id});
    if (db.changesCount() == 0) throw StoreError::notFound("jobs", id);
  });
}

int64_t requeueAbandonedJobs(TavrelStore& store, int64_t now, int64_t staleAfterMs) {
  return store.dbQueue().write([&](Database& db) {
    db.execute(
        "UPDATE jobs\n"
        "SET state = 'queued',\n"
        "    run_after = ?,\n"
        "    last_error = 'interrupted before it finished; requeued'\n"
        "WHERE state = 'running' AND COALESCE(claimed_at, run_after) <= ?",
        {now, now - staleAfterMs});
    return db.changesCount();
  });
}

void recordFailedPageBuild(TavrelStore& store, int64_t entityID, int64_t at) {
  store.dbQueue().write([&](Database& db) {
    db.execute("UPDATE entities SET mentions_since_build = 0, page_built_at = ? WHERE id = ?",
               {at, entityID});
  });
}

std::vector<JobRecord> jobs(TavrelStore& store, std::optional<JobKind> kind,
                            std::optional<JobState> state, int64_t limit) {
  std::vector<std::string> conditions;
  platform::StatementArguments arguments;
  if (kind) {
    conditions.push_back("kind = ?");
    arguments.append(std::string(enumText(*kind)));
  }
  if (state) {
    conditions.push_back("state = ?");
    arguments.append(std::string(enumText(*state)));
  }
  std::string sql = "SELECT * FROM jobs ";
  for (size_t i = 0; i < conditions.size(); ++i) {
    sql += (i == 0 ? "WHERE " : " AND ") + conditions[i];
  }
  sql += " ORDER BY id ASC LIMIT ?";
  arguments.append(limit);
  return store.dbQueue().read(
      [&](Database& db) { return fetchRecords<JobRecord>(db, sql, arguments); });
}

std::map<JobState, int64_t> jobCounts(TavrelStore& store) {
  return store.dbQueue().read([&](Database& db) {
    std::map<JobState, int64_t> counts;
    for (const platform::Row& row :
         db.fetchAll("SELECT state, COUNT(*) AS n FROM jobs GROUP BY state")) {
      std::optional<std::string> text = row.getOptionalString("state");
      std::optional<JobState> s = text ? enumFromText<JobState>(*text) : std::nullopt;
      if (s) counts[*s] = row.getInt64("n");
    }
    return counts;
  });
}

std::vector<CompletedJobsOnDay> completedJobsPerDay(TavrelStore& store, int64_t since,
                                                    const std::string& zoneID) {
  requireKnownTimeZone(zoneID);
  // Day (newest first) -> kind wire name (ascending) -> count.
  std::map<std::string, std::map<std::string, int64_t>, std::greater<>> perDay;
  store.dbQueue().read([&](Database& db) {
    for (const platform::Row& row :
         db.fetchAll("SELECT kind, claimed_at FROM jobs\n"
                     "WHERE state = 'done' AND claimed_at IS NOT NULL AND claimed_at >= ?",
                     {since})) {
      std::optional<std::string> kind = row.getOptionalString("kind");
      if (!kind || !enumFromText<JobKind>(*kind)) continue;
      const std::string day =
          platform::formatLocalTime(row.getInt64("claimed_at"), "yyyy-MM-dd", zoneID);
      ++perDay[day][*kind];
    }
  });
  std::vector<CompletedJobsOnDay> out;
  for (const auto& [day, kinds] : perDay) {
    for (const auto& [kind, count] : kinds)
      out.push_back({day, *enumFromText<JobKind>(kind), count});
  }
  return out;
}

}  // namespace tavrel::store
