#include "store/memory/gold_labels.h"

#include <gtest/gtest.h>

#include "store/labels/decision_labels.h"
#include "store/memory/memory_test_support.h"
#include "store/store_errors.h"

namespace tavrel::store {
namespace {

using namespace memtest;

constexpr const char* kText = "Ship the build\nCall Ana";

class GoldLabels : public ::testing::Test {
 protected:
  void SetUp() override {
    store_ = TavrelStore::inMemory();
    session_ = addSession(*store_);
    snap_ = addSnapshot(*store_, session_, kText);
    exec(*store_, "UPDATE snapshots SET window_title = 'Inbox' WHERE id = ?", {snap_});
    hash_ = TextHash::sha256(kText);
    // Line 1 is "Ship the build" (0, 14), line 2 "Call Ana" (15, 8); line 3 lacks its length.
    batch_ = insertDecisionBatch(
        *store_,
        DecisionBatchRecord{.role = "memory_select",
                            .sessionID = session_,
                            .metaJSON = R"({"1":{"snapshot_id":)" + std::to_string(snap_) +
                                        R"(,"revision":2,"text_hash":")" + hash_ +
                                        R"(","offset":0,"length":14},"2":{"snapshot_id":)" +
                                        std::to_string(snap_) +
                                        R"(,"offset":15,"length":8},"3":{"snapshot_id":)" +
                                        std::to_string(snap_) + R"(,"offset":0}})",
                            .createdAt = 1});
  }

  int64_t label(const std::string& question, const std::string& answer, int64_t at,
                const std::string& source = "model", const std::string& state = "fresh") {
    return insertDecisionLabel(*store_, DecisionLabelRecord{.role = "memory_select",
                                                            .question = question,
                                                            .kind = "choice",
                                                            .answerJSON = answer,
                                                            .confidence = 0.7,
                                                            .servedBy = "decision",
                                                            .model = "m",
                                                            .state = state,
                                                            .createdAt = at,
                                                            .batchID = batch_,
                                                            .labelSource = source});
  }

  MemoryGoldLabelRecord gold(int64_t offset, int64_t length, const std::string& kind,
                             int64_t at = 5) {
    return MemoryGoldLabelRecord{.snapshotID = snap_,
                                 .revision = 2,
                                 .textHash = hash_,
                                 .offset = offset,
                                 .length = length,
                                 .kind = kind,
                                 .labelSource = "human",
                                 .policyVersion = "p1",
                                 .note = "n",
                                 .createdAt = at};
  }

  std::unique_ptr<TavrelStore> store_;
  int64_t session_ = 0, snap_ = 0, batch_ = 0;
  std::string hash_;
};

TEST_F(GoldLabels, UpsertKeepsOneLabelPerSpanAndItsFirstRevision) {
  int64_t id = upsertGoldLabel(*store_, gold(0, 14, "fact"));
  MemoryGoldLabelRecord again = gold(0, 14, "noise", 9);
  again.revision = 3;
  again.textHash = "other";
  again.labelSource = "agent";
  again.policyVersion.reset();
  again.note.reset();
  EXPECT_EQ(upsertGoldLabel(*store_, again), id);
  std::vector<MemoryGoldLabelRecord> all = goldLabels(*store_, -1);
  ASSERT_EQ(all.size(), 1u);
  MemoryGoldLabelRecord want = gold(0, 14, "noise", 9);
  want.id = id;
  want.labelSource = "agent";
  want.policyVersion.reset();
  want.note.reset();
  EXPECT_EQ(all[0], want);
  upsertGoldLabel(*store_, gold(15, 8, "task_mine"));
  EXPECT_EQ(goldLabelCounts(*store_), (std::map<std::string, int64_t>{{"agent", 1}, {"human", 1}}));
  EXPECT_EQ(goldLabels(*store_, 1).size(), 1u);
}

TEST_F(GoldLabels, UpsertRefusesBadSpansAndMissingSnapshotsWritingNothing) {
  // Negative numbers, a span past the text, a span cutting a character.
  int64_t accented = addSnapshot(*store_, session_, "café");
  MemoryGoldLabelRecord cut = gold(0, 4, "fact");
  cut.snapshotID = accented;
  cut.textHash = TextHash::sha256("café");
  for (const MemoryGoldLabelRecord& bad :
       {gold(-1, 3, "fact"), gold(0, -3, "fact"), gold(15, 9, "fact"), cut}) {
    EXPECT_THROW(upsertGoldLabel(*store_, bad), StoreError);
  }
  // Once the snapshot's text changed, the span is the label's own business.
  MemoryGoldLabelRecord old = gold(15, 40, "fact");
  old.textHash = "an older text";
  EXPECT_NO_THROW(upsertGoldLabel(*store_, old));
  MemoryGoldLabelRecord missing = gold(0, 1, "fact");
  missing.snapshotID = 9999;
  EXPECT_ANY_THROW(upsertGoldLabel(*store_, missing));
  EXPECT_EQ(goldLabels(*store_, -1).size(), 1u);
}

TEST_F(GoldLabels, SelectedLinesReadTheBatchMetaAndSkipReplaysAndStaleLabels) {
  int64_t fact = label("line_1", R"({"type":"choice","choice":"fact","confidence":0.7})", 10);
  int64_t spaced = label("line_2", R"({"choice": "noise"})", 20);
  label("line_3", R"({"choice":"fact"})", 30);  // its meta lacks the length
  label("line_1", R"({"choice":"noise"})", 40, "replay");
  label("line_1", R"({"choice":"noise"})", 50, "model", "stale");

  std::vector<SelectedLine> lines = selectedLines(*store_, 10);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].labelID, spaced);
  EXPECT_EQ(lines[0].modelKind, "?");
  EXPECT_EQ(lines[0].revision, 1);
  EXPECT_EQ(lines[0].textHash, "");
  SelectedLine want{.labelID = fact,
                    .sessionID = session_,
                    .snapshotID = snap_,
                    .revision = 2,
                    .textHash = hash_,
                    .offset = 0,
                    .length = 14,
                    .modelKind = "fact",
                    .confidence = 0.7,
                    .servedBy = "decision",
                    .createdAt = 10,
                    .appBundleID = "com.example.mail",
                    .windowTitle = "Inbox"};
  EXPECT_EQ(lines[1], want);

  EXPECT_EQ(selectedLines(*store_, 10, session_, 15).size(), 1u);
  EXPECT_TRUE(selectedLines(*store_, 10, session_ + 1).empty());
  // The line without a length used up the first place.
  EXPECT_EQ(selectedLines(*store_, 1).size(), 0u);

  // A gold label on the span hides the line whatever its revision or hash.
  MemoryGoldLabelRecord other = gold(0, 14, "fact");
  other.revision = 9;
  other.textHash = "x";
  upsertGoldLabel(*store_, other);
  std::vector<SelectedLine> open = selectedLines(*store_, 10, std::nullopt, std::nullopt, true);
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open[0].labelID, spaced);
}

TEST_F(GoldLabels, TheNewestDecisionOnASpanWinsAndTheJudgeKindIsRead) {
  label("line_1", R"({"choice":"fact"})", 10);
  int64_t later = label("line_1", R"({"choice":"decision"})", 20);
  int64_t tie = label("line_1", R"({"choice":"task_mine"})", 20);
  setDecisionLabelVerdict(*store_, tie, JudgeVerdict::overruled, R"({"choice":"noise"})", "j",
                          std::nullopt, 30);
  std::optional<SelectedLine> line = selectedLine(*store_, snap_, 0, 14);
  ASSERT_TRUE(line);
  EXPECT_EQ(line->labelID, tie);
  EXPECT_EQ(line->modelKind, "task_mine");
  EXPECT_EQ(line->judgeKind, "noise");
  EXPECT_EQ(line->writtenKind(), "noise");
  EXPECT_EQ(line->judgeVerdict, "overruled");
  setDecisionLabelVerdict(*store_, later, JudgeVerdict::confirmed, R"({"score":1})", "j",
                          std::nullopt, 30);
  exec(*store_, "UPDATE decision_labels SET created_at = 25 WHERE id = ?", {later});
  line = selectedLine(*store_, snap_, 0, 14);
  EXPECT_EQ(line->labelID, later);
  EXPECT_EQ(line->judgeKind, std::nullopt);
  EXPECT_FALSE(selectedLine(*store_, snap_, 0, 13));
  EXPECT_FALSE(selectedLine(*store_, 9999, 0, 14));
}

TEST(ChoiceInAnswer, ScansForTheUnspacedMember) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {R"({"choice":"fact"})", "fact"},        {R"({"choice":""})", ""},
      {R"({"choice": "fact"})", std::nullopt}, {R"({"score":3})", std::nullopt},
      {R"({"choice":")", std::nullopt},        {R"({"choice":"fa)", std::nullopt},
      {R"({"choice":"a\"b"})", "a\\"},
  };
  for (const auto& [answer, want] : cases) EXPECT_EQ(choiceInAnswer(answer), want) << answer;
}

TEST_F(GoldLabels, ComparisonsAndScores) {
  label("line_1", R"({"choice":"noise"})", 10);
  int64_t moved = label("line_2", R"({"choice":"noise"})", 10);
  setDecisionLabelVerdict(*store_, moved, JudgeVerdict::overruled, R"({"choice":"fact"})", "j",
                          std::nullopt, 11);
  upsertGoldLabel(*store_, gold(0, 14, "fact"));
  upsertGoldLabel(*store_, gold(15, 8, "fact"));
  upsertGoldLabel(*store_, gold(1, 2, "decision"));  // no decision on this span

  std::vector<GoldComparison> comparisons = goldComparisons(*store_);
  ASSERT_EQ(comparisons.size(), 3u);
  EXPECT_TRUE(comparisons[0].line);
  EXPECT_FALSE(comparisons[2].line);

  auto byKind = [](const std::vector<GoldKindScore>& scores) {
    std::map<std::string, GoldKindScore> m;
    for (const GoldKindScore& s : scores) m[s.kind] = s;
    return m;
  };
  auto model = byKind(goldScores(comparisons, false));
  EXPECT_EQ(model["fact"], (GoldKindScore{"fact", 2, 0, 0}));
  EXPECT_EQ(model["fact"].recall(), 0.0);
  EXPECT_EQ(model["fact"].precision(), std::nullopt);
  EXPECT_EQ(model["noise"], (GoldKindScore{"noise", 0, 2, 0}));
  EXPECT_EQ(model["noise"].precision(), 0.0);
  EXPECT_EQ(model["decision"].gold, 0);  // the label without a line counts nowhere
  auto judged = byKind(goldScores(comparisons, true));
  EXPECT_EQ(judged["fact"], (GoldKindScore{"fact", 2, 1, 1}));
  EXPECT_EQ(judged["fact"].recall(), 0.5);
  EXPECT_EQ(judged["noise"], (GoldKindScore{"noise", 0, 1, 0}));
}

TEST(GoldScores, KeepTheSixKindsFirstAndOthersAfterInTextOrder) {
  std::vector<GoldKindScore> empty = goldScores({}, false);
  ASSERT_EQ(empty.size(), 6u);
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(empty[i], (GoldKindScore{std::string(kLineKinds[i]), 0, 0, 0}));
    EXPECT_FALSE(empty[i].precision());
    EXPECT_FALSE(empty[i].recall());
  }
  SelectedLine unknown{.modelKind = "?"};
  MemoryGoldLabelRecord odd{.kind = "zebra"};
  MemoryGoldLabelRecord fact{.kind = "fact"};
  std::vector<GoldKindScore> scores = goldScores({{odd, unknown}, {fact, unknown}}, true);
  ASSERT_EQ(scores.size(), 8u);
  EXPECT_EQ(scores[6], (GoldKindScore{"?", 0, 2, 0}));
  EXPECT_EQ(scores[7], (GoldKindScore{"zebra", 1, 0, 0}));
  EXPECT_EQ(scores[0], (GoldKindScore{"fact", 1, 0, 0}));
}

}  // namespace
}  // namespace tavrel::store
