#include "store/labels/decision_labels.h"

#include <gtest/gtest.h>

#include "platform/database.h"
#include "platform/json.h"
#include "store/snapshots/snapshots.h"
#include "store/tavrel_store.h"

namespace tavrel::store {
namespace {

class DecisionLabels : public ::testing::Test {
 protected:
  void SetUp() override { store_ = TavrelStore::inMemory(); }

  static DecisionLabelRecord label(int64_t createdAt, std::optional<int64_t> batch = {}) {
    DecisionLabelRecord l;
    l.role = "entity_admit";
    l.question = "admit";
    l.kind = "noul";
    l.targetTable = "entities";
    l.targetID = 7;
    l.stateJSON = R"({"name":"Ada"})";
    l.questionJSON = R"({"kind":"noul"})";
    l.sourceIDs = "[1,2]";
    l.answerJSON = R"({"noul":0.8})";
    l.confidence = 0.8;
    l.servedBy = "decision";
    l.model = "m1";
    l.createdAt = createdAt;
    l.batchID = batch;
    return l;
  }

  int64_t session() {
    SessionRecord s;
    s.startedAt = 1;
    s.appBundleID = "com.example.app";
    s.key = "k";
    return openSession(*store_, s);
  }

  int64_t count(const std::string& sql) {
    return store_->dbQueue().read([&](platform::Database& db) { return *db.fetchInt64(sql); });
  }

  std::unique_ptr<TavrelStore> store_;
};

TEST_F(DecisionLabels, VerdictTextsAndJudgeCases) {
  EXPECT_EQ(enumText(JudgeVerdict::cannotTell), "cannot_tell");
  EXPECT_EQ(enumFromText<JudgeVerdict>("overruled_by_replay"), JudgeVerdict::overruledByReplay);
  EXPECT_FALSE(enumFromText<JudgeVerdict>("Confirmed"));
  EXPECT_EQ(judgeCases(), (std::vector<JudgeVerdict>{JudgeVerdict::confirmed,
                                                     JudgeVerdict::overruled,
                                                     JudgeVerdict::cannotTell}));
}

TEST_F(DecisionLabels, InsertReadsBackEqualAndLeavesStampColumnsNull) {
  DecisionLabelRecord l = label(100);
  l.policyVersion = "p3";
  int64_t id = insertDecisionLabel(*store_, l);
  EXPECT_FALSE(l.id);
  std::optional<DecisionLabelRecord> back = decisionLabel(*store_, id);
  ASSERT_TRUE(back);
  l.id = id;
  EXPECT_EQ(*back, l);
  EXPECT_EQ(count("SELECT COUNT(*) FROM decision_labels WHERE question_version IS NULL AND "
                  "options_count IS NULL AND candidate_set_hash IS NULL"),
            1);
  EXPECT_FALSE(decisionLabel(*store_, id + 1));

  // A duplicate id fails; a batch that does not exist fails on its foreign key.
  EXPECT_THROW(insertDecisionLabel(*store_, l), platform::DatabaseError);
  EXPECT_THROW(insertDecisionLabel(*store_, label(1, 999)), platform::DatabaseError);
  EXPECT_EQ(count("SELECT COUNT(*) FROM decision_labels"), 1);

  // JSON: absent optionals left out, applied a boolean, the verdict its text.
  setDecisionLabelVerdict(*store_, id, JudgeVerdict::cannotTell, std::nullopt, "judge-m",
                          std::nullopt, 200);
  json::Value j = decisionLabel(*store_, id)->toJSON();
  EXPECT_EQ(j.find("judge_verdict")->asString(), "cannot_tell");
  EXPECT_TRUE(j.find("applied")->isBool());
  EXPECT_FALSE(j.find("judge_reason"));
  EXPECT_EQ(DecisionLabelRecord::fromJSON(j), *decisionLabel(*store_, id));
}

TEST_F(DecisionLabels, VerdictsSetTheSourceAndTheLastWriterWins) {
  int64_t id = insertDecisionLabel(*store_, label(100));
  setDecisionLabelVerdict(*store_, id, JudgeVerdict::overruledByReplay, R"({"choice":"b"})",
                          "replay-m", "differs", 300);
  DecisionLabelRecord l = *decisionLabel(*store_, id);
  EXPECT_EQ(l.judgeVerdict, JudgeVerdict::overruledByReplay);
  EXPECT_EQ(l.labelSource, "replay");
  EXPECT_EQ(l.judgeAnswerJSON, R"({"choice":"b"})");
  EXPECT_EQ(l.judgeReason, "differs");
  EXPECT_EQ(l.judgedAt, 300);

  setDecisionLabelUserAction(*store_, id, "dismissed");
  EXPECT_EQ(decisionLabel(*store_, id)->labelSource, "user");

  setDecisionLabelVerdict(*store_, id, JudgeVerdict::confirmed, std::nullopt, "judge-m",
                          std::nullopt, 400);
  l = *decisionLabel(*store_, id);
  EXPECT_EQ(l.judgeVerdict, JudgeVerdict::confirmed);
  EXPECT_EQ(l.labelSource, "judge");
  EXPECT_EQ(l.judgedAt, 400);
  EXPECT_FALSE(l.judgeAnswerJSON);
  EXPECT_FALSE(l.judgeReason);
  EXPECT_EQ(l.userAction, "dismissed");

  // A verdict on a missing label changes nothing and is no error.
  setDecisionLabelVerdict(*store_, id + 5, JudgeVerdict::confirmed, std::nullopt, "m",
                          std::nullopt, 1);
}

TEST_F(DecisionLabels, UserActionByTargetTouchesOnlyFreshLabelsOfThatTarget) {
  int64_t a = insertDecisionLabel(*store_, label(1));
  int64_t b = insertDecisionLabel(*store_, label(2));
  DecisionLabelRecord stale = label(3);
  stale.state = "stale";
  int64_t c = insertDecisionLabel(*store_, stale);
  DecisionLabelRecord other = label(4);
  other.targetID = 8;
  int64_t d = insertDecisionLabel(*store_, other);
  setDecisionLabelVerdict(*store_, a, JudgeVerdict::overruled, std::nullopt, "j", std::nullopt, 9);

  setDecisionLabelUserAction(*store_, "entities", 7, "merged");
  for (int64_t id : {a, b}) {
    DecisionLabelRecord l = *decisionLabel(*store_, id);
    EXPECT_EQ(l.userAction, "merged");
    EXPECT_EQ(l.labelSource, "user");
  }
  EXPECT_EQ(decisionLabel(*store_, a)->judgeVerdict, JudgeVerdict::overruled);
  EXPECT_FALSE(decisionLabel(*store_, c)->userAction);
  EXPECT_EQ(decisionLabel(*store_, c)->labelSource, "model");
  EXPECT_FALSE(decisionLabel(*store_, d)->userAction);

  setDecisionLabelUserAction(*store_, c, "ignored");
  EXPECT_FALSE(decisionLabel(*store_, c)->userAction);
}

TEST_F(DecisionLabels, DeletingASessionsBatchesTakesTheirLabels) {
  int64_t s = session();
  int64_t other = session();
  DecisionBatchRecord batch;
  batch.role = "memory_select";
  batch.sessionID = s;
  batch.stateJSON = "{}";
  batch.metaJSON = R"({"q":{"n":1}})";
  batch.createdAt = 5;
  std::vector<int64_t> batches = {insertDecisionBatch(*store_, batch),
                                  insertDecisionBatch(*store_, batch)};
  batch.sessionID = other;
  int64_t kept = insertDecisionBatch(*store_, batch);
  for (int64_t b : batches) {
    for (int i = 0; i < 3; ++i) insertDecisionLabel(*store_, label(10, b));
  }
  insertDecisionLabel(*store_, label(10, kept));
  int64_t alone = insertDecisionLabel(*store_, label(11));

  DecisionBatchRecord back = *decisionBatch(*store_, batches[0]);
  batch.id = batches[0];
  batch.sessionID = s;
  EXPECT_EQ(back, batch);

  EXPECT_EQ(deleteDecisionBatchesInSession(*store_, s), 2);
  EXPECT_EQ(deleteDecisionBatchesInSession(*store_, s), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM decision_labels"), 2);
  EXPECT_TRUE(decisionLabel(*store_, alone));
  EXPECT_EQ(exportDecisionBatches(*store_).size(), 1u);

  // A session deleted under a batch leaves the batch with no session.
  store_->dbQueue().write(
      [&](platform::Database& db) { db.execute("DELETE FROM sessions WHERE id = ?", {other}); });
  EXPECT_FALSE(decisionBatch(*store_, kept)->sessionID);

  batch.sessionID = 12345;
  EXPECT_THROW(insertDecisionBatch(*store_, batch), platform::DatabaseError);
}

TEST_F(DecisionLabels, ExportsOrderAndDecodingFailures) {
  EXPECT_TRUE(decisionLabels(*store_).empty());
  int64_t late = insertDecisionLabel(*store_, label(50));
  int64_t a = insertDecisionLabel(*store_, label(10));
  int64_t b = insertDecisionLabel(*store_, label(10));
  std::vector<int64_t> ids;
  for (const auto& l : decisionLabels(*store_)) ids.push_back(*l.id);
  EXPECT_EQ(ids, (std::vector<int64_t>{a, b, late}));

  store_->dbQueue().write([&](platform::Database& db) {
    db.execute("UPDATE decision_labels SET judge_verdict = 'maybe' WHERE id = ?", {a});
  });
  EXPECT_THROW(decisionLabels(*store_), DecodingError);
  EXPECT_THROW(decisionLabel(*store_, a), DecodingError);
  EXPECT_TRUE(decisionLabel(*store_, b));
}

}  // namespace
}  // namespace tavrel::store
