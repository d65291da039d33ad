#include "memory/pipeline/job_runner.h"

#include <algorithm>
#include <thread>

#include "llm/llm_errors.h"
#include "memory/memory_errors.h"
#include "memory/pipeline/planner.h"
#include "platform/enum_texts.h"
#include "platform/log.h"
#include "platform/platform_errors.h"
#include "store/entities/entities.h"
#include "store/maintenance.h"
#include "store/memory/chronicle.h"
#include "store/memory/digest_queue.h"
#include "store/memory/jobs.h"
#include "store/snapshots/snapshots.h"

namespace tavrel::memory {
namespace {

using store::JobKind;

constexpr int64_t kRecoverAfterMs = 3'600'000;
constexpr int64_t kStaleChronicleLimit = 500;

const platform::Logger& runnerLog() {
  static const platform::Logger log("memory");
  return log;
}

std::optional<ChronicleLevel> levelOfKind(JobKind kind) {
  switch (kind) {
    case JobKind::chronicleHour:
      return ChronicleLevel::hour;
    case JobKind::chronicleDay:
      return ChronicleLevel::day;
    case JobKind::chronicleWeek:
      return ChronicleLevel::week;
    case JobKind::chronicleMonth:
      return ChronicleLevel::month;
    case JobKind::chronicleYear:
      return ChronicleLevel::year;
    default:
      return std::nullopt;
  }
}

JobKind kindOfLevel(ChronicleLevel level) {
  switch (level) {
    case ChronicleLevel::hour:
      return JobKind::chronicleHour;
    case ChronicleLevel::day:
      return JobKind::chronicleDay;
    case ChronicleLevel::week:
      return JobKind::chronicleWeek;
    case ChronicleLevel::month:
      return JobKind::chronicleMonth;
    case ChronicleLevel::year:
      return JobKind::chronicleYear;
  }
  return JobKind::chronicleHour;
}

int64_t requireTarget(const store::JobRecord& job) {
  if (!job.targetID) throw MemoryError::missingTargetID(std::string(enumText(job.kind)));
  return *job.targetID;
}

void fold(const JobEffect& e, RunReport& r) {
  r.digestsWritten += e.digestsWritten;
  r.followupsInserted += e.followupsInserted;
  r.chronicleRowsWritten += e.chronicleRowsWritten;
  r.followupsPossiblyDone += e.followupsPossiblyDone;
  r.jobsEnqueued += e.jobsEnqueued;
  r.entitiesLinked += e.entitiesLinked;
  r.entitiesCreated += e.entitiesCreated;
  r.entitiesAdmitted += e.entitiesAdmitted;
  r.candidatesHeld += e.candidatesHeld;
  addCounts(r.admissionsRefused, e.admissionsRefused);
  r.mergeSuggestionsRaised += e.mergeSuggestionsRaised;
  r.linksWritten += e.linksWritten;
  addCounts(r.linksRefused, e.linksRefused);
  r.chromeLinesStripped += e.chromeLinesStripped;
  r.wikiPagesWritten += e.wikiPagesWritten;
  r.wikiPagesGated += e.wikiPagesGated;
  r.labelsWritten += e.labelsWritten;
  r.factsWritten += e.factsWritten;
  addCounts(r.factsByKind, e.factsByKind);
  r.coldFacts += e.coldFacts;
  r.selectChunks += e.selectChunks;
  r.selectUnserved += e.selectUnserved;
  r.judgeConfirmed += e.judgeConfirmed;
  r.judgeOverruled += e.judgeOverruled;
  r.judgeCannotTell += e.judgeCannotTell;
  r.judgeUnserved += e.judgeUnserved;
  r.judgeFactsRefused += e.judgeFactsRefused;
  if (e.entityRebuild) r.entityRebuild = e.entityRebuild;
  r.citationsStripped += e.citationsStripped;
  r.identityFactsWritten += e.identityFactsWritten;
  r.identityFactsRetired += e.identityFactsRetired;
  if (e.review) r.review = e.review;
  if (e.remask) r.remask = e.remask;
  r.batchRoles.insert(e.batchRoles.begin(), e.batchRoles.end());
}

}  // namespace

JobRunner::JobRunner(store::TavrelStore& store, std::shared_ptr<const LLMClient> client,
                     PromptLibrary prompts, MemoryConfig config, PeriodCalendar periods,
                     JobPasses passes)
    : store_(store),
      client_(std::move(client)),
      config_(std::move(config)),
      periods_(std::move(periods)),
      passes_(std::move(passes)),
      builder_{store_, *client_, std::move(prompts), config_, periods_} {}

// ---- Errors to statuses

JobRunner::Status JobRunner::statusFor(const std::exception& error) {
  if (dynamic_cast<const Cancelled*>(&error)) return CancelledRun{"cancelled"};
  if (const auto* m = dynamic_cast<const MemoryError*>(&error)) {
    switch (m->kind()) {
      case MemoryError::Kind::missingTarget:
      case MemoryError::Kind::notBuiltYet:
      case MemoryError::Kind::missingTargetID:
      case MemoryError::Kind::prompt:
        return Failed{m->description()};
      case MemoryError::Kind::badDigest:
      case MemoryError::Kind::reviewBackupFailed:
        return Retry{m->description()};
    }
  }
  if (const auto* l = dynamic_cast<const llm::LLMError*>(&error)) {
    switch (l->kind()) {
      case llm::LLMError::Kind::limitExceeded:
        return WaitingForAllowance{"your plan's " + l->scope() + " allowance is used up",
                                   l->resetsAt()};
      case llm::LLMError::Kind::contentFiltered:
        return Failed{"content filtered: " + l->message()};
      case llm::LLMError::Kind::notSupported:
        return Deferred{l->message()};
      case llm::LLMError::Kind::unauthorized:
        return Deferred{"no model access for this role"};
      case llm::LLMError::Kind::cancelled:
        return CancelledRun{"cancelled"};
      case llm::LLMError::Kind::rateLimited:
      case llm::LLMError::Kind::serverError:
      case llm::LLMError::Kind::badResponse:
      case llm::LLMError::Kind::transport:
        return Retry{l->description()};
    }
  }
  return Retry{describe(error)};
}

// ---- One job

JobEffect JobRunner::run(const store::JobRecord& job, int64_t now, std::stop_token stop) const {
  const std::string kind(enumText(job.kind));
  if (std::optional<ChronicleLevel> level = levelOfKind(job.kind)) {
    const int64_t target = requireTarget(job);
    JobEffect effect;
    ChronicleBuilder::Outcome built = builder_.build(*level, target, now, stop);
    effect.chronicleRowsWritten = built.written ? 1 : 0;
    effect.citationsStripped = built.citationsStripped;
    if (built.batchedRole) effect.batchRoles.insert(*built.batchedRole);
    if (*level == ChronicleLevel::day) {
      try {
        if (!passes_.followupReview)
          throw MemoryError::notBuiltYet("followup review", "follow-ups");
        JobEffect reviewed =
            passes_.followupReview(periods_.period(ChronicleLevel::day, target), now, stop);
        effect.followupsPossiblyDone += reviewed.followupsPossiblyDone;
        effect.batchRoles.insert(reviewed.batchRoles.begin(), reviewed.batchRoles.end());
      } catch (const Cancelled&) {
        throw;
      } catch (const std::exception& error) {
        effect.messages.push_back("followup review: " + describe(error));
      }
    }
    return effect;
  }
  switch (job.kind) {
    case JobKind::sessionDigest: {
      const int64_t sessionID = requireTarget(job);
      std::optional<store::SessionRecord> session = store::session(store_, sessionID);
      if (session && !session->endedAt) {
        JobEffect effect;
        effect.messages.push_back("session " + std::to_string(sessionID) +
                                  " is running again; digest deferred");
        return effect;
      }
      if (!passes_.digester) throw MemoryError::notBuiltYet(kind, "the session digest");
      return passes_.digester->digest(sessionID, now, stop);
    }
    case JobKind::rebuildStale: {
      JobEffect effect;
      effect.jobsEnqueued = rebuildStale(now);
      return effect;
    }
    case JobKind::vacuum:
      store::vacuum(store_);
      return {};
    case JobKind::wikiPage:
      requireTarget(job);
      break;
    case JobKind::memoryJudge:
      if (!job.targetID || !judgeRole(*job.targetID)) {
        throw MemoryError::missingTarget("judge role for job " +
                                         std::to_string(job.id.value_or(0)));
      }
      break;
    default:
      break;
  }
  auto pass = passes_.byKind.find(job.kind);
  if (pass == passes_.byKind.end() || !pass->second) {
    throw MemoryError::notBuiltYet(kind, "a later build");
  }
  return pass->second(job, now, stop);
}

JobRunner::JobResult JobRunner::execute(const store::JobRecord& job, int64_t now,
                                        std::stop_token stop) const {
  try {
    return {job, Completed{}, run(job, now, stop)};
  } catch (const std::exception& error) {
    return {job, statusFor(error), {}};
  } catch (...) {
    return {job, Retry{"unknown error"}, {}};
  }
}

// ---- Draining

RunReport JobRunner::drain(int64_t now, int64_t maxJobs, std::stop_token stop) {
  std::unique_lock lock(mutex_);
  if (draining_) {
    const uint64_t waitingFor = drainCount_ + 1;
    drained_.wait(lock, [&] { return drainCount_ >= waitingFor; });
    return lastDrain_;
  }
  draining_ = true;
  lock.unlock();
  RunReport report;
  try {
    report = performDrain(now, maxJobs, stop);
  } catch (const std::exception& error) {
    report.errors.push_back("drain: " + describe(error));
  }
  lock.lock();
  draining_ = false;
  lastDrain_ = report;
  ++drainCount_;
  drained_.notify_all();
  return report;
}

RunReport JobRunner::performDrain(int64_t now, int64_t maxJobs, std::stop_token stop) {
  RunReport report;
  try {
    report.jobsRecovered = store::requeueAbandonedJobs(store_, now, kRecoverAfterMs);
    if (report.jobsRecovered >= 1) {
      runnerLog().info("requeued " + std::to_string(report.jobsRecovered) + " interrupted job(s)");
    }
  } catch (const std::exception& error) {
    report.errors.push_back("requeue: " + describe(error));
  }
  if (maxJobs <= 0) return report;
  const int64_t batchSize = std::max<int64_t>(1, config_.maxConcurrentJobs);
  int64_t claimed = 0;
  while (claimed < maxJobs && !stop.stop_requested()) {
    std::vector<store::JobRecord> batch;
    for (int64_t i = 0; i < batchSize; ++i) {
      try {
        std::optional<store::JobRecord> job = store::nextRunnableJob(store_, now);
        if (!job) break;
        batch.push_back(std::move(*job));
      } catch (const std::exception& error) {
        report.errors.push_back("claim: " + describe(error));
        break;
      }
    }
    if (batch.empty()) break;
    claimed += static_cast<int64_t>(batch.size());
    report.jobsClaimed += static_cast<int64_t>(batch.size());

    std::vector<std::optional<JobResult>> results(batch.size());
    {
      std::vector<std::jthread> workers;
      workers.reserve(batch.size());
      for (size_t i = 0; i < batch.size(); ++i) {
        workers.emplace_back([&, i] { results[i] = execute(batch[i], now, stop); });
      }
    }
    std::stable_sort(results.begin(), results.end(), [](const auto& a, const auto& b) {
      return a->job.id.value_or(0) < b->job.id.value_or(0);
    });
    for (const std::optional<JobResult>& result : results) settle(*result, now, report);
  }
  return report;
}

// ---- Settling

void JobRunner::settle(const JobResult& result, int64_t now, RunReport& report) {
  if (!result.job.id) return;
  const int64_t id = *result.job.id;
  const std::string line =
      std::string(enumText(result.job.kind)) + " job " + std::to_string(id) + ": ";
  fold(result.effect, report);
  for (const std::string& message : result.effect.messages) report.errors.push_back(line + message);

  try {
    std::visit(
        [&](const auto& status) {
          using S = std::decay_t<decltype(status)>;
          if constexpr (std::is_same_v<S, Completed>) {
            store::completeJob(store_, id);
            report.jobsCompleted += 1;
          } else if constexpr (std::is_same_v<S, Retry>) {
            report.errors.push_back(line + status.message);
            if (std::optional<int64_t> delay = config_.backoffMs(result.job.attempts)) {
              store::failJob(store_, id, status.message, now + *delay);
              report.jobsRetried += 1;
            } else {
              store::failJob(store_, id, status.message);
              park(result.job, now, report);
              runnerLog().error("job " + std::to_string(id) + " " +
                                std::string(enumText(result.job.kind)) + " failed after " +
                                std::to_string(result.job.attempts) + " attempts");
              report.jobsFailed += 1;
            }
          } else if constexpr (std::is_same_v<S, Failed>) {
            report.errors.push_back(line + status.message);
            store::failJob(store_, id, status.message);
            park(result.job, now, report);
            report.jobsFailed += 1;
          } else if constexpr (std::is_same_v<S, Deferred>) {
            store::deferJob(store_, id, now + config_.missingCredentialsRetrySeconds * 1000,
                            status.message);
            if (now - lastCredentialLogAt_ >= 3'600'000) {
              lastCredentialLogAt_ = now;
              runnerLog().info("memory jobs are waiting for model access: " + status.message);
            }
            report.jobsDeferred += 1;
          } else if constexpr (std::is_same_v<S, WaitingForAllowance>) {
            std::optional<int64_t> resetsAt;
            if (status.resetsAt) resetsAt = static_cast<int64_t>(*status.resetsAt * 1000.0);
            const int64_t runAfter = std::max(resetsAt.value_or(now + 3'600'000), now + 1000);
            store::deferJob(store_, id, runAfter, status.message);
            runnerLog().info("memory jobs are waiting for an allowance reset: " + status.message);
            report.jobsDeferred += 1;
            report.jobsWaitingForAllowance += 1;
            if (resetsAt) {
              report.allowanceResetsAt =
                  std::min(report.allowanceResetsAt.value_or(*resetsAt), *resetsAt);
            }
          } else {
            store::deferJob(store_, id, now, status.message);
            report.jobsDeferred += 1;
          }
        },
        result.status);
  } catch (const std::exception& error) {
    report.errors.push_back(line + "could not update queue: " + describe(error));
  }
}

void JobRunner::park(const store::JobRecord& job, int64_t now, RunReport& report) {
  switch (job.kind) {
    case JobKind::sessionDigest: {
      if (!job.targetID) return;
      std::optional<store::SessionRecord> session = store::session(store_, *job.targetID);
      if (!session || session->digestState == store::DigestState::done) return;
      store::setSessionDigest(store_, *job.targetID, session->digestJSON,
                              store::DigestState::failed);
      report.jobsParked += 1;
      return;
    }
    case JobKind::wikiPage:
      if (!job.targetID || !store::entity(store_, *job.targetID)) return;
      store::recordFailedPageBuild(store_, *job.targetID, now);
      report.jobsParked += 1;
      return;
    default:
      report.jobsParked += 1;
  }
}

int64_t JobRunner::rebuildStale(int64_t now) const {
  int64_t enqueued = 0;
  for (const store::SessionRecord& session :
       store::sessionsAwaitingDigest(store_, store::DigestState::stale, config_.digestBatchLimit)) {
    if (session.id && store::enqueueJobIfAbsent(store_, JobKind::sessionDigest, *session.id, now)) {
      ++enqueued;
    }
  }
  for (const store::ChronicleRecord& row : store::staleChronicle(store_, kStaleChronicleLimit)) {
    if (store::enqueueJobIfAbsent(store_, kindOfLevel(row.level), row.periodStart, now)) ++enqueued;
  }
  runnerLog().info("rebuild_stale enqueued=" + std::to_string(enqueued));
  return enqueued;
}

}  // namespace tavrel::memory
