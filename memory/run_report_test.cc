#include "memory/run_report.h"

#include <gtest/gtest.h>

namespace tavrel::memory {
namespace {

using store::ChronicleLevel;
using store::EntityType;

TEST(RunReportTest, MergeFollowsEachFieldsRule) {
  RunReport a;
  a.digestsPlanned = 2;
  a.digestsSkippedByReason = {{DigestSkipReason::unchanged, 1},
                              {DigestSkipReason::tooLittleText, 3}};
  a.wikiCoverage = {{EntityType::person, {4, 1}}, {EntityType::tool, {2, 2}}};
  a.review = store::MemoryReviewRecord{.startedAt = 1};
  a.batchRoles = {llm::ModelRole::rollupShort};
  a.errors = {"plan hours: x"};
  a.jobsWaitingForAllowance = 1;
  a.allowanceResetsAt = 5000;

  RunReport b;
  b.digestsPlanned = 3;
  b.digestsSkippedByReason = {{DigestSkipReason::unchanged, 2}};
  b.rollupsPlanned = {{ChronicleLevel::hour, 4}};
  b.wikiCoverage = {{EntityType::person, {9, 3}}};
  b.remask = RemaskOutcome{.rulesVersion = 41, .completed = true};
  b.batchRoles = {llm::ModelRole::rollupShort, llm::ModelRole::wikiPage};
  b.errors = {"session_digest job 4: a", "remask job 5: b"};
  b.jobsWaitingForAllowance = 2;
  b.allowanceResetsAt = 3000;
  const RunReport bBefore = b;

  a.merge(b);
  EXPECT_EQ(b, bBefore);
  EXPECT_EQ(a.digestsPlanned, 5);
  EXPECT_EQ(a.digestsSkippedByReason,
            (CountMap<DigestSkipReason>{{DigestSkipReason::unchanged, 3},
                                        {DigestSkipReason::tooLittleText, 3}}));
  EXPECT_EQ(a.rollupsPlanned, (CountMap<ChronicleLevel>{{ChronicleLevel::hour, 4}}));
  EXPECT_EQ(a.wikiCoverage, (std::map<EntityType, WikiCoverage>{{EntityType::person, {9, 3}},
                                                                {EntityType::tool, {2, 2}}}));
  EXPECT_EQ(a.review, (store::MemoryReviewRecord{.startedAt = 1}));  // kept: b has none
  EXPECT_EQ(a.remask, b.remask);
  EXPECT_EQ(a.batchRoles.size(), 2u);
  EXPECT_EQ(a.errors, (std::vector<std::string>{"plan hours: x", "session_digest job 4: a",
                                                "remask job 5: b"}));
  // The waits add up and the earlier reset is kept, whichever side holds it.
  EXPECT_EQ(a.jobsWaitingForAllowance, 3);
  EXPECT_EQ(a.allowanceResetsAt, 3000);
  RunReport planner;  // a planner's report takes a drain's waits
  planner.merge(a);
  EXPECT_EQ(planner.jobsWaitingForAllowance, 3);
  EXPECT_EQ(planner.allowanceResetsAt, 3000);

  RunReport c;
  c.review = store::MemoryReviewRecord{.startedAt = 2};
  a.merge(c);
  EXPECT_EQ(a.review, c.review);  // the argument's wins when both have one
}

TEST(RunReportTest, MergingAFreshReportChangesNothing) {
  RunReport a;
  a.jobsCompleted = 4;
  a.factsByKind = {{store::FactKind::decision, 2}};
  a.entityRebuild = EntityRebuildReport{.entitiesRemoved = 3};
  a.allowanceResetsAt = 10;
  const RunReport before = a;
  a.merge(RunReport{});
  EXPECT_EQ(a, before);
}

TEST(RunReportTest, EmptyMeansNothingPlannedOrClaimed) {
  EXPECT_TRUE(RunReport{}.isEmpty());
  RunReport completedOnly;
  completedOnly.jobsCompleted = 3;
  completedOnly.errors = {"e"};
  EXPECT_TRUE(completedOnly.isEmpty());
  RunReport zeroRollup;
  zeroRollup.rollupsPlanned = {{ChronicleLevel::day, 0}};
  EXPECT_FALSE(zeroRollup.isEmpty());
  int64_t RunReport::*counters[] = {
      &RunReport::digestsPlanned,
      &RunReport::digestsSkipped,
      &RunReport::jobsClaimed,
      &RunReport::wikiPagesPlanned,
      &RunReport::identityRefreshesPlanned,
      &RunReport::judgeRunsPlanned,
      &RunReport::reviewsPlanned,
      &RunReport::remasksPlanned,
  };
  for (auto counter : counters) {
    RunReport r;
    r.*counter = 1;
    EXPECT_FALSE(r.isEmpty());
  }
}

}  // namespace
}  // namespace tavrel::memory
