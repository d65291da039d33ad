// Crash safety of both erase journals: the journal program is killed (SIGKILL) at each
// observer point and step boundary, then resumed; the run files converge to the bytes of
// an uninterrupted erase (so no byte outside the ranges changed), and a further run
// changes nothing.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "ingest/erase/erase_test_support.h"
#include "tests/test_paths.h"

extern char** environ;

namespace tavrel::ingest {
namespace {

using testing::EngineFolder;

struct Outcome {
  bool killed = false;
  int code = -1;
  std::string output;
};

Outcome runHelper(const std::vector<std::string>& args) {
  std::string program = std::string(TAVREL_BINARY_DIR) + "/tests/tavrel-test-erase-journal";
  std::vector<char*> argv = {program.data()};
  std::vector<std::string> copy = args;
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  int out[2];
  EXPECT_EQ(::pipe(out), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  Outcome o;
  if (rc != 0) {
    ADD_FAILURE() << "spawn " << program;
    ::close(out[0]);
    return o;
  }
  char buffer[512];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
    o.output.append(buffer, static_cast<size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  o.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  o.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return o;
}

// The run files of a folder, by path relative to the folder.
std::map<std::string, std::string> runTree(const EngineFolder& f) {
  std::map<std::string, std::string> out;
  for (auto& [path, bytes] : testing::snapshotTree(f.runPath("")))
    out[path.substr(f.root().size())] = bytes;
  return out;
}

void addRuns(EngineFolder& f) {
  f.addRun(testing::kRun);
  f.addRun(testing::kRun2);
}

void checkEveryKillPoint(const std::string& mode, const std::vector<std::string>& points) {
  std::vector<std::string> tail =
      mode == "memory" ? std::vector<std::string>{"5"} : std::vector<std::string>{};
  auto args = [&](const EngineFolder& f, const std::string& point) {
    std::vector<std::string> a = {mode, f.root(), point};
    a.insert(a.end(), tail.begin(), tail.end());
    return a;
  };
  EngineFolder reference;
  addRuns(reference);
  auto original = runTree(reference);
  Outcome whole = runHelper(args(reference, "-"));
  ASSERT_EQ(whole.code, 0) << whole.output;
  auto expected = runTree(reference);
  ASSERT_NE(expected, original);
  for (const std::string& point : points) {
    EngineFolder f;
    addRuns(f);
    Outcome killed = runHelper(args(f, point));
    EXPECT_TRUE(killed.killed) << mode << " " << point << " never reached: " << killed.output;
    Outcome o = runHelper(args(f, "-"));
    EXPECT_EQ(o.code, 0) << point << ": " << o.output;
    EXPECT_EQ(o.output.rfind(mode == "memory" ? "state completed " : "state empty", 0), 0u)
        << o.output;
    EXPECT_EQ(runTree(f), expected) << point;
    EXPECT_FALSE(testing::exists(f.dir / ".erase-journal/pending.tmp")) << point;
    // A further run leaves the bytes as they are.
    Outcome again = runHelper(args(f, "-"));
    EXPECT_EQ(again.code, 0) << point << ": " << again.output;
    EXPECT_EQ(runTree(f), expected) << point;
  }
}

TEST(EraseCrashTest, MemoryEraseConvergesFromEveryKillPoint) {
  checkEveryKillPoint(
      "memory", {"afterTempSync", "beforePublishDirectorySync", "afterTempSync#2",
                 "beforePublishDirectorySync#2", "after:publish", "after:recovery", "after:sql",
                 "afterChunk(1)", "afterChunk(4)", "afterChunk(9)", "after:replay"});
}

TEST(EraseCrashTest, RunEraseConvergesFromEveryKillPoint) {
  checkEveryKillPoint("run", {"afterTempSync", "beforePublishDirectorySync", "after:publish",
                              "beforeReplayDurability", "afterReplayDurability", "afterChunk(1)",
                              "afterChunk(3)", "after:replay"});
}

}  // namespace
}  // namespace tavrel::ingest
