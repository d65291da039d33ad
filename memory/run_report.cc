#include "memory/run_report.h"

#include <algorithm>

namespace tavrel::memory {

void RunReport::merge(const RunReport& o) {
  digestsPlanned += o.digestsPlanned;
  digestsSkipped += o.digestsSkipped;
  addCounts(digestsSkippedByReason, o.digestsSkippedByReason);
  addCounts(rollupsPlanned, o.rollupsPlanned);
  addCounts(rollupsHeld, o.rollupsHeld);
  digestsUnparked += o.digestsUnparked;
  jobsClaimed += o.jobsClaimed;
  jobsCompleted += o.jobsCompleted;
  jobsRetried += o.jobsRetried;
  jobsFailed += o.jobsFailed;
  jobsDeferred += o.jobsDeferred;
  // Both reports' waits count, and the earlier reset is the one a caller can wait for.
  jobsWaitingForAllowance += o.jobsWaitingForAllowance;
  if (o.allowanceResetsAt && (!allowanceResetsAt || *o.allowanceResetsAt < *allowanceResetsAt))
    allowanceResetsAt = o.allowanceResetsAt;
  jobsEnqueued += o.jobsEnqueued;
  jobsRecovered += o.jobsRecovered;
  jobsParked += o.jobsParked;
  digestsWritten += o.digestsWritten;
  followupsInserted += o.followupsInserted;
  chronicleRowsWritten += o.chronicleRowsWritten;
  followupsPossiblyDone += o.followupsPossiblyDone;
  followupsResolved += o.followupsResolved;
  entitiesLinked += o.entitiesLinked;
  entitiesCreated += o.entitiesCreated;
  entitiesAdmitted += o.entitiesAdmitted;
  candidatesHeld += o.candidatesHeld;
  addCounts(admissionsRefused, o.admissionsRefused);
  mergeSuggestionsRaised += o.mergeSuggestionsRaised;
  linksWritten += o.linksWritten;
  addCounts(linksRefused, o.linksRefused);
  chromeLinesStripped += o.chromeLinesStripped;
  wikiPagesPlanned += o.wikiPagesPlanned;
  addCounts(wikiPagesPlannedByType, o.wikiPagesPlannedByType);
  addCounts(wikiPagesDeferredByType, o.wikiPagesDeferredByType);
  for (const auto& [type, coverage] : o.wikiCoverage) wikiCoverage[type] = coverage;
  wikiPagesWritten += o.wikiPagesWritten;
  wikiPagesGated += o.wikiPagesGated;
  wikiPagesCapped += o.wikiPagesCapped;
  labelsWritten += o.labelsWritten;
  factsWritten += o.factsWritten;
  addCounts(factsByKind, o.factsByKind);
  coldFacts += o.coldFacts;
  selectChunks += o.selectChunks;
  selectUnserved += o.selectUnserved;
  judgeRunsPlanned += o.judgeRunsPlanned;
  judgeConfirmed += o.judgeConfirmed;
  judgeOverruled += o.judgeOverruled;
  judgeCannotTell += o.judgeCannotTell;
  judgeUnserved += o.judgeUnserved;
  judgeFactsRefused += o.judgeFactsRefused;
  if (o.entityRebuild) entityRebuild = o.entityRebuild;
  citationsStripped += o.citationsStripped;
  identityRefreshesPlanned += o.identityRefreshesPlanned;
  reviewsPlanned += o.reviewsPlanned;
  if (o.review) review = o.review;
  remasksPlanned += o.remasksPlanned;
  if (o.remask) remask = o.remask;
  identityFactsWritten += o.identityFactsWritten;
  identityFactsRetired += o.identityFactsRetired;
  batchRoles.insert(o.batchRoles.begin(), o.batchRoles.end());
  errors.insert(errors.end(), o.errors.begin(), o.errors.end());
}

bool RunReport::isEmpty() const {
  return digestsPlanned == 0 && digestsSkipped == 0 && jobsClaimed == 0 && wikiPagesPlanned == 0 &&
         identityRefreshesPlanned == 0 && judgeRunsPlanned == 0 && reviewsPlanned == 0 &&
         remasksPlanned == 0 && rollupsPlanned.empty();
}

}  // namespace tavrel::memory
