#include "platform/process_info.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

namespace tavrel::platform {
namespace {

TEST(ProcessAncestryTest, AgentExecutablesByNameOrInstallPath) {
  struct Case {
    const char* path;
    bool agent;
  };
  for (const Case& c : std::vector<Case>{
           {"/usr/local/bin/claude", true},
           {"/opt/tools/Codex", true},
           {"gemini", true},
           {"/home/me/.local/bin/aider/", true},
           {"/home/me/.claude/local/node", false},
           {"/home/me/claude/local/node", true},
           {"/usr/lib/node_modules/@anthropic-ai/claude-code/cli.js", true},
           {"/Applications/Cursor.app/Contents/MacOS/Cursor", true},
           {"/usr/bin/hermes-agent", true},
           {"/usr/local/bin/opencode", true},
           {"/usr/bin/copilot", true},
           {"/usr/bin/claudia", false},
           {"/bin/bash", false},
           {"/usr/bin/zsh", false},
           {"", false},
           {"/", false},
       }) {
    EXPECT_EQ(isAgentExecutable(c.path), c.agent) << c.path;
  }
  EXPECT_EQ(nearestAgent({"/bin/sh", "/usr/bin/codex", "/usr/bin/claude"}), 1u);
  EXPECT_EQ(nearestAgent({"/bin/sh", "/bin/bash"}), std::nullopt);
  EXPECT_EQ(nearestAgent({}), std::nullopt);
}

TEST(ProcessAncestryTest, TheChainBeginsWithTheParentAndNeverListsTheFirstProcess) {
  auto chain = ProcessAncestry::entries(::getpid());
  ASSERT_FALSE(chain.empty());
  EXPECT_EQ(chain.front().pid, ::getppid());
  EXPECT_LE(chain.size(), 24u);
  int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::system_clock::now().time_since_epoch())
                    .count();
  for (const auto& entry : chain) {
    EXPECT_GT(entry.pid, 1);
    EXPECT_EQ(entry.path.front(), '/');
    EXPECT_GT(entry.startedAt, 946684800000);  // after 2000
    EXPECT_LE(entry.startedAt, now);
  }
  std::vector<std::string> paths = ProcessAncestry::executablePaths(::getpid());
  ASSERT_EQ(paths.size(), chain.size());
  for (size_t i = 0; i < paths.size(); ++i) EXPECT_EQ(paths[i], chain[i].path);
}

TEST(ProcessAncestryTest, AChildStartsAfterItsParentAndAGoneProcessHasNoChain) {
  auto own = processRecord(::getpid());
  ASSERT_TRUE(own);
  EXPECT_EQ(own->pid, ::getpid());
  EXPECT_EQ(own->parent, ::getppid());
  EXPECT_GE(own->startedAt, processRecord(::getppid())->startedAt);

  pid_t child = ::fork();
  if (child == 0) _exit(0);
  ::waitpid(child, nullptr, 0);
  EXPECT_FALSE(processRecord(child));
  EXPECT_TRUE(ProcessAncestry::entries(child).empty());
  EXPECT_TRUE(ProcessAncestry::executablePaths(child).empty());
  EXPECT_TRUE(ProcessAncestry::entries(1).empty());
}

TEST(ProcessAncestryTest, AgentPicksTheNearestAgentEntry) {
  std::vector<ProcessAncestry::Entry> chain = {
      {10, "/bin/sh", 1}, {9, "/x/codex", 2}, {8, "/y/claude", 3}};
  EXPECT_EQ(ProcessAncestry::agent(chain), (ProcessAncestry::Entry{9, "/x/codex", 2}));
  EXPECT_EQ(ProcessAncestry::agent({{10, "/bin/sh", 1}}), std::nullopt);
}

}  // namespace
}  // namespace tavrel::platform
