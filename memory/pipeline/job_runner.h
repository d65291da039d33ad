// The job runner: turns rows of the memory job queue into work. One drain recovers jobs an
// interrupted run left running, claims runnable jobs in batches of max(1, maxConcurrentJobs)
// that run at once, runs each kind's pass, and settles the results one at a time in job-id
// order: done; retried after a back-off (1 min, 5 min, 15 min, 1 h); deferred until model
// access or the plan's allowance returns (the attempt given back); put back after a
// cancellation; or failed for good and parked.
//
//   JobRunner runner(store, config, periods, passes);
//   RunReport report = runner.drain(nowMs, 500);
//
// A drain never throws: store failures become error lines ("requeue: …", "claim: …",
// "<kind> job <id>: could not update queue: …"). Drains asked for while one runs wait for it
// and receive its report. The passes this runner does not own (the session digester, the wiki,
// identity, entity, judge, review and remask passes, the follow-up review after a day) are
// handed in as `JobPasses`; a kind whose pass is missing fails with
// MemoryError::notBuiltYet.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

#include "llm/models.h"
#include "memory/memory_config.h"
#include "memory/memory_views.h"
#include "memory/period_calendar.h"
#include "memory/pipeline/chronicle_builder.h"
#include "memory/review/remask_outcome.h"
#include "memory/run_report.h"
#include "store/records/job_record.h"
#include "store/records/memory_records.h"
#include "store/tavrel_store.h"

namespace tavrel::memory {

// What one job changed; settling adds each field to the report's field of the same name.
struct JobEffect {
  int64_t digestsWritten = 0;
  int64_t followupsInserted = 0;
  int64_t chronicleRowsWritten = 0;
  int64_t followupsPossiblyDone = 0;
  int64_t jobsEnqueued = 0;
  int64_t entitiesLinked = 0;
  int64_t entitiesCreated = 0;
  int64_t entitiesAdmitted = 0;
  int64_t candidatesHeld = 0;
  CountMap<AdmissionRefusal> admissionsRefused{};
  int64_t mergeSuggestionsRaised = 0;
  int64_t linksWritten = 0;
  CountMap<LinkRefusal> linksRefused{};
  int64_t chromeLinesStripped = 0;
  int64_t wikiPagesWritten = 0;
  int64_t wikiPagesGated = 0;
  int64_t labelsWritten = 0;
  int64_t factsWritten = 0;
  CountMap<store::FactKind> factsByKind{};
  int64_t coldFacts = 0;
  int64_t selectChunks = 0;
  int64_t selectUnserved = 0;
  int64_t judgeConfirmed = 0;
  int64_t judgeOverruled = 0;
  int64_t judgeCannotTell = 0;
  int64_t judgeUnserved = 0;
  int64_t judgeFactsRefused = 0;
  std::optional<EntityRebuildReport> entityRebuild{};
  int64_t citationsStripped = 0;
  int64_t identityFactsWritten = 0;
  int64_t identityFactsRetired = 0;
  std::optional<store::MemoryReviewRecord> review{};
  std::optional<RemaskOutcome> remask{};
  std::set<llm::ModelRole> batchRoles{};
  // Notes of a job that completed; they become error lines of the report.
  std::vector<std::string> messages{};

  bool operator==(const JobEffect&) const = default;
};

// The session digester as the runner calls it. The implementation holds the session's lock
// (shared with the live read) for the whole digest, and throws what the digest throws.
class SessionDigestPass {
 public:
  virtual ~SessionDigestPass() = default;
  // Digests one ended session; the effect carries the digest's counts.
  virtual JobEffect digest(int64_t sessionID, int64_t now, std::stop_token stop) = 0;
};

// The passes a runner hands jobs to, beside its own (chronicle builds, rebuild_stale, vacuum).
struct JobPasses {
  std::shared_ptr<SessionDigestPass> digester;
  // wiki_page (the job's target is the entity id), identity_refresh, entity_rebuild,
  // memory_judge, memory_review and remask, each by kind; the runner checks targets first.
  using KindPass =
      std::function<JobEffect(const store::JobRecord& job, int64_t now, std::stop_token stop)>;
  std::map<store::JobKind, KindPass> byKind;
  // The follow-up review of a day, run after the day's chronicle is built.
  std::function<JobEffect(const Period& day, int64_t now, std::stop_token stop)> followupReview;
};

class JobRunner {
 public:
  struct Retry {
    std::string message;
  };
  struct Failed {
    std::string message;
  };
  struct Deferred {
    std::string message;
  };
  struct WaitingForAllowance {
    std::string message;
    std::optional<double> resetsAt;  // seconds since 1970
  };
  struct CancelledRun {
    std::string message;
  };
  struct Completed {};
  using Status =
      std::variant<Retry, Failed, Deferred, WaitingForAllowance, CancelledRun, Completed>;

  struct JobResult {
    store::JobRecord job;
    Status status;
    JobEffect effect;
  };

  JobRunner(store::TavrelStore& store, std::shared_ptr<const LLMClient> client,
            PromptLibrary prompts, MemoryConfig config, PeriodCalendar periods, JobPasses passes);

  // One drain, or the report of the drain under way. Never throws.
  RunReport drain(int64_t now, int64_t maxJobs, std::stop_token stop = {});
  // Runs one claimed job. Never throws.
  JobResult execute(const store::JobRecord& job, int64_t now, std::stop_token stop = {}) const;
  // The status an error maps to.
  static Status statusFor(const std::exception& error);
  // Queues digests of stale sessions and builds of stale chronicle rows; how many were added.
  int64_t rebuildStale(int64_t now) const;

 private:
  RunReport performDrain(int64_t now, int64_t maxJobs, std::stop_token stop);
  void settle(const JobResult& result, int64_t now, RunReport& report);
  void park(const store::JobRecord& job, int64_t now, RunReport& report);
  JobEffect run(const store::JobRecord& job, int64_t now, std::stop_token stop) const;

  store::TavrelStore& store_;
  std::shared_ptr<const LLMClient> client_;
  MemoryConfig config_;
  PeriodCalendar periods_;
  JobPasses passes_;
  ChronicleBuilder builder_;

  std::mutex mutex_;
  std::condition_variable drained_;
  bool draining_ = false;
  uint64_t drainCount_ = 0;
  RunReport lastDrain_;
  int64_t lastCredentialLogAt_ = 0;
};

}  // namespace tavrel::memory
