// Walking the agents' log folders in bounded steps.
#include "ingest/agents/agent_walk.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "ingest/agents/agent_test_support.h"

namespace tavrel::ingest {
namespace {

using agenttest::TempFolder;
using Paths = std::vector<std::string>;

Paths walkAll(AgentWalk& walk, int64_t budget, int* steps = nullptr) {
  int n = 0;
  while (!walk.paths && n < 100000) {
    walk.step(budget, 256, 4096);
    ++n;
  }
  if (steps) *steps = n;
  return walk.paths ? *walk.paths : Paths{};
}

TEST(AgentWalk, ClaudeTakesLogsOfProjectFoldersOnly) {
  TempFolder tmp;
  for (const char* p : {"p1", "p2"}) {
    tmp.write(std::string(p) + "/a.jsonl", "");
    tmp.write(std::string(p) + "/b.txt", "");
    tmp.write(std::string(p) + "/sub/c.jsonl", "");
    tmp.write(std::string(p) + "/.hidden.jsonl", "");
  }
  tmp.write("x.jsonl", "");
  tmp.write(".git/y.jsonl", "");
  ASSERT_EQ(::symlink((tmp / "p1").c_str(), (tmp / "link").c_str()), 0);
  AgentWalk walk(AgentWalk::Kind::claude, tmp.path() + "/");
  EXPECT_EQ(walkAll(walk, 1 << 20),
            (Paths{tmp / "link/a.jsonl", tmp / "p1/a.jsonl", tmp / "p2/a.jsonl"}));
  EXPECT_EQ(walk.listed, 4);
}

TEST(AgentWalk, CodexEntersEveryFolderOnceAndStepsWithinItsBudget) {
  TempFolder tmp;
  tmp.write("2025/01/02/rollout.jsonl", "");
  tmp.write("2025/01/03/other.jsonl", "");
  tmp.folder("2025/01/odd.jsonl");
  ASSERT_EQ(::symlink((tmp / "2025").c_str(), (tmp / "2025/01/02/back").c_str()), 0);
  AgentWalk walk(AgentWalk::Kind::codex, tmp.path());
  int steps = 0;
  Paths got = walkAll(walk, 1, &steps);
  EXPECT_EQ(got, (Paths{tmp / "2025/01/02/rollout.jsonl", tmp / "2025/01/03/other.jsonl",
                        tmp / "2025/01/odd.jsonl"}));
  EXPECT_EQ(steps, walk.entries + 1);  // budget 1: one entry per step, then the last pops
  EXPECT_EQ(walk.listed, 6);           // root, 2025, 01, 02, 03, odd.jsonl; "back" not again
}

TEST(AgentWalk, MissingRootsFinishAtOnceWithNothing) {
  TempFolder tmp;
  for (auto kind : {AgentWalk::Kind::claude, AgentWalk::Kind::codex}) {
    AgentWalk walk(kind, tmp / "missing");
    EXPECT_EQ(walk.step(100, 256, 4096), 0);
    ASSERT_TRUE(walk.paths);
    EXPECT_TRUE(walk.paths->empty());
  }
}

}  // namespace
}  // namespace tavrel::ingest
