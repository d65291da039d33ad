// The agent import's counters, memos and Python representation of JSON values; the repr
// cases are checked against CPython 3.12 (Unicode 15) answers in the golden file that
// scripts/refresh-python-oracle-agents writes.
#include "ingest/agents/agent_values.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/test_paths.h"

namespace tavrel::ingest {
namespace {

using engine::PyJSON;

TEST(AgentImportStats, KeepsFirstAddedOrderAndCountsBadReasons) {
  AgentImportStats s;
  EXPECT_EQ(s.description(), "{}");
  s.add("x", 0);
  EXPECT_EQ(s.description(), "{x: 0}");
  s.add("x", 2);
  s.set("x", 5);
  s.bad(AgentBad::files, 2);
  s.bad(AgentBad::object, 1);
  s.bad(AgentBad::json, 1);
  EXPECT_EQ(s.description(), "{x: 5, bad_files: 2, bad_object: 1, bad_lines: 2, bad_json: 1}");
  EXPECT_EQ(s["bad_lines"], 2);
  EXPECT_EQ(s["nothing"], std::nullopt);
  EXPECT_EQ(AgentBads::fromRaw("field"), AgentBad::field);
  EXPECT_EQ(AgentBads::fromRaw("Field"), std::nullopt);
}

TEST(AgentMemos, TailEntriesGoWhenTheFileChangesMetaEntriesStayUntilPruned) {
  AgentFileIdentity id{1, 2, 30, 100, 5};
  AgentFileIdentity later = id;
  later.ctimeNanoseconds = 6;
  AgentTailMemo tails;
  EXPECT_FALSE(tails.unchanged("/a", 10, id));
  tails.set("/a", {10, id});
  EXPECT_TRUE(tails.unchanged("/a", 10, id));
  EXPECT_FALSE(tails.unchanged("/a", 10, later));
  EXPECT_FALSE(tails.unchanged("/a", 10, id));  // removed by the differing check

  AgentMetaMemo metas;
  metas.set("/c", {id, engine::PyJSONObject{{"id", PyJSON("s1")}}, std::nullopt});
  metas.set("/d", {id, std::nullopt, AgentBad::json});
  EXPECT_FALSE(metas.lookup("/c", later));
  ASSERT_TRUE(metas.lookup("/c", id));
  EXPECT_EQ(metas.lookup("/d", id)->why, AgentBad::json);
  metas.retain({"/d"});
  EXPECT_FALSE(metas.lookup("/c", id));
  EXPECT_EQ(metas.size(), 1u);
}

TEST(AgentJSON, TruthinessIsPythons) {
  const std::pair<std::optional<PyJSON>, bool> cases[] = {
      {std::nullopt, false},
      {PyJSON(nullptr), false},
      {PyJSON(""), false},
      {PyJSON(int64_t{0}), false},
      {PyJSON(0.0), false},
      {PyJSON(-0.0), false},
      {PyJSON(PyJSON::Array{}), false},
      {PyJSON(engine::PyJSONObject{}), false},
      {PyJSON(false), false},
      {PyJSON("0"), true},
      {PyJSON(PyJSON::Array{PyJSON(int64_t{0})}), true},
      {PyJSON(0.5), true},
      {PyJSON(int64_t{-1}), true},
  };
  for (const auto& [value, want] : cases) {
    EXPECT_EQ(AgentJSON::truthy(value), want) << (value ? value->dumps(false) : "absent");
  }
}

TEST(AgentJSONOracle, ReprEqualsCPython) {
  std::ifstream in(std::string(testpaths::sourceDir()) +
                   "/tests/fixtures/ingest/agents/python-agents.golden");
  std::string line;
  int checked = 0;
  while (std::getline(in, line)) {
    if (line.rfind("repr\t", 0) != 0) continue;
    size_t tab = line.find('\t', 5);
    PyJSON value = PyJSON::jparse(line.substr(5, tab - 5));
    std::string want = *PyJSON::parse(line.substr(tab + 1)).stringValue();
    EXPECT_EQ(AgentJSON::repr(value), want) << line;
    ++checked;
  }
  EXPECT_GT(checked, 1000);
}

}  // namespace
}  // namespace tavrel::ingest
