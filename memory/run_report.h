// The tally of one planning pass, one drain of the job queue, or both folded together.
//
// The planner fills the planning counters, the job runner the job counters and, from each
// settled job's effect, the counts of what the jobs wrote; `merge` folds one report into
// another. A plain value that is copied, never shared; whoever prints one picks its counters
// by name.
//
//   RunReport report = planner.plan(now);
//   report.merge(runner.drain(now, 500));
//   if (!report.errors.empty()) ...
//
// `errors` lines: "plan <step>: <error>" from the planner, "<job kind> job <id>: <message>"
// from the runner, "requeue: <error>" when abandoned jobs cannot be queued again.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "llm/models.h"
#include "memory/digest/digest_refusals.h"
#include "memory/memory_views.h"
#include "memory/review/remask_outcome.h"
#include "store/records/fact_records.h"
#include "store/records/memory_records.h"
#include "store/stored_enums.h"

namespace tavrel::memory {

// A count per key; an absent key counts 0. `addCounts` sums two.
template <class Key>
using CountMap = std::map<Key, int64_t>;

struct RunReport {
  int64_t digestsPlanned = 0;
  int64_t digestsSkipped = 0;
  CountMap<DigestSkipReason> digestsSkippedByReason{};
  CountMap<store::ChronicleLevel> rollupsPlanned{};
  CountMap<store::ChronicleLevel> rollupsHeld{};
  int64_t digestsUnparked = 0;
  int64_t jobsClaimed = 0;
  int64_t jobsCompleted = 0;
  int64_t jobsRetried = 0;
  int64_t jobsFailed = 0;
  int64_t jobsDeferred = 0;
  // Of the deferred jobs, those waiting for a spend allowance to reset, and the earliest
  // reset among them (ms since 1970).
  int64_t jobsWaitingForAllowance = 0;
  std::optional<int64_t> allowanceResetsAt{};
  int64_t jobsEnqueued = 0;
  int64_t jobsRecovered = 0;
  int64_t jobsParked = 0;
  int64_t digestsWritten = 0;
  int64_t followupsInserted = 0;
  int64_t chronicleRowsWritten = 0;
  int64_t followupsPossiblyDone = 0;
  int64_t followupsResolved = 0;
  int64_t entitiesLinked = 0;
  int64_t entitiesCreated = 0;
  int64_t entitiesAdmitted = 0;
  int64_t candidatesHeld = 0;
  CountMap<AdmissionRefusal> admissionsRefused{};
  int64_t mergeSuggestionsRaised = 0;
  int64_t linksWritten = 0;
  CountMap<LinkRefusal> linksRefused{};
  int64_t chromeLinesStripped = 0;
  int64_t wikiPagesPlanned = 0;
  CountMap<store::EntityType> wikiPagesPlannedByType{};
  CountMap<store::EntityType> wikiPagesDeferredByType{};
  std::map<store::EntityType, WikiCoverage> wikiCoverage{};
  int64_t wikiPagesWritten = 0;
  int64_t wikiPagesGated = 0;
  int64_t wikiPagesCapped = 0;
  int64_t labelsWritten = 0;
  int64_t factsWritten = 0;
  CountMap<store::FactKind> factsByKind{};
  int64_t coldFacts = 0;
  int64_t selectChunks = 0;
  int64_t selectUnserved = 0;
  int64_t judgeRunsPlanned = 0;
  int64_t judgeConfirmed = 0;
  int64_t judgeOverruled = 0;
  int64_t judgeCannotTell = 0;
  int64_t judgeUnserved = 0;
  int64_t judgeFactsRefused = 0;
  std::optional<EntityRebuildReport> entityRebuild{};
  int64_t citationsStripped = 0;
  int64_t identityRefreshesPlanned = 0;
  int64_t reviewsPlanned = 0;
  std::optional<store::MemoryReviewRecord> review{};
  int64_t remasksPlanned = 0;
  std::optional<RemaskOutcome> remask{};
  int64_t identityFactsWritten = 0;
  int64_t identityFactsRetired = 0;
  std::set<llm::ModelRole> batchRoles{};
  std::vector<std::string> errors{};

  // Folds `other` in, field by field: counts and count maps add up (the allowance waits
  // too), the earlier allowance reset is kept, `other`'s wiki coverage replaces this one's
  // per type, `other`'s rebuild, review and remask results win when present, batch roles
  // unite, and `other`'s errors follow this one's.
  void merge(const RunReport& other);
  // Nothing was planned or claimed: the digest, wiki, identity, judge, review and remask
  // planning counts and jobsClaimed are 0 and rollupsPlanned has no entry.
  bool isEmpty() const;

  bool operator==(const RunReport&) const = default;
};

}  // namespace tavrel::memory
