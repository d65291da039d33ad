// The agent import pass end to end over a temporary home: walks, cursors, tails, Codex metas
// and skips, Kiro re-reads, deferral of long lines, and stepped passes against whole runs.
#include "ingest/agents/agent_pass.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "engine-store/engine_store.h"
#include "engine-store/engine_store_test_support.h"
#include "ingest/agents/agent_test_support.h"
#include "tests/test_paths.h"

namespace tavrel::ingest {
namespace {

using engine::EngineWriter;

constexpr double kNow = 1'748'800'000.0;  // 2025-06-01 17:46:40 UTC

std::string ts(int second) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "2025-06-01T10:%02d:%02dZ", second / 60, second % 60);
  return buf;
}

std::string claudeUser(const std::string& uuid, const std::string& text, int second = 0) {
  return R"({"type":"user","sessionId":"abc","timestamp":")" + ts(second) +
         R"(","cwd":"/w/proj","uuid":")" + uuid + R"(","message":{"role":"user","content":")" +
         text + "\"}}\n";
}

struct Home {
  agenttest::TempFolder dir;
  std::shared_ptr<engine::testing::TestClock> clock =
      std::make_shared<engine::testing::TestClock>(kNow, "UTC");
  std::unique_ptr<engine::EngineStore> store = std::make_unique<engine::EngineStore>(
      engine::EngineStoreLayout::split(dir / "engine"), clock, "", engine::EngineStoreOptions{});
  AgentSessionImporter importer{AgentSessionSources::under(dir / "home"),
                                std::make_shared<engine::OracleMask>()};

  Home() { std::filesystem::create_directories(dir / "engine"); }

  std::string write(const std::string& rel, const std::string& bytes, bool append = false) {
    std::string p = dir / ("home/" + rel);
    std::filesystem::create_directories(std::filesystem::path(p).parent_path());
    std::ofstream(p, append ? std::ios::binary | std::ios::app : std::ios::binary) << bytes;
    struct timespec times[2] = {{static_cast<time_t>(kNow), 0}, {static_cast<time_t>(kNow), 0}};
    ::utimensat(AT_FDCWD, p.c_str(), times, 0);
    return p;
  }
  AgentImportStats run() { return importer.importSessions(*store, kNow); }
  std::string rows(const std::string& sql) { return agenttest::columnRows(*store, sql); }
  std::string said() { return rows("SELECT moment AS v FROM observations ORDER BY moment"); }
};

TEST(AgentImportPass, ClaudeLogsResumeFromCursorsAndWaitForTheirLastLineFeed) {
  Home h;
  std::string log = h.write(".claude/projects/p/abc.jsonl", claudeUser("u1", "fix the build") +
                                                                claudeUser("u2", "and test", 5) +
                                                                R"({"type":"user","uuid":"u3")");
  // The first pass also runs the backfills once; the title backfill reports what it fixed.
  EXPECT_EQ(h.run().description(), "{titles_fixed: 0, said_claude: 2}");
  EXPECT_EQ(h.said(), "agent:claude:u1;agent:claude:u2;");
  EXPECT_EQ(h.rows("SELECT path||':'||offset||':'||lines AS v FROM import_files"),
            log + ":" +
                std::to_string(claudeUser("u1", "fix the build").size() +
                               claudeUser("u2", "and test", 5).size()) +
                ":2;");
  ASSERT_TRUE(h.importer.tails->entry(log));
  EXPECT_EQ(h.run().description(), "{}");  // the tail memo spares the read
  h.write(".claude/projects/p/abc.jsonl",
          R"(,"sessionId":"abc","timestamp":")" + ts(9) +
              R"(","message":{"content":"third"}})"
              "\n",
          true);
  EXPECT_EQ(h.run().description(), "{said_claude: 1}");
  EXPECT_EQ(h.said(), "agent:claude:u1;agent:claude:u2;agent:claude:u3;");
  // Truncated below its cursor, the log is read again from its start; stored moments stay.
  h.write(".claude/projects/p/abc.jsonl", claudeUser("u9", "new"));
  EXPECT_EQ(h.run().description(), "{said_claude: 1}");
  EXPECT_EQ(h.rows("SELECT lines AS v FROM import_files"), "1;");
}

TEST(AgentImportPass, SteppedPassesEqualAWholeRunAndOddFilesCount) {
  Home a, b;
  for (Home* h : {&a, &b}) {
    for (int p = 0; p < 3; ++p) {
      std::string body;
      for (int i = 0; i < 20; ++i) {
        body += claudeUser("u" + std::to_string(p) + "-" + std::to_string(i),
                           "prompt number " + std::to_string(i) + " of " + std::to_string(p), i);
      }
      h->write(".claude/projects/p" + std::to_string(p) + "/s.jsonl", body);
    }
    ::mkfifo((h->dir / "home/.claude/projects/p0/fifo.jsonl").c_str(), 0600);
  }
  auto whole = a.run();
  AgentImportPass pass(AgentImport{b.importer.sources, b.importer.mask, b.store.get()}, kNow, 700,
                       b.importer.tails, b.importer.metas);
  int steps = 0;
  while (pass.step()) ++steps;
  EXPECT_GT(steps, 20);
  EXPECT_EQ(pass.counts(), whole);
  EXPECT_EQ(whole["said_claude"], 60);
  EXPECT_EQ(whole["bad_files"], 1);
  EXPECT_EQ(a.said(), b.said());
  // A step may overshoot by the start of two walks (Claude Code and Codex roots of the
  // backfills) and one folder listing.
  EXPECT_LE(pass.largestSlice(), 700 + 4 * 4096);
}

TEST(AgentImportPass, CodexSkipsBulkStartsExecSourcesAndRegisteredThreads) {
  Home h;
  auto session = [&](const std::string& id, int second, const std::string& source) {
    return R"({"type":"session_meta","payload":{"id":")" + id + R"(","cwd":"/w/c","source":")" +
           source + R"(","timestamp":")" + ts(second) + "\"}}\n" +
           R"({"type":"event_msg","timestamp":")" + ts(second + 1) +
           R"(","payload":{"type":"user_message","message":"hello from )" + id + "\"}}\n";
  };
  for (int i = 0; i < 5; ++i) {
    h.write(".codex/sessions/2025/06/01/bulk" + std::to_string(i) + ".jsonl",
            session("bulk" + std::to_string(i), i * 2, "vscode"));
  }
  for (int i = 0; i < 4; ++i) {
    h.write(".codex/sessions/2025/06/02/four" + std::to_string(i) + ".jsonl",
            session("four" + std::to_string(i), 100 + i * 2, "cli"));
  }
  h.write(".codex/sessions/x/exec.jsonl", session("ex", 500, "exec"));
  h.write(".codex/sessions/x/reg.jsonl", session("reg", 900, "cli"));
  h.write(".codex/sessions/x/bad.jsonl", "{not json\n" + session("zz", 1500, "cli"));
  h.write(".codex/external_agent_session_imports.json",
          R"({"records":[{"imported_thread_id":"reg"}]})");
  auto stats = h.run();
  EXPECT_EQ(h.said(),
            "agent:codex:four0:2;agent:codex:four1:2;agent:codex:four2:2;agent:codex:four3:2;");
  EXPECT_EQ(stats["codex_skipped_threads"], 8);  // five bulk, exec, registered, no meta
  EXPECT_EQ(stats["bad_json"], 1);
  EXPECT_EQ(h.importer.metas->size(), 12u);
  // Cursors at their ends, metas from the memo; a finished file still adds its 0.
  EXPECT_EQ(h.run().description(), "{codex_skipped_threads: 0}");
}

TEST(AgentImportPass, KiroFilesAreReadAgainWhenTheirSizeChanges) {
  Home h;
  std::string meta = R"({"_type":"metadata","project":"/w/k","title":"Task"})"
                     "\n";
  auto user = [](int n) {
    return R"({"role":"user","content":"ask )" + std::to_string(n) + R"(","ts":")" + ts(n) +
           R"(","meta":{"mid":"m)" + std::to_string(n) + "\"}}\n";
  };
  std::string log = h.write(".kiro/crew/sessions/dashboard_k1.memory-x.jsonl",
                            meta + user(1) + "{\"role\":\"user\" bad\n");
  EXPECT_EQ(h.run().description(), "{titles_fixed: 0, said_kiro: 1, bad_json: 1, bad_lines: 1}");
  EXPECT_EQ(h.rows("SELECT title AS v FROM things"), "Task;");
  EXPECT_EQ(h.run().description(), "{}");
  h.write(".kiro/crew/sessions/dashboard_k1.memory-x.jsonl", user(2), true);
  // The old lines go through again uncounted; only the new prompt is written.
  EXPECT_EQ(h.run().description(), "{said_kiro: 1}");
  EXPECT_EQ(h.rows("SELECT lines||':'||bad_lines AS v FROM import_files"), "4:1;");
  (void)log;
}

TEST(AgentImportPass, LongNeededLinesArePreparedBeforeTheyAreImported) {
  std::string padded = claudeUser("big", "long " + std::string(262'144, 'x'));
  for (bool offload : {false, true}) {
    Home h;
    h.write(".claude/projects/p/abc.jsonl", claudeUser("u1", "short") + padded);
    auto pass = h.importer.sessionPass(*h.store, kNow);
    int deferrals = 0;
    while (pass->step()) {
      if (auto waiting = pass->offload()) {
        ++deferrals;
        EXPECT_EQ(waiting->lines.size(), 1u);
        if (offload) pass->offloaded(waiting->run());
      }
    }
    EXPECT_EQ(deferrals, 1);
    EXPECT_EQ(h.said(), "agent:claude:big;agent:claude:u1;");
    EXPECT_FALSE(pass->stats().sentSkipped());
  }
}

}  // namespace
}  // namespace tavrel::ingest

namespace tavrel::ingest {
namespace {

// A real process appends to a log, half a line at a time, while passes read it: every
// record is imported once, none is lost or split.
TEST(AgentImportPassLive, ALogGrowingWhilePassesReadItIsImportedOnceWhole) {
  Home h;
  std::string log = h.write(".claude/projects/live/live.jsonl", "");
  const int count = 400;
  std::string writer = std::string(testpaths::binaryDir()) + "/tests/tavrel-test-agent-log-writer";
  // The writer stops half-way through its middle record until the gate exists, so at least
  // one pass meets a line without its line feed however the two processes are scheduled.
  const std::string gate = log + ".gate";
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    std::string n = std::to_string(count);
    ::execl(writer.c_str(), writer.c_str(), log.c_str(), n.c_str(), gate.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int64_t said = 0, passes = 0;
  int status = 0;
  bool opened = false;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    bool atGate = !opened && ::access((gate + ".waiting").c_str(), F_OK) == 0;
    said += h.run()["said_claude"].value_or(0);
    ++passes;
    if (atGate) {
      EXPECT_LT(said, count / 2 + 1) << "the half-written record is not imported";
      std::ofstream(gate).put('\n');
      opened = true;
    }
  }
  EXPECT_TRUE(opened);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  said += h.run()["said_claude"].value_or(0);
  EXPECT_EQ(said, count);
  EXPECT_GT(passes, 1);
  EXPECT_EQ(h.rows("SELECT count(DISTINCT moment) || ':' || count(*) AS v FROM observations WHERE "
                   "text LIKE 'prompt %'"),
            std::to_string(count) + ":" + std::to_string(count) + ";");
  EXPECT_EQ(h.rows("SELECT lines AS v FROM import_files"), std::to_string(count) + ";");
}

}  // namespace
}  // namespace tavrel::ingest
