// The `tavrel` program run as a user runs it: real processes, real database files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/local_time.h"
#include "tests/e2e/e2e_support.h"

namespace tavrel::e2e {
namespace {

const std::string& tavrelCli() {
  static const std::string path = built("cli/tavrel");
  return path;
}

std::string usageText() {
  static const std::string text = run(tavrelCli(), {"help"}).out;
  return text;
}

// A support folder with the sample data written at a fixed time.
class SampleFolder {
 public:
  // 2026-12-01 10:00:00 UTC.
  static constexpr int64_t kNow = 1'796'119'200'000;

  SampleFolder() {
    auto r = run(built("tests/tavrel-test-sample-support-dir"),
                 {dir_.path(), "--now", std::to_string(kNow)});
    EXPECT_EQ(r.exitCode, 0) << r.err;
  }
  std::string db() const { return dir_.file("tavrel.sqlite"); }
  const std::string& folder() const { return dir_.path(); }

  // Runs tavrel on this folder at the fixed time in a time zone.
  RunResult tavrelAt(const std::vector<std::string>& args, const std::string& tz = "UTC") const {
    RunOptions o;
    o.env["TAVREL_SUPPORT_DIR"] = dir_.path();
    o.env["TZ"] = tz;
    o.fakeTime = localStamp(kNow, tz);
    return run(tavrelCli(), args, o);
  }

  // libfaketime reads a fixed time as local time of the program's zone.
  static std::string localStamp(int64_t ms, const std::string& tz) {
    return platform::formatLocalTime(ms, "yyyy-MM-dd HH:mm:ss", tz);
  }

 private:
  TempDir dir_;
};

// The usage text is laid out from the command table; the golden file holds it byte for
// byte. TAVREL_UPDATE_GOLDEN=1 writes it afresh.
TEST(CLITest, HelpGoesToStandardOutput) {
  const std::string golden = std::string(TAVREL_SOURCE_DIR) + "/tests/fixtures/cli/usage.txt";
  if (std::getenv("TAVREL_UPDATE_GOLDEN") != nullptr) writeFile(golden, usageText());
  const std::string expected = readFile(golden);
  for (std::vector<std::string> args : {std::vector<std::string>{},
                                        {"help"},
                                        {"-h"},
                                        {"--help"},
                                        {"--json"},
                                        {"help", "search", "--db", "/nonexistent"}}) {
    auto r = run(tavrelCli(), args);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, expected);
  }
}

TEST(CLITest, UsageErrorsAndUnknownCommands) {
  auto r = run(tavrelCli(), {"frob"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Unknown command \"frob\".\n\n" + usageText());

  r = run(tavrelCli(), {"frob", "--json"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "{\n  \"error\" : \"Unknown command \\\"frob\\\".\"\n}\n");

  for (const char* last : {"--db", "--db="}) {
    r = run(tavrelCli(), {"search", "x", last});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, std::string("--db needs a path.\n\n") + usageText());
  }
  // An empty word after the option names no file either, for a reading and a writing command.
  for (const char* command : {"stats", "pause"}) {
    r = run(tavrelCli(), {"--db", "", command});
    EXPECT_EQ(r.exitCode, 1) << command;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string("--db needs a path.\n\n") + usageText()) << command;
  }
  r = run(tavrelCli(), {"--json", "stats", "--db", ""});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "{\n  \"error\" : \"--db needs a path.\"\n}\n");
  r = run(tavrelCli(), {"--socket"});
  EXPECT_EQ(r.err, "--socket needs a path.\n\n" + usageText());
  r = run(tavrelCli(), {"--socket", "", "status"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "--socket needs a path.\n\n" + usageText());
}

// Read-write opening takes the write lease, whose lock file appears beside the database;
// query-only opening never does. The decision comes before the verb is looked at, so the
// commands of later builds and wrong verbs open the same way.
TEST(CLITest, OnlyWritingCommandsOpenReadWrite) {
  struct Case {
    std::vector<std::string> args;
    bool writes;
  } cases[] = {
      {{"stats"}, false},
      {{"search", "report"}, false},
      {{"pause", "15m"}, true},
      {{"work"}, true},
      {{"work", "frob"}, true},
      {{"work", "list"}, false},
      {{"work", "plan"}, false},
      {{"work", "plan", "--apply"}, true},
      {{"memory"}, false},
      {{"memory", "rebuild", "--dry-run"}, false},
      {{"memory", "rebuild"}, true},
      {{"time", "report"}, false},
      {{"intent", "list"}, false},
      {{"remask"}, true},
  };
  SampleFolder sample;
  const std::string lock = sample.db() + ".tavrel-write.lock";
  for (const auto& c : cases) {
    std::filesystem::remove(lock);
    auto r = sample.tavrelAt(c.args);
    EXPECT_EQ(std::filesystem::exists(lock), c.writes) << c.args[0] << " " << r.err;
  }
}

TEST(CLITest, MissingDatabaseIsExitTwoAndCreatesNothing) {
  TempDir dir;
  std::string db = dir.file("nested/tavrel.sqlite");
  for (std::vector<std::string> args : {std::vector<std::string>{"dump-recent"},
                                        {"pause"},
                                        {"work"},
                                        {"memory"},
                                        {"stats"},
                                        {"intent", "frob"}}) {
    args.insert(args.begin(), {"--db", db});
    auto r = run(tavrelCli(), args);
    EXPECT_EQ(r.exitCode, 2) << args[2];
    EXPECT_EQ(r.err, "No Tavrel database at " + db + ". Launch Tavrel.app first.\n");
    EXPECT_EQ(r.out, "");
  }
  // The default path under the support folder, too.
  RunOptions o;
  o.env["TAVREL_SUPPORT_DIR"] = dir.file("support");
  auto r = run(tavrelCli(), {"sessions"}, o);
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.err, "No Tavrel database at " + dir.file("support") +
                       "/tavrel.sqlite. Launch Tavrel.app first.\n");
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(CLITest, BadOptionValues) {
  SampleFolder sample;
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"dump-recent", "--limit", "ten"},
       "--limit must be a whole number 1 or greater, not \"ten\"."},
      {{"dump-recent", "--minutes", "0"},
       "--minutes must be a whole number 1 or greater, not \"0\"."},
      {{"dump-recent", "--minutes", "9223372036854775807"},
       "--minutes 9223372036854775807 is too large."},
      {{"sessions", "--hours", "99999999999999999"}, "--hours 99999999999999999 is too large."},
      {{"dump-recent", "extra"}, "dump-recent takes no positional arguments."},
      {{"dump-recent", "--limit"}, "--limit needs a value."},
      {{"search"}, "search needs something to search for."},
      {{"search", "  "}, "search needs something to search for."},
      {{"search", "x", "--since", "yesterday"},
       "--since does not understand \"yesterday\". Try 3d, 12h, 2025-09-06, or "
       "2025-09-06T10:00:00Z."},
      {{"search", "x", "--bogus"}, "Unknown option --bogus."},
      {{"show"}, "show needs one snapshot id."},
      {{"show", "1", "2"}, "show needs one snapshot id."},
      {{"show", "abc"}, "show needs one snapshot id."},
      {{"stats", "x"}, "stats takes no arguments."},
      {{"pause", "soon"},
       "pause does not understand \"soon\". Try 15m, 1h, tomorrow, or indefinite."},
      {{"pause", "1h", "2h"}, "pause takes one duration, or none for indefinite."},
      {{"pause", "999999999999999w"},
       "pause does not understand \"999999999999999w\". Try 15m, 1h, tomorrow, or indefinite."},
      {{"resume", "now"}, "resume takes no arguments."},
      {{"work"},
       "work takes one verb: list, today, add, start, done, later, drop, edit, archive, score, "
       "rhythm, plan or labels."},
      {{"memory"},
       "memory takes one verb: labels, facts, review, report, hour, plan, doctor, label, replay "
       "or rebuild."},
      {{"time", "spent"}, "time takes one verb: report."},
      {{"intent"}, "intent takes one verb: list, stats or label."},
      {{"intent", "List"}, "intent takes one verb: list, stats or label."},
      {{"decide"},
       "decide takes one verb: replay.\n"
       "decide replay --role "
       "<flow_sensor|memory_select|window_read|entity_admit|followup_triage> "
       "[--sensor <AgentWaiting|ChatAboutLane|TurnEnding>]\n"
       "              [--corpus <path> [--lanes <path>] [--hard]] [--since <when>] [--limit N]\n"
       "              [--labels <path.jsonl>] [--text] [--anchor-title] [--labeller <name>]\n"
       "              [--backend direct|mock] [--concurrency N] [--precision 0.85]\n"
       "              [--out <path>] [--no-write] [--json]"},
  };
  for (const auto& c : cases) {
    auto r = sample.tavrelAt(c.args);
    EXPECT_EQ(r.exitCode, 1) << c.args[0];
    EXPECT_EQ(r.err, c.message + "\n\n" + usageText()) << c.args[0];
    EXPECT_EQ(r.out, "");
  }
  auto r = sample.tavrelAt({"show", "424242"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "No snapshot with id 424242.\n");
}

TEST(CLITest, LaterCommandsFailClearly) {
  SampleFolder sample;
  for (std::vector<std::string> args : {std::vector<std::string>{"memory", "facts"},
                                        {"remask"},
                                        {"decide", "replay"},
                                        {"zuzud-replay", "--day", "2026-01-02"}}) {
    auto r = sample.tavrelAt(args);
    EXPECT_EQ(r.exitCode, 1) << args[0];
    EXPECT_NE(r.err.find("is not available in this build of tavrel yet."), std::string::npos)
        << r.err;
  }
}

// Golden outputs of the snapshot commands, in two time zones. TAVREL_UPDATE_GOLDEN=1 writes
// them afresh.
TEST(CLITest, SnapshotCommandsMatchGoldenFiles) {
  SampleFolder sample;
  struct Case {
    std::string name;
    std::vector<std::string> args;
  } cases[] = {
      {"dump-recent", {"dump-recent", "--minutes", "120"}},
      {"dump-recent-full", {"dump-recent", "--minutes", "120", "--full", "--limit", "2"}},
      {"dump-recent-json", {"dump-recent", "--minutes", "120", "--json"}},
      {"search", {"search", "report"}},
      {"search-russian", {"search", "отчёт"}},
      {"search-json", {"--json", "search", "json", "--since", "3h"}},
      {"search-none", {"search", "nothing-like-this"}},
      {"show", {"show", "3"}},
      {"show-json", {"show", "1", "--json"}},
      {"sessions", {"sessions"}},
      {"sessions-json", {"sessions", "--json"}},
  };
  const bool update = std::getenv("TAVREL_UPDATE_GOLDEN") != nullptr;
  for (const char* tz : {"UTC", "America/New_York"}) {
    for (const auto& c : cases) {
      auto r = sample.tavrelAt(c.args, tz);
      EXPECT_EQ(r.exitCode, 0) << c.name << ": " << r.err;
      std::string zone = std::string(tz) == "UTC" ? "utc" : "new-york";
      std::string golden =
          std::string(TAVREL_SOURCE_DIR) + "/tests/fixtures/cli/" + c.name + "." + zone + ".txt";
      if (update) {
        std::filesystem::create_directories(std::filesystem::path(golden).parent_path());
        writeFile(golden, r.out);
      }
      EXPECT_EQ(r.out, readFile(golden)) << c.name << " in " << tz;
    }
  }
}

TEST(CLITest, PauseAndResumeRoundTrip) {
  SampleFolder sample;
  auto pausedUntil = [&] {
    auto r =
        run("/usr/bin/sqlite3", {sample.db(), "SELECT quote(paused_until) FROM capture_state"});
    return r.out;
  };
  auto r = sample.tavrelAt({"pause", "15m"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "Capture paused until 2026-12-01 10:15:00.\nTavrel re-reads capture_state every 60 s, "
            "so this takes effect within a minute.\n");
  EXPECT_EQ(pausedUntil(), std::to_string(SampleFolder::kNow + 900'000) + "\n");

  r = sample.tavrelAt({"pause", "--json"});
  EXPECT_EQ(r.out,
            "{\n  \"applies_within_seconds\" : 60,\n  \"paused\" : true,\n"
            "  \"paused_indefinitely\" : true\n}\n");
  EXPECT_EQ(pausedUntil(), "-1\n");

  r = sample.tavrelAt({"resume"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out.rfind("Capture resumed.\n", 0), 0u);
  EXPECT_EQ(pausedUntil(), "NULL\n");
}

TEST(CLITest, StatsReportsTheHeartbeat) {
  SampleFolder sample;
  auto setHeartbeat = [&](const std::string& value) {
    run("/usr/bin/sqlite3", {sample.db(), "UPDATE capture_state SET heartbeat_at = " + value});
  };
  auto field = [](const std::string& out, const std::string& label) {
    auto pos = out.find("  " + label + " ");
    if (pos == std::string::npos) return std::string("<none>");
    auto end = out.find('\n', pos);
    std::string line = out.substr(pos, end - pos);
    return line.substr(line.find_first_not_of(' ', label.size() + 2));
  };
  setHeartbeat(std::to_string(SampleFolder::kNow - 179'000));
  auto r = sample.tavrelAt({"stats"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(field(r.out, "app"), "alive (heartbeat 2m 59s ago)");
  EXPECT_EQ(field(r.out, "capture"), "paused until 2026-12-01 11:00:00");
  EXPECT_EQ(field(r.out, "integrity"), "ok");
  EXPECT_EQ(field(r.out, "snapshots"), "9");

  setHeartbeat(std::to_string(SampleFolder::kNow - 181'000));
  r = sample.tavrelAt({"stats"});
  EXPECT_EQ(field(r.out, "app"), "not running (last heartbeat 2026-12-01 09:56:59)");
  EXPECT_EQ(field(r.out, "capture"), "<none>");

  setHeartbeat("NULL");
  r = sample.tavrelAt({"stats"});
  EXPECT_EQ(field(r.out, "app"), "no app heartbeat yet");

  setHeartbeat(std::to_string(SampleFolder::kNow + 5'000));
  r = sample.tavrelAt({"stats", "--json"});
  EXPECT_NE(r.out.find("\"app_running\" : true"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"heartbeat_age_ms\" : 0"), std::string::npos);
  EXPECT_EQ(r.out.find("\"heartbeat_at\""), std::string::npos);
}

TEST(CLITest, QueryOnlyOpeningRefusesASchemaBehind) {
  SampleFolder sample;
  run("/usr/bin/sqlite3",
      {sample.db(), "DELETE FROM grdb_migrations WHERE identifier = 'v57-work-person-rank'"});
  auto before = readFile(sample.db());
  auto r = sample.tavrelAt({"dump-recent"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "The database at " + sample.db() +
                       " is behind this build (1 migration(s) pending, first "
                       "v57-work-person-rank). Launch Tavrel.app once so it can bring the file up "
                       "to date; the CLI never migrates it.\n");
  EXPECT_EQ(readFile(sample.db()), before) << "a query-only opening never writes";
}

}  // namespace
}  // namespace tavrel::e2e
