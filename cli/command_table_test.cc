#include "cli/command_table.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "cli/cli_errors.h"
#include "cli/command_test_support.h"
#include "cli/driver.h"

namespace tavrel::cli {
namespace {

// The read-write decision for every command and verb, including the words that are no verb.
TEST(CommandTableTest, WritesByCommandAndVerb) {
  struct Case {
    std::string command;
    std::vector<std::string> arguments;
    bool writes;
  } cases[] = {
      {"pause", {}, true},
      {"pause", {"15m"}, true},
      {"resume", {}, true},
      {"remask", {}, true},
      {"remask", {"--dry-run"}, true},
      {"work", {}, true},
      {"work", {"list"}, false},
      {"work", {"today"}, false},
      {"work", {"score", "--apply"}, false},
      {"work", {"archive"}, false},
      {"work", {"archive", "--apply"}, true},
      {"work", {"rhythm", "--apply"}, true},
      {"work", {"plan"}, false},
      {"work", {"plan", "tomorrow", "--apply"}, true},
      {"work", {"plan", "--apply=yes"}, false},
      {"work", {"add", "x"}, true},
      {"work", {"start", "1"}, true},
      {"work", {"done", "1"}, true},
      {"work", {"later", "1"}, true},
      {"work", {"drop", "1"}, true},
      {"work", {"edit", "1", "x"}, true},
      {"work", {"labels"}, true},
      {"work", {"frob"}, true},
      {"work", {"LIST"}, true},
      {"work", {""}, true},
      {"memory", {}, false},
      {"memory", {"review"}, false},
      {"memory", {"review", "--apply"}, true},
      {"memory", {"plan", "--dry"}, false},
      {"memory", {"plan", "--apply"}, true},
      {"memory", {"label"}, true},
      {"memory", {"replay"}, true},
      {"memory", {"rebuild"}, true},
      {"memory", {"rebuild", "--dry-run"}, false},
      {"memory", {"labels"}, false},
      {"memory", {"facts", "--apply"}, false},
      {"memory", {"report"}, false},
      {"memory", {"hour"}, false},
      {"memory", {"doctor"}, false},
      {"memory", {"frob", "--apply"}, false},
      {"memory", {"--apply"}, false},
      {"time", {}, false},
      {"time", {"report", "--apply"}, false},
      {"dump-recent", {"--apply"}, false},
      {"stats", {}, false},
      {"decide", {"replay"}, false},
      {"intent", {"list"}, false},
      {"intent", {"frob"}, false},
      {"flow", {"start"}, false},
      {"frob", {"--apply"}, false},
  };
  for (const auto& c : cases) {
    std::string line = c.command;
    for (const auto& a : c.arguments) line += " " + a;
    EXPECT_EQ(Tavrel::writes(c.command, c.arguments), c.writes) << line;
  }
}

TEST(CommandTableTest, VerbErrorsListTheVerbsInTableOrder) {
  EXPECT_EQ(verbError("memory"),
            "memory takes one verb: labels, facts, review, report, hour, plan, doctor, label, "
            "replay or rebuild.");
  EXPECT_EQ(verbError("work"),
            "work takes one verb: list, today, add, start, done, later, drop, edit, archive, "
            "score, rhythm, plan or labels.");
  EXPECT_EQ(verbError("time"), "time takes one verb: report.");
  EXPECT_EQ(verbError("intent"), "intent takes one verb: list, stats or label.");
}

// Which row a command line reaches, and the words its handler gets: "word verb: arguments".
TEST(CommandTableTest, RoutesByWordThenVerb) {
  struct Case {
    std::vector<std::string> words;
    const char* route;
  } cases[] = {
      {{"search", "report", "--limit", "3"}, "search: report --limit 3"},
      {{"work", "later", "3"}, "work later: 3"},
      {{"--json", "work", "done", "--db", "x.sqlite", "7"}, "work done: 7"},
      {{"memory", "rebuild", "--dry-run"}, "memory rebuild: --dry-run"},
      {{"time", "report", "--from", "48h"}, "time report: --from 48h"},
      {{"intent", "label", "--all"}, "intent label: --all"},
      {{"decide", "replay", "--role", "memory_select"}, "decide replay: --role memory_select"},
      {{"remask", "--apply"}, "remask: --apply"},
      {{"island", "ask", "what", "now"}, "island ask: what now"},
      {{"island", "fresh"}, "island fresh:"},
      {{"island", "away", "5"}, "island away: 5"},
      {{"island", "orbit", "ask"}, "island orbit: ask"},
      {{"agent", "story", "latest"}, "agent story: latest"},
      {{"flow", "signal", "--provider", "codex"}, "flow signal: --provider codex"},
      {{"flow", "day"}, "flow day:"},
      {{"flow", "drift", "add", "--app", "x"}, "flow drift: add --app x"},
      {{"bench-write", "--runs", "2", "hi"}, "bench-write: --runs 2 hi"},
      {{"notify", "Build done", "--body", "ok"}, "notify: Build done --body ok"},
      {{"zuzud-replay", "--day", "2026-01-02"}, "zuzud-replay: --day 2026-01-02"},
  };
  for (const Case& c : cases) {
    GlobalOptions options = GlobalOptions::parse(c.words);
    const CommandRow* row = findCommand(*options.command, options.arguments);
    ASSERT_NE(row, nullptr) << c.route;
    CommandCall call = callFor(*row, *options.command, options);
    std::string route = call.word + (call.verb.empty() ? "" : " " + call.verb) + ":";
    for (const auto& word : call.arguments) route += " " + word;
    EXPECT_EQ(route, c.route);
  }
  EXPECT_EQ(findCommand("frob", {}), nullptr);
  EXPECT_EQ(findCommand("Search", {}), nullptr) << "words are matched case-sensitively";
}

// What a command line that the table or a handler refuses ends with, before the app is
// asked: the exact error.
TEST(CommandTableTest, RefusalsAreExactAndAskNothing) {
  const std::string decideUsage =
      "decide takes one verb: replay.\n"
      "decide replay --role <flow_sensor|memory_select|window_read|entity_admit|followup_triage> "
      "[--sensor <AgentWaiting|ChatAboutLane|TurnEnding>]\n"
      "              [--corpus <path> [--lanes <path>] [--hard]] [--since <when>] [--limit N]\n"
      "              [--labels <path.jsonl>] [--text] [--anchor-title] [--labeller <name>]\n"
      "              [--backend direct|mock] [--concurrency N] [--precision 0.85]\n"
      "              [--out <path>] [--no-write] [--json]";
  const std::string flowVerbs =
      "flow needs a verb: start, next, recap, status, signal, lane, stop, drift, eval, replay, "
      "profile, trace, day, feedback.";
  const std::string islandVerbs =
      "island needs a verb: state, open, close, orbit <slot>, mic, fresh, away <minutes>, ask "
      "<sentence>.";
  const std::string agentVerbs = "agent needs a verb: list, or story <session|latest>.";
  const std::string awayMinutes = "island away takes the minutes away, a whole number \u2265 1.";
  const std::string orbitSlots = "island orbit takes one of: ask, open.";
  auto notHere = [](const char* what) {
    return CLIError::failure(std::string("tavrel ") + what +
                             " is not available in this build of tavrel yet.");
  };
  struct Case {
    std::vector<std::string> words;
    CLIError error;
  } cases[] = {
      {{"frob"}, CLIError::usage("Unknown command \"frob\".")},
      {{"time"}, CLIError::usage("time takes one verb: report.")},
      {{"time", "spent"}, CLIError::usage("time takes one verb: report.")},
      {{"work", "LIST"}, CLIError::usage(verbError("work"))},
      {{"memory", "--apply"}, CLIError::usage(verbError("memory"))},
      {{"intent"}, CLIError::usage("intent takes one verb: list, stats or label.")},
      {{"intent", "List"}, CLIError::usage("intent takes one verb: list, stats or label.")},
      {{"decide"}, CLIError::usage(decideUsage)},
      {{"decide", "run"}, CLIError::usage(decideUsage)},
      {{"flow"}, CLIError::usage(flowVerbs)},
      {{"flow", "--json"}, CLIError::usage(flowVerbs)},
      {{"flow", "Status"}, CLIError::usage("Unknown flow verb \"Status\".")},
      {{"flow", ""}, CLIError::usage("Unknown flow verb \"\".")},
      {{"island"}, CLIError::usage(islandVerbs)},
      {{"island", "fly"}, CLIError::usage("Unknown island verb \"fly\".")},
      {{"island", "Open"}, CLIError::usage("Unknown island verb \"Open\".")},
      {{"island", "state", "now"}, CLIError::usage("island state takes no arguments.")},
      {{"island", "fresh", "x"}, CLIError::usage("island fresh takes no arguments.")},
      {{"island", "mic", "on"}, CLIError::usage("island mic takes no arguments.")},
      {{"island", "orbit"}, CLIError::usage(orbitSlots)},
      {{"island", "orbit", "close"}, CLIError::usage(orbitSlots)},
      {{"island", "orbit", "ask", "open"}, CLIError::usage(orbitSlots)},
      {{"island", "away"}, CLIError::usage(awayMinutes)},
      {{"island", "away", "0"}, CLIError::usage(awayMinutes)},
      {{"island", "away", "1.5"}, CLIError::usage(awayMinutes)},
      {{"island", "away", "x"}, CLIError::usage(awayMinutes)},
      {{"island", "ask"}, CLIError::usage("island ask takes the sentence to ask.")},
      {{"agent"}, CLIError::usage(agentVerbs)},
      {{"agent", "stories"}, CLIError::usage(agentVerbs)},
      {{"agent", "list", "x"}, CLIError::usage("agent list takes no arguments.")},
      {{"agent", "story", "a", "b"},
       CLIError::usage("agent story takes one argument: the agent's session id, or latest.")},
      {{"bench-pack", "x"}, CLIError::usage("bench-pack takes no arguments.")},
      {{"bench-write", "--runs=5", "x"}, CLIError::usage("unknown option --runs=5")},
      {{"memory", "facts"}, notHere("memory facts")},
      {{"remask"}, notHere("remask")},
      {{"decide", "replay"}, notHere("decide replay")},
      {{"intent", "stats", "x"}, CLIError::usage("intent stats takes no arguments.")},
      {{"intent", "list", "x"}, CLIError::usage("intent list [--limit N]")},
      {{"intent", "label", "--all", "x"}, CLIError::usage("intent label [--limit N] [--all]")},
      {{"flow", "status", "x"}, CLIError::usage("flow status takes no arguments but --all.")},
      {{"flow", "eval", "x"}, CLIError::usage("flow eval takes options only.")},
      {{"notify", "a", "b"},
       CLIError::usage("notify takes one title. Put the rest in --body, in quotes.")},
      {{"zuzud-replay"}, notHere("zuzud-replay")},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const auto& w : c.words) line += " " + w;
    clitest::FakeTransport transport(FlowReply::ok("{}", ""));
    auto ran = clitest::runLine(c.words, transport);
    ASSERT_NE(ran.error(), nullptr) << line;
    EXPECT_EQ(*ran.error(), c.error) << line;
    EXPECT_EQ(transport.calls_, 0) << line;
    EXPECT_EQ(ran.out, "") << line;
  }
}

// What every row must keep so that routing stays unambiguous and the usage text whole.
TEST(CommandTableTest, EveryWordIsOneWholeCommandOrVerbsWithOneFallback) {
  std::map<std::string, std::vector<const CommandRow*>> byWord;
  for (const CommandRow& row : commandTable()) {
    ASSERT_NE(row.handler, nullptr) << row.word;
    ASSERT_NE(row.section, nullptr) << row.word;
    byWord[row.word].push_back(&row);
    for (const UsageEntry& entry : row.usage) EXPECT_NE(entry.synopsis.size(), 0u) << row.word;
  }
  for (const auto& [word, rows] : byWord) {
    if (rows.size() == 1 && rows[0]->verbs.size() == 0) continue;
    int fallbacks = 0;
    std::set<std::string> verbs;
    for (const CommandRow* row : rows) {
      ASSERT_NE(row->verbs.size(), 0u) << word << ": a whole command shares its word";
      if (!row->takesVerb()) {
        ++fallbacks;
        EXPECT_EQ(row->usage.size(), 0u) << word << ": the fallback row shows no usage";
        GlobalOptions options;
        CommandCall call{.options = options, .word = word};
        EXPECT_THROW(row->handler(call), CLIError) << word << ": the fallback row refuses";
        continue;
      }
      for (const char* verb : row->verbs) {
        EXPECT_NE(std::string(verb), kOtherVerb) << word << ": the fallback row stands alone";
        EXPECT_TRUE(verbs.insert(verb).second) << word << " " << verb << " twice";
      }
    }
    EXPECT_EQ(fallbacks, 1) << word;
  }
}

}  // namespace
}  // namespace tavrel::cli
