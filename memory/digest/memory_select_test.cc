#include "memory/digest/memory_select.h"

#include <gtest/gtest.h>

namespace tavrel::memory {
namespace {

IndexedLine askedLine(int64_t n, std::string text) {
  IndexedLine l;
  l.n = n;
  l.snapshotID = 1;
  l.text = std::move(text);
  return l;
}

TEST(MemorySelect, PolicyVersionIsPinned) {
  // The hash of the question's exact wording; any change of a text must change this.
  EXPECT_EQ(MemorySelect::policyVersion(), "ms-8742f381");
  EXPECT_EQ(MemoryPolicy::version(), MemorySelect::policyVersion());
  EXPECT_EQ(MemoryPolicy::roles.size(), 9u);
  EXPECT_EQ(MemoryPolicy::roles.front(), "session_digest");
  EXPECT_EQ(MemoryPolicy::roles.back(), "identity");
}

TEST(MemorySelect, RequestKeysAndWireForm) {
  llm::DecisionRequest r =
      MemorySelect::request(llm::JSONValue::object({{"app", "x"}}),
                            {askedLine(3, "a"), askedLine(7, "b"), askedLine(12, "c")});
  EXPECT_EQ(r.role, llm::ModelRole::memorySelect);
  EXPECT_EQ(r.questionKeys(), (std::vector<std::string>{"line_3", "line_7", "line_12"}));
  EXPECT_FALSE(r.modelPin);
  llm::JSONValue wire = r.json();
  const llm::JSONValue* q = (*wire["questions"])["line_7"];
  ASSERT_TRUE(q);
  EXPECT_EQ(*(*q)["type"], llm::JSONValue("choice"));
  EXPECT_EQ(*(*q)["instructions"], MemorySelect::instruction());
  const llm::JSONValue* criteria = (*q)["criteria"];
  ASSERT_TRUE(criteria && criteria->objectValue());
  std::vector<std::string> names;
  for (const auto& [name, value] : *criteria->objectValue()) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"decision", "fact", "noise", "task_agent", "task_mine",
                                             "task_theirs"}));
  EXPECT_EQ((*MemorySelect::instruction()["rules"]).arrayValue()->size(), 14u);
  EXPECT_TRUE(MemorySelect::request(llm::JSONValue::emptyObject(), {}).questions.empty());
}

TEST(MemorySelect, DecodeKeepsOnlyChoicesOfKnownKinds) {
  std::vector<IndexedLine> lines{askedLine(1, "a"), askedLine(2, "b"), askedLine(3, "c"),
                                 askedLine(4, "d"), askedLine(5, "e")};
  llm::DecisionResponse response;
  response.answers.emplace("line_1", llm::DecisionAnswer::makeChoice(
                                         "task_mine", {{"task_mine", 0.9}, {"noise", 0.1}}, 0.6));
  response.answers.emplace("line_2", llm::DecisionAnswer::makeChoice("fakt", {}, 0.7));
  response.answers.emplace("line_3", llm::DecisionAnswer::makeNoul(0.8));
  response.answers.emplace("line_4", llm::DecisionAnswer::makeChoice("noise", {}, 0.55));
  response.answers.emplace("line_9", llm::DecisionAnswer::makeChoice("fact", {}, 0.9));
  std::vector<LineIndex::Labelled> got = MemorySelect::decode(response, lines);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].line.n, 1);
  EXPECT_EQ(got[0].kind, LineKind::taskMine);
  EXPECT_DOUBLE_EQ(got[0].confidence, 0.9);
  EXPECT_EQ(got[1].line.n, 4);
  EXPECT_EQ(got[1].kind, LineKind::noise);
  EXPECT_DOUBLE_EQ(got[1].confidence, 0.55);
  EXPECT_TRUE(MemorySelect::decode(response, {}).empty());
}

}  // namespace
}  // namespace tavrel::memory
