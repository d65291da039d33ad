#include "store/memory/memory_select_decisions.h"

#include <gtest/gtest.h>

#include "store/labels/decision_labels.h"
#include "store/memory/memory_test_support.h"

namespace tavrel::store {
namespace {

using namespace memtest;

class MemorySelectDecisions : public ::testing::Test {
 protected:
  void SetUp() override {
    store_ = TavrelStore::inMemory();
    session_ = addSession(*store_);
    snap_ = addSnapshot(*store_, session_, "Ship the build\nCall Ana café");
    hash_ = TextHash::sha256("Ship the build\nCall Ana café");
  }

  std::string span(int64_t snapshot, int64_t offset, int64_t length, const std::string& hash) {
    return R"({"snapshot_id":)" + std::to_string(snapshot) + R"(,"offset":)" +
           std::to_string(offset) + R"(,"length":)" + std::to_string(length) + R"(,"text_hash":")" +
           hash + "\"}";
  }

  int64_t batch(const std::string& meta, const std::string& state,
                std::optional<int64_t> session = std::nullopt) {
    return insertDecisionBatch(*store_, DecisionBatchRecord{.role = "memory_select",
                                                            .sessionID = session.value_or(session_),
                                                            .stateJSON = state,
                                                            .metaJSON = meta});
  }

  int64_t label(int64_t batchID, const std::string& question,
                const std::string& answer = R"({"choice":"fact"})",
                const std::string& source = "model", const std::string& policy = "v2",
                const std::string& state = "fresh", const std::string& role = "memory_select") {
    return insertDecisionLabel(*store_, DecisionLabelRecord{.role = role,
                                                            .question = question,
                                                            .kind = "choice",
                                                            .answerJSON = answer,
                                                            .confidence = 0.8,
                                                            .servedBy = "decision",
                                                            .model = "m1",
                                                            .state = state,
                                                            .batchID = batchID,
                                                            .labelSource = source,
                                                            .policyVersion = policy});
  }

  std::map<std::string, DecidedLine> decisions() {
    return memorySelectDecisions(*store_, session_, "v2");
  }

  std::unique_ptr<TavrelStore> store_;
  int64_t session_ = 0, snap_ = 0;
  std::string hash_;
};

TEST_F(MemorySelectDecisions, LinesFromTheSnapshotSpanElseFromTheSentState) {
  const std::string meta = "{\"1\":" + span(snap_, 0, 14, hash_) +
                           ",\"2\":" + span(snap_, 15, 8, "an older hash") +
                           ",\"3\":" + span(snap_, 24, 4, hash_) +   // cuts "é"
                           ",\"4\":" + span(snap_, 24, 99, hash_) +  // past the end
                           ",\"5\":" + span(9999, 0, 4, hash_) + "}";
  const std::string state = R"({"lines":[{"n":2,"t":"Call Ana later"},{"n":3,"t":"Pay the café"},)"
                            R"({"n":5,"t":"Gone snapshot line"},{"n":6,"t":42}]})";
  int64_t b = batch(meta, state);
  int64_t one = label(b, "line_1");
  int64_t two = label(b, "line_002", R"({"type":"score","score":3})");
  label(b, "line_3", R"({"choice":"noise"})");
  label(b, "line_4");  // neither span nor state line
  label(b, "line_5");
  label(b, "line_6");  // its state text is not text
  auto got = decisions();
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got.at("ship the build"),
            (DecidedLine{"ship the build", "fact", 0.8, "decision", "m1", one}));
  // A score answer falls back to the label's kind column.
  EXPECT_EQ(got.at("call ana later").labelID, two);
  EXPECT_EQ(got.at("call ana later").kind, "choice");
  EXPECT_EQ(got.at("pay the café").kind, "noise");
  EXPECT_TRUE(got.contains("gone snapshot line"));
}

TEST_F(MemorySelectDecisions, OnlyTheSelectorsOwnFreshAnswersUnderThePolicyOfTheSession) {
  const std::string state = R"({"lines":[{"n":1,"t":"First line"},{"n":2,"t":"Second line"}]})";
  int64_t b = batch("not json", state);
  label(b, "line_1", R"({"choice":"fact"})", "judge");
  label(b, "line_1", R"({"choice":"fact"})", "replay");
  label(b, "line_1", R"({"choice":"fact"})", "model", "v1");
  label(b, "line_1", R"({"choice":"fact"})", "model", "v2", "stale");
  label(b, "line_1", R"({"choice":"fact"})", "model", "v2", "fresh", "entity_admit");
  int64_t otherSession = batch("{}", state, addSession(*store_, 5));
  label(otherSession, "line_1");
  EXPECT_TRUE(decisions().empty());

  // Bad questions; the same key twice (the smaller id wins); a key without letters.
  int64_t c = batch("[]", R"({"lines":[{"n":1,"t":"First line!"},{"n":7,"t":"-- --"}]})");
  for (const char* q : {"line_", "line_x", "line_1a", "row_1", "line_-1"}) label(c, q);
  int64_t first = label(b, "line_1", R"({"choice":"decision"})");
  label(c, "line_1", R"({"choice":"noise"})");
  label(c, "line_7");
  auto got = decisions();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got.at("first line").labelID, first);
  EXPECT_EQ(got.at("first line").kind, "decision");
}

TEST_F(MemorySelectDecisions, MissingConfidenceAndKindAndUnparsableAnswers) {
  int64_t b = batch("{}", R"({"lines":[{"n":1,"t":"Alpha"},{"n":2,"t":"Beta"}]})");
  int64_t id = label(b, "line_1", "not json");
  exec(*store_, "UPDATE decision_labels SET confidence = NULL WHERE id = ?", {id});
  label(b, "line_2", R"({"choice":7})");
  auto got = decisions();
  EXPECT_EQ(got.at("alpha").confidence, std::nullopt);
  EXPECT_EQ(got.at("alpha").kind, "choice");
  EXPECT_EQ(got.at("beta").kind, "choice");
}

}  // namespace
}  // namespace tavrel::store
