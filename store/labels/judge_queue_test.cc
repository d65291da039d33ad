#include "store/labels/judge_queue.h"

#include <gtest/gtest.h>

#include "store/labels/decision_labels.h"
#include "store/labels/label_statistics.h"
#include "store/memory/memory_test_support.h"

namespace tavrel::store {
namespace {

using namespace memtest;

DecisionLabelRecord label(const std::string& role, int64_t createdAt,
                          std::optional<int64_t> batch = {}) {
  DecisionLabelRecord l;
  l.role = role;
  l.question = "q";
  l.kind = "noul";
  l.stateJSON = "{}";
  l.questionJSON = "{}";
  l.answerJSON = R"({"noul":0.9})";
  l.servedBy = "decision";
  l.model = "m";
  l.createdAt = createdAt;
  l.batchID = batch;
  return l;
}

int64_t batch(TavrelStore& store, const std::string& role, int64_t createdAt) {
  DecisionBatchRecord b;
  b.role = role;
  b.stateJSON = "{}";
  b.createdAt = createdAt;
  return insertDecisionBatch(store, b);
}

std::vector<int64_t> idsJudgeQueue(const std::vector<DecisionLabelRecord>& ls) {
  std::vector<int64_t> out;
  for (const auto& l : ls) out.push_back(*l.id);
  return out;
}

TEST(JudgeQueue, SamplingOffersAndCountsTheSameItems) {
  auto store = TavrelStore::inMemory();
  for (int i = 1; i <= 9; ++i) insertDecisionLabel(*store, label("entity_admit", 100 + i));
  EXPECT_EQ(
      idsJudgeQueue(unjudgedDecisionLabels(*store, "entity_admit", -1, {{"entity_admit", 3}})),
      (std::vector<int64_t>{1, 4, 7}));
  for (int64_t n : {1, 0, -2}) {
    EXPECT_EQ(unjudgedDecisionLabels(*store, "entity_admit", -1, {{"entity_admit", n}}).size(), 9u);
  }
  EXPECT_TRUE(unjudgedDecisionLabels(*store, "entity_admit", 0, {}).empty());
  EXPECT_EQ(unjudgedDecisionRoles(*store, {{"entity_admit", 3}, {"nobody", 2}}),
            (std::vector<UnjudgedRole>{{"entity_admit", 3, 101}}));

  // Batches 1..4 of another role: batch 4 is in a step-3 sample, with all its labels.
  std::vector<int64_t> batches;
  for (int i = 0; i < 4; ++i) batches.push_back(batch(*store, "memory_select", 50 + i));
  for (int i = 0; i < 2; ++i) insertDecisionLabel(*store, label("memory_select", 60, batches[3]));
  DecisionLabelRecord replay = label("memory_select", 61, batches[3]);
  replay.labelSource = "replay";
  insertDecisionLabel(*store, replay);
  int64_t judged = insertDecisionLabel(*store, label("memory_select", 62, batches[0]));
  setDecisionLabelVerdict(*store, judged, JudgeVerdict::confirmed, std::nullopt, "j", std::nullopt,
                          70);
  insertDecisionLabel(*store, label("memory_select", 63, batches[1]));
  exec(*store, "UPDATE decision_batches SET state = 'stale' WHERE id = ?", {batches[1]});

  std::vector<UnjudgedBatch> sampled =
      unjudgedDecisionBatches(*store, "memory_select", 10, {{"memory_select", 3}});
  ASSERT_EQ(sampled.size(), 1u);
  EXPECT_EQ(sampled[0].batch.id, batches[3]);
  EXPECT_EQ(sampled[0].labels.size(), 3u);  // the replay label too
  EXPECT_TRUE(unjudgedDecisionBatches(*store, "memory_select", 10, {}).size() == 1u);
  std::vector<UnjudgedRole> roles = unjudgedDecisionRoles(*store, {{"memory_select", 3}});
  ASSERT_EQ(roles.size(), 2u);
  EXPECT_EQ(roles[0], (UnjudgedRole{"memory_select", 2, 60}));
  EXPECT_EQ(roles[1].count, 9);
}

TEST(LabelStatistics, BucketsBinsAndCalibrationError) {
  auto store = TavrelStore::inMemory();
  struct L {
    std::optional<double> confidence;
    std::optional<JudgeVerdict> verdict;
    std::string answer;
  } rows[] = {
      {0.9, JudgeVerdict::confirmed, R"({"noul":0.5})"},
      {1.0, JudgeVerdict::confirmed, R"({"noul":0.49})"},
      {0.89, JudgeVerdict::overruled, R"({"choice":"b"})"},
      {0.55, JudgeVerdict::cannotTell, R"({"noul":1})"},
      {0.55, JudgeVerdict::overruledByReplay, R"({"noul":1})"},
      {std::nullopt, std::nullopt, R"({"noul":1})"},
  };
  for (const L& r : rows) {
    DecisionLabelRecord l = label("memory_select", 100);
    l.confidence = r.confidence;
    l.answerJSON = r.answer;
    int64_t id = insertDecisionLabel(*store, l);
    if (r.verdict)
      setDecisionLabelVerdict(*store, id, *r.verdict, std::nullopt, "j", std::nullopt, 1);
  }
  std::vector<DecisionLabelStat> stats = decisionLabelStats(*store);
  ASSERT_EQ(stats.size(), 4u);
  EXPECT_EQ(stats[0],
            (DecisionLabelStat{"memory_select", "noul", "decision", std::nullopt, 1, 0, 0, 0, 0}));
  EXPECT_FALSE(stats[0].agreement());
  EXPECT_EQ(stats[1], (DecisionLabelStat{"memory_select", "noul", "decision", 0.0, 2, 2, 0, 0, 1}));
  EXPECT_EQ(stats[2].bucket, 0.8);
  EXPECT_EQ(stats[3], (DecisionLabelStat{"memory_select", "noul", "decision", 0.9, 2, 2, 2, 0, 0}));

  std::map<std::string, DecisionAnswerShare> shares =
      decisionAnswerShares(*store, "memory_select", 0);
  EXPECT_EQ(shares.size(), 3u);
  EXPECT_EQ(shares["true"], (DecisionAnswerShare{"true", 1, 0}));
  EXPECT_EQ(shares["false"], (DecisionAnswerShare{"false", 1, 0}));
  EXPECT_EQ(shares["b"], (DecisionAnswerShare{"b", 0, 1}));
  EXPECT_TRUE(decisionAnswerShares(*store, "memory_select", 101).empty());

  std::vector<DecisionCalibrationBin> bins = decisionCalibration(*store, "memory_select", 0);
  ASSERT_EQ(bins.size(), 2u);
  EXPECT_EQ(bins[0].lower, 0.8);
  EXPECT_EQ(bins[1].lower, 0.9);
  EXPECT_EQ(bins[1].count, 2);
  EXPECT_EQ(bins[1].confirmed, 2);

  EXPECT_EQ((DecisionLabelStat{"r", "k", "s", 0.9, 5, 5, 3, 1, 1}).agreement(), 0.75);
  EXPECT_FALSE((DecisionAnswerShare{"a", 3, 1}).share(5));
  EXPECT_EQ((DecisionAnswerShare{"a", 4, 1}).share(5), 0.8);
  std::optional<double> e =
      DecisionCalibration::ece({{"decision", 0.8, 10, 0.85, 8}, {"decision", 0.9, 30, 0.95, 30}});
  ASSERT_TRUE(e);
  EXPECT_NEAR(*e, 0.05, 1e-12);
  EXPECT_FALSE(DecisionCalibration::ece({}));
  EXPECT_FALSE(DecisionCalibration::ece({{"decision", 0.1, 0, 0.1, 0}}));
}

}  // namespace
}  // namespace tavrel::store
