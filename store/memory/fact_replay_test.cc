#include "store/memory/fact_replay.h"

#include <gtest/gtest.h>

#include "store/labels/decision_labels.h"
#include "store/memory/facts.h"
#include "store/memory/memory_test_support.h"

namespace tavrel::store {
namespace {

using namespace memtest;

class FactReplay : public ::testing::Test {
 protected:
  void SetUp() override {
    store_ = TavrelStore::inMemory();
    s1_ = addSession(*store_, 1);
    s2_ = addSession(*store_, 2);
    snap_ = addSnapshot(*store_, s1_, "Ana leads the Lisbon launch");
  }

  FactEvidenceRecord span(int64_t offset) {
    FactEvidenceRecord e;
    e.snapshotID = snap_;
    e.textHash = TextHash::sha256("Ana leads the Lisbon launch");
    e.offset = offset;
    e.length = 3;
    return e;
  }

  int64_t addFact(const std::string& key, std::optional<int64_t> session, FactState state,
                  int64_t at, std::optional<std::string> policy,
                  std::vector<FactEvidenceRecord> evidence = {}) {
    if (evidence.empty()) evidence = {span(0)};
    FactRecord f = makeFact(key, session, state, at);
    f.policyVersion = policy;
    return insertFact(*store_, f, evidence);
  }

  std::vector<int64_t> replayIDs(int64_t since, int64_t limit = 100) {
    std::vector<int64_t> ids;
    for (const ReplayableFact& r : factsToReplay(*store_, since, "v2", limit))
      ids.push_back(*r.fact.id);
    return ids;
  }

  std::unique_ptr<TavrelStore> store_;
  int64_t s1_ = 0, s2_ = 0, snap_ = 0;
};

TEST_F(FactReplay, PicksLiveFactsUnderAnotherPolicyInSessionOrder) {
  int64_t late = addFact("late", s2_, FactState::warm, 300, std::nullopt);
  int64_t early2 = addFact("early two", s2_, FactState::hot, 100, "v1");
  int64_t cold = addFact("cold one", s1_, FactState::cold, 200, "v1");
  int64_t twin = addFact("twin", s1_, FactState::cold, 200, "v1");
  addFact("current", s1_, FactState::warm, 200, "v2");
  for (FactState dead : {FactState::refused, FactState::stale, FactState::gone})
    addFact("dead", s1_, dead, 200, "v1");
  addFact("too old", s1_, FactState::warm, 99, "v1");
  int64_t loose = addFact("no session", std::nullopt, FactState::warm, 200, "v1");
  (void)loose;

  EXPECT_EQ(replayIDs(100), (std::vector<int64_t>{cold, twin, early2, late}));
  // The live fact without a session is counted but never replayed.
  EXPECT_EQ(factsUnderOtherPolicy(*store_, "v2", 100), 5);
  EXPECT_EQ(factsUnderOtherPolicy(*store_, "v2", 301), 0);
  EXPECT_EQ(replayIDs(100, 2), (std::vector<int64_t>{cold, twin}));
  EXPECT_EQ(replayIDs(100, 0), std::vector<int64_t>{});
}

TEST_F(FactReplay, CarriesTheFirstEvidenceAndTheSessionAndSkipsWhatIsMissing) {
  int64_t two = addFact("two spans", s1_, FactState::warm, 200, "v1", {span(4), span(0)});
  int64_t bare = addFact("bare", s1_, FactState::warm, 201, "v1");
  exec(*store_, "DELETE FROM fact_evidence WHERE fact_id = ?", {bare});
  int64_t orphan = addFact("orphan", s2_, FactState::warm, 202, "v1");
  // A fact whose session row is gone while it still names it (written without the key check).
  store_->dbQueue().writeWithoutTransaction([&](platform::Database& db) {
    db.execute("PRAGMA foreign_keys = OFF");
    db.execute("DELETE FROM sessions WHERE id = ?", {s2_});
    db.execute("PRAGMA foreign_keys = ON");
  });
  (void)orphan;

  std::vector<ReplayableFact> got = factsToReplay(*store_, 0, "v2", 10);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(*got[0].fact.id, two);
  EXPECT_EQ(got[0].evidence.offset, 4);
  EXPECT_EQ(got[0].session.id, s1_);
  EXPECT_EQ(factsUnderOtherPolicy(*store_, "v2", 0), 3);
}

TEST_F(FactReplay, ADisagreementFilesAReplayLabelAndCoolsTheFact) {
  int64_t warm = addFact("warm", s1_, FactState::warm, 200, "v1");
  int64_t cold = addFact("cold", s1_, FactState::cold, 200, "v1");
  DecisionLabelRecord label{.role = "memory_select",
                            .question = "line_1",
                            .kind = "choice",
                            .answerJSON = R"({"choice":"fact"})",
                            .judgeReason = "kept",
                            .userAction = "none",
                            .state = "fresh",
                            .createdAt = 5,
                            .labelSource = "model",
                            .policyVersion = "v1"};

  EXPECT_TRUE(
      recordReplayDisagreement(*store_, warm, "v2", label, R"({"choice":"noise"})", "m9", 700));
  std::optional<FactWithEvidence> after = fact(*store_, warm);
  EXPECT_EQ(after->fact.state, FactState::cold);
  EXPECT_EQ(after->fact.policyVersion, "v2");
  EXPECT_EQ(after->fact.updatedAt, 700);
  EXPECT_FALSE(recordReplayDisagreement(*store_, cold, "v2", label, "{}", "m9", 701));
  EXPECT_EQ(fact(*store_, cold)->fact.policyVersion, "v2");
  EXPECT_EQ(fact(*store_, cold)->fact.updatedAt, 701);
  EXPECT_FALSE(recordReplayDisagreement(*store_, 9999, "v2", label, "{}", "m9", 702));
  EXPECT_TRUE(replayIDs(0).empty());

  std::vector<DecisionLabelRecord> labels = decisionLabels(*store_);
  ASSERT_EQ(labels.size(), 3u);
  DecisionLabelRecord want = label;
  want.id = labels[0].id;
  want.judgeVerdict = JudgeVerdict::overruledByReplay;
  want.judgeAnswerJSON = R"({"choice":"noise"})";
  want.judgeModel = "m9";
  want.judgedAt = 700;
  want.labelSource = "replay";
  want.policyVersion = "v2";
  EXPECT_EQ(labels[0], want);
}

TEST(FactReplayAtomicity, AFailedCoolingFilesNoLabel) {
  FileStore store;
  int64_t session = addSession(*store);
  int64_t id = insertFact(*store, makeFact("warm", session, FactState::warm, 1), {});
  store.expectAtomic(
      "CREATE TEMP TRIGGER fail_last BEFORE UPDATE OF state ON main.facts "
      "BEGIN SELECT RAISE(ABORT, 'last statement'); END",
      [&] {
        recordReplayDisagreement(*store, id, "v2",
                                 DecisionLabelRecord{.role = "memory_select", .createdAt = 1}, "{}",
                                 "m", 5);
      });
}

}  // namespace
}  // namespace tavrel::store
