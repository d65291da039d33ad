// The completion ledger: filing evidence (its refusals, once per task, inside a caller's
// write), proposals, answers and the reads over the labels.
#include "store/work/work_completions.h"

#include <gtest/gtest.h>

#include "store/work/work_state.h"
#include "store/work/work_test_support.h"

namespace tavrel::store {
namespace {

using namespace worktest;

class Evidence : public ::testing::Test {
 protected:
  void SetUp() override {
    item_ = addItem(*store_, {.key = "manual:send the report"});
    other_ = addItem(*store_, {.key = "manual:call back"});
    snap_ = addSnapshot(*store_, std::nullopt, "Report sent", 5'000);
  }
  WorkEvidenceDraft draft(WorkEvidenceClass cls, std::string ref,
                          std::optional<int64_t> snapshot = std::nullopt) {
    return WorkEvidenceDraft{.workItemID = item_,
                             .evidenceClass = cls,
                             .evidenceRef = std::move(ref),
                             .evidenceAt = 4'000,
                             .snapshotID = snapshot,
                             .rule = "verb",
                             .why = "The report went out.",
                             .at = 6'000};
  }
  int64_t rows() { return scalar(*store_, "SELECT COUNT(*) FROM work_completions"); }

  FileStore store_;
  int64_t item_ = 0, other_ = 0, snap_ = 0;
};

TEST_F(Evidence, RefusalsComeInOrderAndWriteNothing) {
  const std::string s = std::to_string(snap_);
  struct Case {
    const char* name;
    WorkEvidenceClass cls;
    std::string ref;
    std::optional<int64_t> snapshot;
    std::optional<WorkEvidenceRefusal> refusal;  // none: filed
  };
  const auto cite = [](std::string ref, std::optional<int64_t> snapshot) {
    return WorkEvidenceRefusal::citationDoesNotResolve(std::move(ref), snapshot);
  };
  const std::vector<Case> cases = {
      {"blank screen", WorkEvidenceClass::screenArtifact, "   ", snap_,
       WorkEvidenceRefusal::referenceHasNoName(WorkEvidenceClass::screenArtifact)},
      {"blank reply", WorkEvidenceClass::replySent, "\t\n", std::nullopt,
       WorkEvidenceRefusal::referenceHasNoName(WorkEvidenceClass::replySent)},
      {"screen without window", WorkEvidenceClass::screenArtifact, "mail:42", snap_,
       WorkEvidenceRefusal::screenEvidenceNamesNoWindow("mail:42")},
      {"another snapshot", WorkEvidenceClass::screenArtifact, "snapshot:" + s, snap_ + 1,
       cite("snapshot:" + s, snap_ + 1)},
      {"no snapshot id", WorkEvidenceClass::toolClosed, "snapshot:" + s, std::nullopt,
       cite("snapshot:" + s, std::nullopt)},
      {"missing snapshot", WorkEvidenceClass::screenArtifact, "snapshot:" + std::to_string(snap_ + 9),
       snap_ + 9, cite("snapshot:" + std::to_string(snap_ + 9), snap_ + 9)},
      {"nothing after prefix", WorkEvidenceClass::screenArtifact, "snapshot:", snap_,
       cite("snapshot:", snap_)},
      {"trailing letter", WorkEvidenceClass::screenArtifact, "snapshot:" + s + "a", snap_,
       cite("snapshot:" + s + "a", snap_)},
      {"space inside", WorkEvidenceClass::screenArtifact, "snapshot: " + s, snap_,
       cite("snapshot: " + s, snap_)},
      {"two signs", WorkEvidenceClass::screenArtifact, "snapshot:+-" + s, snap_,
       cite("snapshot:+-" + s, snap_)},
      {"beyond 64 bits", WorkEvidenceClass::screenArtifact, "snapshot:99999999999999999999", snap_,
       cite("snapshot:99999999999999999999", snap_)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      recordEvidence(*store_, draft(c.cls, c.ref, c.snapshot));
      ADD_FAILURE() << "filed";
    } catch (const WorkEvidenceRefusal& e) {
      EXPECT_EQ(e, *c.refusal) << e.description();
    }
  }
  EXPECT_EQ(rows(), 0);
}

TEST_F(Evidence, FilesPendingRowsOncePerTask) {
  const std::string ref = "snapshot:" + std::to_string(snap_);
  // A reply need not name a window; a signed citation of the right snapshot resolves.
  std::optional<int64_t> reply = recordEvidence(*store_, draft(WorkEvidenceClass::replySent, "mail:42"));
  std::optional<int64_t> screen =
      recordEvidence(*store_, draft(WorkEvidenceClass::screenArtifact, ref, snap_));
  ASSERT_TRUE(reply && screen);
  EXPECT_EQ(recordEvidence(*store_, draft(WorkEvidenceClass::screenArtifact, ref, snap_)),
            std::nullopt);
  EXPECT_TRUE(recordEvidence(*store_, draft(WorkEvidenceClass::toolClosed,
                                            "snapshot:+" + std::to_string(snap_), snap_))
                  .has_value());
  WorkEvidenceDraft forOther = draft(WorkEvidenceClass::screenArtifact, ref, snap_);
  forOther.workItemID = other_;
  EXPECT_TRUE(recordEvidence(*store_, forOther).has_value());

  auto row = store_->dbQueue().read([&](platform::Database& db) {
    return *db.fetchOne("SELECT * FROM work_completions WHERE id = ?", {*screen});
  });
  WorkCompletionRecord r = WorkCompletionRecord::fromRow(row);
  EXPECT_EQ(r.workItemID, item_);
  EXPECT_EQ(r.snapshotID, snap_);
  EXPECT_EQ(r.confidence, 0);
  EXPECT_EQ(r.rule, "verb");
  EXPECT_EQ(r.why, "The report went out.");
  EXPECT_EQ(r.decided, "pending");
  EXPECT_EQ(r.at, 6'000);
  EXPECT_EQ(r.evidenceKind(), WorkEvidenceClass::screenArtifact);
  EXPECT_EQ(r.evidenceRef, ref);
  EXPECT_EQ(r.evidenceAt, 4'000);
  EXPECT_EQ(r.outcome, std::nullopt);
  EXPECT_EQ(r.closedBy, std::nullopt);
}

TEST_F(Evidence, InsideTheCallersWriteItRollsBackWithIt) {
  EXPECT_THROW(store_->dbQueue().write([&](platform::Database& db) {
    EXPECT_TRUE(recordEvidence(db, draft(WorkEvidenceClass::laterMessage, "chat:7")).has_value());
    EXPECT_EQ(recordEvidence(db, draft(WorkEvidenceClass::laterMessage, "chat:7")), std::nullopt);
    throw std::runtime_error("caller fails");
  }),
               std::runtime_error);
  EXPECT_EQ(rows(), 0);
  // A refusal inside the caller's write throws through it.
  EXPECT_THROW(store_->dbQueue().write([&](platform::Database& db) {
    recordEvidence(db, draft(WorkEvidenceClass::screenArtifact, "window"));
  }),
               WorkEvidenceRefusal);
}

TEST(WorkVocabulary, OnlyExactTextsAreCasesAndUnknownStoredTextsReadAsAbsent) {
  EXPECT_EQ(parseWorkCloser("tavrel"), WorkCloser::tavrel);
  EXPECT_EQ(parseWorkCloser("auto"), std::nullopt);
  EXPECT_EQ(parseWorkCloser("Person"), std::nullopt);
  EXPECT_EQ(parseWorkSurface("screen-list"), std::nullopt);
  EXPECT_EQ(parseWorkSurface("screen_list"), WorkSurface::screenList);
  EXPECT_EQ(enumCases<WorkCloser>().size(), 5u);
  EXPECT_EQ(enumCases<WorkSurface>().size(), 18u);
  WorkCompletionRecord r;
  r.closedBy = "robot";
  r.undoneBy = std::nullopt;
  r.outcome = "undone";
  r.surface = "chat";
  r.toState = "done";
  EXPECT_EQ(r.closer(), std::nullopt);
  EXPECT_EQ(r.undoneCloser(), std::nullopt);
  EXPECT_EQ(r.surfaceValue(), WorkSurface::chat);
  EXPECT_EQ(r.toWorkState(), WorkState::done);
}

class Proposals : public Evidence {
 protected:
  WorkCompletionRecord row(int64_t id) {
    return store_->dbQueue().read([&](platform::Database& db) {
      return WorkCompletionRecord::fromRow(
          *db.fetchOne("SELECT * FROM work_completions WHERE id = ?", {id}));
    });
  }
  std::string state(int64_t id) {
    return *text(*store_, "SELECT state FROM work_items WHERE id = ?", {id});
  }
};

TEST_F(Proposals, AnAutomaticProposalClosesOrReadsNone) {
  const int64_t closed = recordCompletion(*store_, item_, snap_, 0.95, "verb", "Sent.", true, 7'000);
  WorkCompletionRecord r = row(closed);
  EXPECT_EQ(r.decided, "auto");
  EXPECT_EQ(r.closer(), WorkCloser::tavrel);
  EXPECT_EQ(r.surfaceValue(), WorkSurface::evidence);
  EXPECT_EQ(r.evidenceKind(), WorkEvidenceClass::screenArtifact);
  EXPECT_EQ(r.probability, 0.95);
  EXPECT_EQ(r.fromState, "queued");
  EXPECT_EQ(r.snapshotID, snap_);
  EXPECT_EQ(state(item_), "done");
  // The task is already done: the second proposal closes nothing.
  const int64_t none = recordCompletion(*store_, item_, snap_, 0.99, "verb", "Sent.", true, 8'000);
  EXPECT_EQ(row(none).decided, "none");
  EXPECT_EQ(row(none).closedBy, std::nullopt);
  EXPECT_EQ(recentTavrelCloses(*store_, 0).size(), 1u);
  EXPECT_EQ(autoCloseCounts(*store_), (WorkAutoCloseCounts{1, 0}));
}

TEST_F(Proposals, AnswersAreWrittenOnceAndUndoReturnsOnlyATaskStillDone) {
  const int64_t a = recordCompletion(*store_, item_, snap_, 0.9, "verb", "w", true, 7'000);
  const int64_t b = recordCompletion(*store_, other_, snap_, 0.9, "verb", "w", true, 7'000);
  setWorkState(*store_, other_, WorkState::doing, 7'500, WorkCloser::person, std::nullopt);
  answerCompletion(*store_, a, "undone", 8'000);
  answerCompletion(*store_, b, "undone", 8'000);
  answerCompletion(*store_, a, "confirmed", 9'000);
  EXPECT_EQ(state(item_), "queued");
  EXPECT_EQ(state(other_), "doing");
  EXPECT_EQ(row(a).outcome, "undone");
  EXPECT_EQ(row(a).outcomeAt, 8'000);
  EXPECT_EQ(row(a).undoneBy, "person");
  EXPECT_EQ(lastPersonReopen(*store_, item_), 8'000);
  EXPECT_EQ(lastPersonWord(*store_, item_), 8'000);
  EXPECT_EQ(autoCloseCounts(*store_), (WorkAutoCloseCounts{2, 2}));
  EXPECT_EQ(quietCloseReadings(*store_, WorkEvidenceClass::screenArtifact, 5),
            (std::vector<bool>{true, true}));
  EXPECT_TRUE(quietCloseReadings(*store_, WorkEvidenceClass::screenArtifact, 0).empty());
  EXPECT_TRUE(recentTavrelCloses(*store_, 0).empty());
  // A rejection touches the task and is the person's word, but not a reopen.
  const int64_t q = recordCompletion(*store_, item_, snap_, 0.4, "verb", "w", false, 10'000);
  answerCompletion(*store_, q, "rejected", 11'000);
  EXPECT_EQ(lastPersonReopen(*store_, item_), 8'000);
  EXPECT_EQ(lastPersonWord(*store_, item_), 11'000);
  EXPECT_EQ(scalar(*store_, "SELECT touched_at FROM work_items WHERE id = ?", {item_}), 11'000);
  answerCompletion(*store_, 9'999, "confirmed", 1);
  EXPECT_EQ(completionLabels(*store_).size(), 3u);
}

TEST_F(Proposals, DecisionsSettleOnlyPendingRows) {
  std::optional<int64_t> e = recordEvidence(*store_, draft(WorkEvidenceClass::replySent, "mail:1"));
  decideEvidence(*store_, *e, "auto", 0.9, "m", 9'000);
  EXPECT_EQ(row(*e).decided, "pending");
  EXPECT_EQ(pendingEvidence(*store_, 10).size(), 1u);
  decideEvidence(*store_, *e, "asked", 0.7, "m", 9'000);
  decideEvidence(*store_, *e, "asked", 0.1, "n", 9'500);
  WorkCompletionRecord r = row(*e);
  EXPECT_EQ(r.decided, "asked");
  EXPECT_EQ(r.probability, 0.7);
  EXPECT_EQ(r.servedBy, "m");
  EXPECT_EQ(r.at, 9'000);
  EXPECT_TRUE(pendingEvidence(*store_, 10).empty());
  answerCompletion(*store_, *e, "confirmed", 9'800);
  EXPECT_EQ(answerReadings(*store_, WorkEvidenceClass::replySent),
            (std::vector<WorkAnswerReading>{{0.7, true}}));
  EXPECT_EQ(lastEvidenceAt(*store_, item_, {WorkEvidenceClass::replySent}), 4'000);
  EXPECT_EQ(lastEvidenceAt(*store_, item_, {}), std::nullopt);
  EXPECT_EQ(lastEvidenceAt(*store_, item_, {WorkEvidenceClass::toolClosed}), std::nullopt);
}

TEST_F(Proposals, QuestionsAreTheNewestUnansweredProposalAndAreRaisedOnce) {
  const int64_t older = recordCompletion(*store_, item_, snap_, 0.5, "verb", "w", false, 1'000);
  const int64_t newer = recordCompletion(*store_, item_, snap_, 0.5, "verb", "w", false, 2'000);
  ASSERT_EQ(openCompletionQuestion(*store_, item_)->id, newer);
  answerCompletion(*store_, newer, "confirmed", 2'500);
  // The newest is answered: the older open one stays hidden.
  EXPECT_EQ(openCompletionQuestion(*store_, item_), std::nullopt);
  EXPECT_EQ(pendingDoneQuestion(*store_, 0), std::nullopt);
  (void)older;

  const int64_t generic = recordCompletion(*store_, other_, snap_, 0.5, "generic", "w", false, 3'000);
  EXPECT_EQ(pendingDoneQuestion(*store_, 0), std::nullopt);
  EXPECT_EQ(openCompletionQuestion(*store_, other_), std::nullopt);
  (void)generic;
  const int64_t asked = recordCompletion(*store_, other_, snap_, 0.5, "verb", "w", false, 4'000);
  std::optional<WorkDoneQuestion> question = pendingDoneQuestion(*store_, 0);
  ASSERT_TRUE(question);
  EXPECT_EQ(question->completion.id, asked);
  EXPECT_EQ(question->title, "Send the report");
  EXPECT_EQ(pendingDoneQuestion(*store_, 4'001), std::nullopt);
  exec(*store_, "INSERT INTO attention_events (at, kind, work_item_id) VALUES (3999, 'done', ?)",
       {other_});
  EXPECT_TRUE(pendingDoneQuestion(*store_, 0).has_value());
  exec(*store_, "INSERT INTO attention_events (at, kind, work_item_id) VALUES (4000, 'done', ?)",
       {other_});
  EXPECT_EQ(pendingDoneQuestion(*store_, 0), std::nullopt);
  EXPECT_EQ(workLedger(*store_, 1'000, 4'000).size(), 3u);
  EXPECT_EQ(exportWorkCompletions(*store_).size(), 4u);
}

TEST(CompletionAtomicity, AnAnsweredUndoAndAnAutomaticCloseAreOneWrite) {
  FileStore store;
  const int64_t id = addItem(*store, {.key = "manual:x"});
  store.expectAtomic(
      "CREATE TEMP TRIGGER fail_last BEFORE UPDATE OF decided ON main.work_completions "
      "BEGIN SELECT RAISE(ABORT, 'last statement'); END",
      [&] { recordCompletion(*store, id, std::nullopt, 0.9, "verb", "w", true, 10); });
  const int64_t row = recordCompletion(*store, id, std::nullopt, 0.9, "verb", "w", true, 10);
  store.expectAtomic(
      "CREATE TEMP TRIGGER fail_last BEFORE UPDATE OF state ON main.work_items "
      "BEGIN SELECT RAISE(ABORT, 'last statement'); END",
      [&] { answerCompletion(*store, row, "undone", 20); });
}

}  // namespace
}  // namespace tavrel::store
