// Work score facts on a migrated file: the window's edges and every count's rule.
#include "store/work/work_score.h"

#include <gtest/gtest.h>

#include "store/work/work_attention.h"
#include "store/work/work_completions.h"
#include "store/work/work_items.h"
#include "store/work/work_test_support.h"

namespace tavrel::store {
namespace {

using namespace worktest;

constexpr int64_t kSince = 1'000'000;
constexpr int64_t kNowWorkScore = 2'000'000;

TEST(WorkScore, FactsOfAWindow) {
  FileStore store;
  auto item = [&](const std::string& key, const std::string& kind, const std::string& state,
                  int64_t created) {
    return addItem(*store, {.key = key, .state = state, .createdAt = created, .sourceKind = kind});
  };
  const int64_t startedDropped = item("followup:a", "followup", "dropped", kSince);
  exec(*store, "UPDATE work_items SET started_at = ? WHERE id = ?", {kSince + 1, startedDropped});
  item("followup:b", "followup", "archived", kSince + 2);  // stale sweep: refused
  const int64_t merged = item("followup:c", "followup", "archived", kSince + 3);
  exec(*store, "UPDATE work_items SET merged_into = ? WHERE id = ?", {startedDropped, merged});
  item("followup:d", "followup", "queued", kNowWorkScore - 1);
  item("followup:e", "followup", "queued", kNowWorkScore);  // outside
  item("manual:f", "manual", "waiting", kSince + 5);
  item("odd:g", "telepathy", "queued", kSince + 6);  // unknown source kind: skipped

  // Deadlines: on time, late by 1 ms, missed, dropped (not counted), nudged by follow-up id.
  const int64_t onTime = item("manual:h", "manual", "done", 1);
  const int64_t late = item("manual:i", "manual", "done", 1);
  const int64_t missed = item("followup:j", "followup", "queued", 1);
  const int64_t dropped = item("manual:k", "manual", "dropped", 1);
  exec(*store, "UPDATE work_items SET due_at = ?, done_at = ? WHERE id = ?",
       {kSince + 100, kSince + 100, onTime});
  exec(*store, "UPDATE work_items SET due_at = ?, done_at = ? WHERE id = ?",
       {kSince + 100, kSince + 101, late});
  exec(*store, "UPDATE work_items SET due_at = ?, source_id = 55 WHERE id = ?",
       {kSince + 100, missed});
  exec(*store, "UPDATE work_items SET due_at = ? WHERE id = ?", {kSince + 100, dropped});
  recordAttention(*store, AttentionKind::deadline, kSince - 10, onTime, std::nullopt, std::nullopt);
  recordAttention(*store, AttentionKind::deadline, kSince + 10, std::nullopt, 55, std::nullopt);

  // Attention in the window.
  const int64_t acted = recordAttention(*store, AttentionKind::promise, kSince, std::nullopt,
                                        std::nullopt, std::nullopt);
  resolveAttention(*store, acted, AttentionOutcome::acted, kSince + 1);
  recordAttention(*store, AttentionKind::promise, kNowWorkScore - 1, std::nullopt, std::nullopt,
                  "list");
  recordAttention(*store, AttentionKind::promise, kNowWorkScore, std::nullopt, std::nullopt,
                  std::nullopt);
  exec(*store, "INSERT INTO attention_events (at, kind) VALUES (?, 'telepathy')", {kSince});

  // Completions: an automatic close confirmed in the window; an asked one rejected long ago.
  recordCompletion(*store, late, std::nullopt, 0.9, "verb", "w", true, kSince + 200);
  const int64_t asked = recordCompletion(*store, missed, std::nullopt, 0.4, "verb", "w", false, 5);
  answerCompletion(*store, asked, "rejected", 6);

  const WorkScoreFacts f = workScoreFacts(*store, kSince, kNowWorkScore);
  EXPECT_EQ(f.bySource,
            (std::map<WorkSourceKind, WorkScoreFacts::Source>{
                {WorkSourceKind::followup, {1, 1, 1}}, {WorkSourceKind::manual, {1, 0, 0}}}));
  EXPECT_EQ(f.byAttention.size(), 2u);
  EXPECT_EQ(f.byAttention.at(AttentionKind::promise), (WorkScoreFacts::Attention{2, 1, 0, 0}));
  EXPECT_EQ(f.byAttention.at(AttentionKind::deadline), (WorkScoreFacts::Attention{1, 0, 0, 0}));
  EXPECT_EQ(f.deadlines, (WorkScoreFacts::Deadlines{1, 1, 1, 1, 1}));
  EXPECT_EQ(f.completionsAuto, 0);  // the close landed on an already-done item: "none"
  EXPECT_EQ(f.completionsByRule.at("verb"), (WorkScoreFacts::Source{0, 1, 0}));
  EXPECT_EQ(f.completionLabels.size(), 1u);

  // An inverted window: empty windowed parts, the all-time parts still there.
  const WorkScoreFacts inverted = workScoreFacts(*store, kNowWorkScore, kSince);
  EXPECT_TRUE(inverted.bySource.empty());
  EXPECT_EQ(inverted.deadlines, WorkScoreFacts::Deadlines{});
  EXPECT_EQ(inverted.completionsByRule, f.completionsByRule);
}

TEST(WorkScore, AutomaticClosesAndTheirUndo) {
  FileStore store;
  const int64_t a = addItem(*store, {.key = "manual:a"});
  const int64_t b = addItem(*store, {.key = "manual:b"});
  const int64_t closeA = recordCompletion(*store, a, std::nullopt, 0.95, "verb", "w", true, kSince);
  const int64_t closeB =
      recordCompletion(*store, b, std::nullopt, 0.95, "generic", "w", true, kSince + 1);
  answerCompletion(*store, closeA, "confirmed", kSince + 2);
  answerCompletion(*store, closeB, "undone", kSince + 3);
  const WorkScoreFacts f = workScoreFacts(*store, kSince, kNowWorkScore);
  EXPECT_EQ(f.completionsAuto, 2);
  EXPECT_EQ(f.completionsUndone, 1);
  EXPECT_EQ(f.completionsByRule.at("verb"), (WorkScoreFacts::Source{1, 0, 0}));
  EXPECT_EQ(f.completionsByRule.at("generic"), (WorkScoreFacts::Source{0, 1, 0}));
  EXPECT_EQ(workItem(*store, b)->state, WorkState::queued);  // the undo reopened it
}

}  // namespace
}  // namespace tavrel::store
