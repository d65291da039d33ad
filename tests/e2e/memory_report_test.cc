// `tavrel memory report` and `tavrel memory hour` run as a user runs them, over a sample
// support folder with two recorded nightly reviews, hour summaries and a time ledger.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/local_time.h"
#include "tests/e2e/e2e_support.h"
#include "tests/e2e/live_process.h"

namespace tavrel::e2e {
namespace {

// 2026-12-01 10:00:00 UTC.
constexpr int64_t kMemoryNow = 1'796'119'200'000;

class MemoryFolder {
 public:
  explicit MemoryFolder(std::vector<std::string> flags, std::string tz = "UTC") : tz_(tz) {
    std::vector<std::string> args = {dir_.path(), "--now", std::to_string(kMemoryNow)};
    args.insert(args.end(), flags.begin(), flags.end());
    RunOptions o;
    o.env["TZ"] = tz;
    auto r = run(built("tests/tavrel-test-sample-support-dir"), args, o);
    EXPECT_EQ(r.exitCode, 0) << r.err;
  }
  RunResult tavrel(const std::vector<std::string>& args) const {
    RunOptions o;
    o.env["TAVREL_SUPPORT_DIR"] = dir_.path();
    o.env["TMPDIR"] = tmp_.path();
    o.env["TZ"] = tz_;
    o.fakeTime = platform::formatLocalTime(kMemoryNow, "yyyy-MM-dd HH:mm:ss", tz_);
    return run(built("cli/tavrel"), args, o);
  }
  std::string db() const { return dir_.file("tavrel.sqlite"); }
  // The temporary folder the program is given.
  const std::string& tmp() const { return tmp_.path(); }
  std::string dump() const {
    return run("/usr/bin/sqlite3", {dir_.file("tavrel.sqlite"), ".dump"}).out;
  }

 private:
  TempDir dir_;
  TempDir tmp_;
  std::string tz_;
};

TEST(MemoryReportTest, ReviewsNewestFirst) {
  MemoryFolder folder({"--reviews"}, "Europe/Berlin");
  const std::string before = folder.dump();
  auto r = folder.tavrel({"memory", "report"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "2026-11-30 04:00  stuck 2 · hot 3 · cooled 4 · stale 5 · gone 6 (7 evidence) · "
            "1234 ms · vacuumed\n"
            "    backup /backups/tavrel-2026-11-30.sqlite\n"
            "    unanswered 5 question(s) the memory had nothing for:\n"
            "      11-30 09:00  who owns the budget?  ×3\n"
            "      11-30 09:00  when is the offsite\n"
            "      11-30 09:00  " +
                std::string(110, 'x') +
                "\n"
                "      … 2 more\n"
                "2026-11-28 11:00  dry stuck 1 · hot 0 · cooled 0 · stale 0 · gone 0 (0 "
                "evidence) · 0 ms\n");
  r = folder.tavrel({"memory", "report", "--last", "1", "--json"});
  EXPECT_EQ(r.out.substr(0, 2), "[\n");
  for (const char* key :
       {"\"backup_path\" : \"/backups/tavrel-2026-11-30.sqlite\"", "\"dry_run\" : false",
        "\"entities_gone\" : 0", "\"evidence_dropped\" : 7", "\"followups_dismissed\" : 0",
        "\"id\" : 2", "\"pages_built\" : 2", "\"replay_overruled\" : 0",
        "\"report_json\" : \"{\\\"unanswered\\\"", "\"vacuumed\" : true"}) {
    EXPECT_NE(r.out.find(key), std::string::npos) << key << r.out;
  }
  EXPECT_EQ(r.out.find("\"id\" : 1"), std::string::npos) << "only the newest";
  EXPECT_EQ(folder.dump(), before);
}

TEST(MemoryReportTest, NoReviewAndBadWords) {
  MemoryFolder folder({});
  auto r = folder.tavrel({"memory", "report"});
  EXPECT_EQ(r.out,
            "No memory review has run yet. The app runs one at 03:00; `tavrel memory review` "
            "rehearses one now.\n");
  r = folder.tavrel({"memory", "report", "--json"});
  EXPECT_EQ(r.out, "[\n\n]\n");
  const std::string usage = run(built("cli/tavrel"), {"help"}).out;
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"memory", "report", "--last", "0"},
       "--last must be a whole number 1 or greater, not \"0\"."},
      {{"memory", "report", "--last", "x", "y"},
       "--last must be a whole number 1 or greater, not \"x\"."},
      {{"memory", "report", "--deep"}, "Unknown option --deep."},
      {{"memory", "report", "all"}, "memory report [--last N]"},
      {{"memory", "hour", "now"}, "memory hour [--at <when>]"},
      {{"memory", "hour", "--at"}, "--at needs a value."},
      {{"memory", "hour", "--at", "yesterdayish"},
       "--at does not understand \"yesterdayish\". Try 2h, 2026-09-19, or 2026-09-19T14:00:00Z."},
  };
  for (const auto& c : cases) {
    r = folder.tavrel(c.args);
    EXPECT_EQ(r.exitCode, 1) << c.message;
    EXPECT_EQ(r.err, c.message + "\n\n" + usage);
    EXPECT_EQ(r.out, "");
  }
}

TEST(MemoryHourTest, TheHourFromTheMemorysOwnRows) {
  MemoryFolder folder({"--work"});
  const std::string before = folder.dump();
  // An hour ago is 09:00 to 10:00: the Terminal's 40 minutes, and the stored summary.
  auto r = folder.tavrel({"memory", "hour"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "hour 2026-12-01 09:00\n"
            "stored summary: 32 chars, without the facts block\n"
            "\n"
            "<!-- facts -->\n"
            "## Facts and time\n"
            "_Where the hour went, off the time ledger; no fact was first seen in it. Rebuilt "
            "2026-12-01 10:00._\n"
            "\n"
            "Time:\n"
            "- 40 min · Terminal\n"
            "<!-- /facts -->\n");
  r = folder.tavrel({"memory", "hour", "--at", "2026-12-01T08:59:59Z", "--json"});
  EXPECT_NE(r.out.find("\"period_start\" : 1796112000000,\n  \"stored_has_block\" : false,\n  "
                       "\"stored_summary\" : \"Worked in Safari, Mail.\"\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("- 20 min · Safari · docs.python.org\\n- 15 min · Mail\\n"),
            std::string::npos)
      << r.out;
  r = folder.tavrel({"memory", "hour", "--at", "2026-11-20"});
  EXPECT_EQ(r.out,
            "hour 2026-11-20 00:00\n"
            "stored summary: none built for this hour yet\n"
            "the memory holds nothing for this hour: no live fact first seen in it, no ledger "
            "time\n");
  r = folder.tavrel({"memory", "hour", "--at", "2026-11-20", "--json"});
  EXPECT_EQ(r.out, "{\n  \"period_start\" : 1795132800000,\n  \"stored_has_block\" : false\n}\n");
  EXPECT_EQ(folder.dump(), before);
}

TEST(MemoryPlanTest, DryRunPlansOnAThrowawayCopy) {
  MemoryFolder folder({"--reviews"});
  const std::string before = folder.dump();
  const std::string done =
      "done jobs per kind per day (last 3 days):\n"
      "    2026-11-30\n"
      "        chronicle_hour 2\n"
      "        session_digest 1\n"
      "    2026-11-29\n"
      "        session_digest 1\n";
  auto r = folder.tavrel({"memory", "plan"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "memory plan · " + folder.db() +
                       " · at 2026-12-01 10:00:00 · dry (a throwaway copy)\n" + done +
                       "this pass would enqueue:\n"
                       "    digests 0 (skipped 0, unparked after an outage 0)\n"
                       "    roll-ups none · held none\n"
                       "    wiki pages 0 (capped 0) · judge 0 · review 1 · identity 0 · remask 1\n"
                       "queued after the pass: memory_review 1 · remask 1\n");
  EXPECT_EQ(folder.dump(), before);
  EXPECT_TRUE(std::filesystem::is_empty(folder.tmp())) << "the copy and its lock are gone";

  // Two days back the window reaches the week roll-up done 108 hours ago.
  r = folder.tavrel({"memory", "plan", "--at", "2d", "--json"});
  EXPECT_NE(r.out.find("\"at\" : 1795946400000,"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("{\n      \"day\" : \"2026-11-26\",\n      \"done\" : 1,\n      "
                       "\"kind\" : \"chronicle_week\"\n    }"),
            std::string::npos)
      << r.out;
  EXPECT_NE(
      r.out.find("\"queued_by_kind\" : {\n    \"memory_review\" : 1,\n    \"remask\" : 1\n  }"),
      std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("identity"), std::string::npos);
  EXPECT_EQ(folder.dump(), before);
  EXPECT_TRUE(std::filesystem::is_empty(folder.tmp()));
}

TEST(MemoryPlanTest, ApplyEnqueuesOnTheDatabase) {
  MemoryFolder folder({"--reviews"});
  auto r = folder.tavrel({"--db", folder.db(), "memory", "plan", "--dry", "--apply"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')),
            "memory plan · " + folder.db() + " · at 2026-12-01 10:00:00 · applied");
  EXPECT_EQ(run("/usr/bin/sqlite3",
                {folder.db(), "SELECT kind FROM jobs WHERE state = 'queued' ORDER BY kind"})
                .out,
            "memory_review\nremask\n");
  // The review and the remask are queued already: the next pass adds nothing.
  r = folder.tavrel({"memory", "plan", "--apply"});
  EXPECT_NE(
      r.out.find(
          "review 0 · identity 0 · remask 0\nqueued after the pass: memory_review 1 · remask 1\n"),
      std::string::npos)
      << r.out;
  const std::string usage = run(built("cli/tavrel"), {"help"}).out;
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"memory", "plan", "now"}, "memory plan [--dry | --apply] [--at <when>]"},
      {{"memory", "plan", "--at"}, "--at needs a value."},
      {{"memory", "plan", "--at", "soon"},
       "--at takes 2025-09-06T10:00:00Z, 2025-09-06, or a span: 30m, 12h, 3d, 2w."},
  };
  for (const auto& c : cases) {
    r = folder.tavrel(c.args);
    EXPECT_EQ(r.exitCode, 1) << c.message;
    EXPECT_EQ(r.err, c.message + "\n\n" + usage);
  }
}

TEST(MemoryPlanTest, ATerminatedDryRunLeavesNoCopy) {
  MemoryFolder folder({});
  // Enough rows that the copy takes a while to write.
  auto filled = run("/usr/bin/sqlite3",
                    {folder.db(),
                     "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < "
                     "1500000) INSERT INTO time_ledger (started_at, ended_at, app_bundle_id, "
                     "window_title) SELECT i * 60000, i * 60000 + 50000, 'com.apple.Terminal', "
                     "'a window title of some length, ' || i FROM n"});
  ASSERT_EQ(filled.exitCode, 0) << filled.err;
  LiveProcess plan({"/usr/bin/env", "TMPDIR=" + folder.tmp(), built("cli/tavrel"), "--db",
                    folder.db(), "memory", "plan"});
  bool seen = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!seen && std::chrono::steady_clock::now() < deadline) {
    for (const auto& entry : std::filesystem::directory_iterator(folder.tmp())) {
      if (entry.path().filename().string().rfind("tavrel-plan-", 0) == 0) seen = true;
    }
    if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(seen) << "the copy was never written";
  ::kill(plan.pid(), SIGTERM);
  const int status = plan.waitExit(std::chrono::seconds(30));
  if (WIFEXITED(status)) GTEST_SKIP() << "the plan ended before the signal came";
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  std::string left;
  for (const auto& entry : std::filesystem::directory_iterator(folder.tmp())) {
    left += entry.path().filename().string() + " ";
  }
  EXPECT_EQ(left, "");
}

}  // namespace
}  // namespace tavrel::e2e
