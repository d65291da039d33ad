// The nightly review's upkeep of facts and its bookkeeping.
//
// `stickFacts` folds duplicate live facts of one kind into one survivor: facts with the same
// text key, and facts whose key a longer neighbouring key continues after a blank ("tea"
// folds into "tea time", never into "team"). The survivor (the oldest fact of the group that
// ends the chain) takes over the folded facts' evidence, entity links, seen and read counters
// and the warmest state; the folded ones become gone and point at it. The plan is made in one
// read and carried out in one write that checks each planned fact again: a fact that another
// writer refused, re-kinded or re-keyed in between is left out.
//
// `coolFacts` moves facts one step by age and reads (policy thresholds):
//   refused/stale, not updated for goneAfterDays   --> gone (evidence deleted)
//   cold, untouched for coldToStaleDays            --> stale
//   warm, untouched for warmToColdDays             --> cold
//   hot, untouched for hotWindowDays               --> warm
//   warm, read hotReads times, last within window  --> hot
// in that order in one write, so a fact moves at most one step per run.
//
// `markFactsRead` counts reads, which keep facts warm and make them hot.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "store/records/fact_records.h"
#include "store/records/memory_records.h"
#include "store/tavrel_store.h"

namespace tavrel::store {

// The thresholds of one review (days are 86,400,000 ms).
struct MemoryReviewPolicy {
  int64_t warmToColdDays = 7;
  int64_t coldToStaleDays = 30;
  int64_t goneAfterDays = 14;
  int64_t hotReads = 3;
  int64_t hotWindowDays = 7;
  int64_t keepBackups = 7;
  double vacuumAfterDroppedShare = 0.05;
  int64_t staleTodoDays = 7;
  int64_t agedPossiblyDoneDays = 14;
  int64_t staleCandidateDays = 14;
  int64_t staleCandidateMaxMentions = 2;
  int64_t entityColdDays = 30;
  double mergeApplyScore = 0.8;

  static const MemoryReviewPolicy& defaultPolicy();
  bool operator==(const MemoryReviewPolicy&) const = default;
};

struct FactStickOutcome {
  // Each survivor with the ids folded into it, ascending.
  std::map<int64_t, std::vector<int64_t>> merged{};
  // Evidence rows moved to survivors (in a dry run: that would be moved).
  int64_t evidenceMoved = 0;
  // Link rows of the folded facts (0 in a dry run).
  int64_t linksMoved = 0;

  // Folded facts, over all survivors.
  int64_t stuck() const;
  // Survivors.
  int64_t groups() const { return static_cast<int64_t>(merged.size()); }
  bool operator==(const FactStickOutcome&) const = default;
};

struct FactCoolOutcome {
  int64_t warmed = 0;
  int64_t cooled = 0;
  int64_t staled = 0;
  int64_t gone = 0;
  int64_t evidenceDropped = 0;
  bool operator==(const FactCoolOutcome&) const = default;
};

struct FollowupReviewOutcome {
  int64_t cooled = 0;
  int64_t staleTodos = 0;
  int64_t aged = 0;
  int64_t duplicates = 0;
  // Groups of duplicates (not added to `dismissed`).
  int64_t groups = 0;
  int64_t dismissed() const { return cooled + staleTodos + aged + duplicates; }
  bool operator==(const FollowupReviewOutcome&) const = default;
};

// Folds duplicate live facts (see the top of this file). A dry run counts the evidence it
// would move and writes nothing; so does a plan that folds nothing.
FactStickOutcome stickFacts(TavrelStore& store, int64_t now, bool dryRun);

// Cools and warms facts by the policy (see the top of this file); a dry run counts the rows
// as they stand.
FactCoolOutcome coolFacts(TavrelStore& store, int64_t now, const MemoryReviewPolicy& policy,
                          bool dryRun);

// Counts one read of each named fact (400 ids per statement) and sets its last read time.
void markFactsRead(TavrelStore& store, const std::vector<int64_t>& ids, int64_t now);

// Inserts one run of the review and returns its id.
int64_t recordMemoryReview(TavrelStore& store, const MemoryReviewRecord& record);
// The newest runs first (equal start times by the higher id).
std::vector<MemoryReviewRecord> memoryReviews(TavrelStore& store, int64_t limit);
// Facts per state; states without facts and unknown state texts are absent.
std::map<FactState, int64_t> factStateCounts(TavrelStore& store);
int64_t factEvidenceCount(TavrelStore& store);

}  // namespace tavrel::store
