// The command table of `tavrel` (see cli/command_table.h for how a row reads), and what is
// derived from it: finding the row of a command line, the read-write decision and the verb
// errors.
#include "cli/command_table.h"
#include "cli/arguments.h"

#include <algorithm>

#include "cli/agent_command.h"
#include "cli/bench_commands.h"
#include "cli/cli_errors.h"
#include "cli/decide_command.h"
#include "cli/flow_command.h"
#include "cli/intent_commands.h"
#include "cli/island_command.h"
#include "cli/memory_commands.h"
#include "cli/notify_command.h"
#include "cli/snapshot_commands.h"
#include "cli/time_command.h"
#include "cli/work_commands.h"

namespace tavrel::cli {
namespace {

// The headings of the usage text's sections.
constexpr const char* kCommands = "commands:";
constexpr const char* kFlowCommands =
    "flow commands (these ask the running app, they do not open the database):";
constexpr const char* kIslandCommands =
    "island commands (they ask the running app; for scripts and the lab):";
constexpr const char* kNotifications = "notifications (they ask the running app):";
constexpr const char* kListZuzud =
    "list zuzud (reads the engine's files read-only; the model through the running app):";
constexpr const char* kAgentCommands = "agent commands (they ask the running app):";

// The snapshot commands read through the memory view; stats, pause and resume use the store.
int dumpRecent(const CommandCall& c) {
  runDumpRecent(*c.memory, c.arguments, c.json());
  return 0;
}

int search(const CommandCall& c) {
  runSearch(*c.memory, c.arguments, c.json());
  return 0;
}

int show(const CommandCall& c) {
  runShow(*c.memory, c.arguments, c.json());
  return 0;
}

int sessions(const CommandCall& c) {
  runSessions(*c.memory, c.arguments, c.json());
  return 0;
}

int stats(const CommandCall& c) {
  runStats(*c.store, c.arguments, c.json());
  return 0;
}

int pauseCapture(const CommandCall& c) {
  runPause(*c.store, c.arguments, c.json());
  return 0;
}

int resumeCapture(const CommandCall& c) {
  runResume(*c.store, c.arguments, c.json());
  return 0;
}

// The memory commands, the work commands and the time report work on the store.
int memoryReport(const CommandCall& c) {
  runMemoryReport(*c.store, c.arguments, c.json());
  return 0;
}

int memoryPlan(const CommandCall& c) {
  runMemoryPlan(*c.store, c.databasePath, c.arguments, c.json());
  return 0;
}

int memoryHour(const CommandCall& c) {
  runMemoryHour(*c.store, c.arguments, c.json());
  return 0;
}

int timeReport(const CommandCall& c) {
  runTimeReport(*c.store, c.arguments, c.json());
  return 0;
}

int workList(const CommandCall& c) {
  runWorkList(*c.store, c.arguments, c.json());
  return 0;
}

int workToday(const CommandCall& c) {
  runWorkToday(*c.store, c.arguments, c.json());
  return 0;
}

int workAdd(const CommandCall& c) {
  runWorkAdd(*c.store, c.arguments, c.json());
  return 0;
}

int workVerb(const CommandCall& c) {
  runWorkVerb(c.verb, *c.store, c.arguments, c.json());
  return 0;
}

int workArchive(const CommandCall& c) {
  runWorkArchive(*c.store, c.arguments, c.json());
  return 0;
}

int workScore(const CommandCall& c) {
  runWorkScore(*c.store, c.arguments, c.json());
  return 0;
}

int workRhythm(const CommandCall& c) {
  runWorkRhythm(*c.store, c.arguments, c.json());
  return 0;
}

int workPlan(const CommandCall& c) {
  runWorkPlan(*c.store, c.arguments, c.json());
  return 0;
}

int workLabels(const CommandCall& c) {
  runWorkLabels(*c.store, c.arguments, c.json());
  return 0;
}

int benchPack(const CommandCall& call) { return runBenchPack(call.arguments, *call.transport); }

int benchWrite(const CommandCall& call) {
  return runBenchWrite(call.arguments, call.json(), *call.transport);
}

// The table. Rows stand in the order of the usage text.
// clang-format off
constexpr CommandRow kTable[] = {
    {"dump-recent", {}, Access::reads, dumpRecent, kCommands, {
        {{"dump-recent [--minutes N] [--limit N] [--full]"},
         {"Snapshots from the last N minutes, newest first (default 30 minutes,",
          "50 rows). --full prints whole titles and text."}}}},
    {"search", {}, Access::reads, search, kCommands, {
        {{"search <query…> [--limit N] [--app <bundleID>] [--domain <d>] [--since <when>]"},
         {"Full-text search over captured text, window titles and URLs (default 20 rows)."}}}},
    {"show", {}, Access::reads, show, kCommands, {
        {{"show <snapshotID>"},
         {"One snapshot in full, with its text."}}}},
    {"sessions", {}, Access::reads, sessions, kCommands, {
        {{"sessions [--hours N]"},
         {"Sessions overlapping the last N hours (default 3)."}}}},
    {"stats", {}, Access::reads, stats, kCommands, {
        {{"stats"},
         {"Row counts, database size, open sessions, capture state, path."}}}},
    {"memory", {kOtherVerb}, Access::reads, refuseVerb, kCommands, {}},
    {"memory", {"labels"}, Access::reads, notInThisBuild, kCommands, {
        {{"memory labels"},
         {"The memory's decisions and the judge's verdicts, per role, question kind,",
          "who served it and confidence bucket."}}}},
    {"memory", {"facts"}, Access::reads, notInThisBuild, kCommands, {
        {{"memory facts [--session <id>] [--state warm|cold|hot|refused|stale|gone] [--limit N]"},
         {"The facts held, each with the words it points at (default the 50 newest",
          "warm facts)."}}}},
    {"memory", {"review"}, Access::writesWithApply, notInThisBuild, kCommands, {
        {{"memory review [--apply] [--backend none|mock|direct]"},
         {"What the nightly review would do to this database, as numbers, writing",
          "nothing. --apply runs it (the app runs it itself at 03:00; --db <copy>",
          "rehearses on an old copy); --backend mock|direct with --apply on a copy",
          "also runs the model stages (triage, entity_admit)."}}}},
    {"memory", {"report"}, Access::reads, memoryReport, kCommands, {
        {{"memory report [--last N]"},
         {"The nightly reviews that ran, newest first, each with the questions the",
          "memory had nothing for (default 7)."}}}},
    {"memory", {"hour"}, Access::reads, memoryHour, kCommands, {
        {{"memory hour [--at <when>]"},
         {"The hour's chronicle from the memory's own rows: warm and hot facts first",
          "seen in the hour, each a citation, and where the hour went by the time",
          "ledger. Writes nothing. --at takes 2h, 2026-09-19T14:00:00Z or 2026-09-19",
          "(default the last hour)."}}}},
    {"memory", {"plan"}, Access::writesWithApply, memoryPlan, kCommands, {
        {{"memory plan [--dry | --apply] [--at <when>]"},
         {"What the planner would enqueue now (digests, roll-ups by level and those",
          "held back, pages, the judge, the review) and the done jobs per kind per day",
          "for the last three days. --dry (the default) plans on a throwaway copy;",
          "--apply enqueues on the database itself."}}}},
    {"memory", {"doctor"}, Access::reads, notInThisBuild, kCommands, {
        {{"memory doctor [--offline]"},
         {"The database's health on one page: facts by state, duplicates, orphans,",
          "rules version, age of pages, last review, backups, the memory roles against",
          "the gateway's /v1/health and the app's cached routing table."}}}},
    {"memory", {"label"}, Access::writes, notInThisBuild, kCommands, {
        {{"memory label [--n 200] [--session <id>] [--since <when>]"},
         {"Gold labels: 200 lines the selector decided on, one key each",
          "(f d m t a n · s skip · q quit). --export <file.jsonl> writes the sample",
          "for an agent, --import <file.jsonl> [--source agent] reads it back,",
          "--stats prints precision and recall by kind."}}}},
    {"memory", {"replay"}, Access::writes, notInThisBuild, kCommands, {
        {{"memory replay --db <copy> [--backend direct|mock] [--limit N] [--concurrency N]"},
         {"The write path over every digested session of a copy, with the numbers by",
          "kind. Never the live database. direct reads ~/.vexolin/key."}}}},
    {"time", {kOtherVerb}, Access::reads, refuseVerb, kCommands, {}},
    {"time", {"report"}, Access::reads, timeReport, kCommands, {
        {{"time report [--from <when>] [--to <when>] [--group-by category|project|app|domain|day]"},
         {"Measured foreground time in the window (default the last 24 hours), one",
          "line per bucket; the same numbers as the tool get_time_report. --from and",
          "--to take 48h, 7d or YYYY-MM-DD."}}}},
    {"work", {kOtherVerb}, Access::writes, refuseVerb, kCommands, {}},
    {"work", {"list"}, Access::reads, workList, kCommands, {
        {{"work list [--state <s>] [--limit N] [--all]"},
         {"The task list, highest priority first, hiding what is snoozed unless --all.",
          "States: queued, doing, waiting, done, dropped, archived."}}}},
    {"work", {"today"}, Access::reads, workToday, kCommands, {
        {{"work today"},
         {"What is due today or was put on today, soonest deadline first."}}}},
    {"work", {"add"}, Access::writes, workAdd, kCommands, {
        {{"work add <words…> [--day yyyy-MM-dd]"},
         {"A task typed by you."}}}},
    {"work", {"start", "done", "later", "drop", "edit"}, Access::writes, workVerb, kCommands, {
        {{"work start|done|later|drop|edit <id> [args]"},
         {"The verbs. later <id> [minutes] defaults to a day and is a snooze, not a",
          "state; edit <id> <words…> renames the task, after which no refresh may",
          "write its title again."}}}},
    {"work", {"archive"}, Access::writesWithApply, workArchive, kCommands, {
        {{"work archive [--days N] [--apply]"},
         {"What has gone stale (queued, undated, unscheduled, never started, untouched",
          "for N days, default 30). Counts without --apply; archived tasks leave the",
          "list but are not deleted."}}}},
    {"work", {"score"}, Access::reads, workScore, kCommands, {
        {{"work score [--days N]"},
         {"Tasks taken up per source, interruptions acted on per kind, answers to the",
          "done question and their threshold, deadlines met with and without a nudge",
          "(the last 14 days by default). Advice only where a rate has 10 cases."}}}},
    {"work", {"rhythm"}, Access::writesWithApply, workRhythm, kCommands, {
        {{"work rhythm [--apply]"},
         {"When each kind of task is done, from two months of finished work; no opinion",
          "under 8 cases or without a 60% majority. --apply writes it onto the open",
          "list."}}}},
    {"work", {"plan"}, Access::writesWithApply, workPlan, kCommands, {
        {{"work plan [<words…>] [--apply]"},
         {"The morning question from a terminal: named tasks first, later or tomorrow",
          "moves to tomorrow, anything new is added; no words takes the ranking.",
          "--apply writes the day and starts the first task."}}}},
    {"work", {"labels"}, Access::writes, workLabels, kCommands, {}},
    {"remask", {}, Access::writes, notInThisBuild, kCommands, {
        {{"remask [--dry-run | --apply] [--limit N]"},
         {"Re-reads every stored moment and ledger row under the current masking rules",
          "and counts what would change per kind (phone, secret, otp, email), writing",
          "nothing by default. --apply rewrites them; for a copy given with --db, never",
          "the live database."}}}},
    {"memory", {"rebuild"}, Access::writesUnlessDryRun, notInThisBuild, kCommands, {
        {{"memory rebuild --db <copy> [--backend mock|direct|none] [--self \"Name,alias,…\"]",
          "[--rederive] [--ask N] [--dry-run]"},
         {"Every entity re-admitted under today's rules and Pell's entity_admit asked",
          "over people, projects and organisations; facts linked to the entities their",
          "words name; numbers before and after. Never the live database."}}}},
    {"decide", {kOtherVerb}, Access::none, DecideCLI::refuseVerb, kCommands, {}},
    {"decide", {"replay"}, Access::none, notInThisBuild, kCommands, {
        {{"decide replay --role <flow_sensor|memory_select|entity_admit|…> [--sensor <k>]",
          "[--corpus <path> [--lanes <path>] [--hard]] [--since <when>]",
          "[--limit N] [--backend direct|mock] [--concurrency N]",
          "[--precision 0.85] [--out <path>] [--no-write]"},
         {"One role's recorded decisions replayed through Pell and scored against the",
          "labels history holds (accuracy per question, reliability curve, ECE, and τ",
          "per options_count). Writes label_source = 'replay' rows when --db names a",
          "copy; --backend direct reads TAVREL_DEV_VEXOLIN_KEY; with --corpus the",
          "sensors' labelled corpus is the source."}}}},
    {"intent", {kOtherVerb}, Access::reads, refuseVerb, kCommands, {}},
    {"intent", {"list"}, Access::reads, IntentCLI::list, kCommands, {
        {{"intent list [--limit N]"},
         {"What each tap of the trigger key decided."}}}},
    {"intent", {"stats"}, Access::reads, IntentCLI::stats, kCommands, {
        {{"intent stats"},
         {"Agreement per source, act and confidence bucket, from your verdicts."}}}},
    {"intent", {"label"}, Access::reads, IntentCLI::label, kCommands, {
        {{"intent label [--limit N] [--all]"},
         {"Grade the unjudged taps, one key per tap; verdicts go through the running",
          "app."}}}},
    {"pause", {}, Access::writes, pauseCapture, kCommands, {
        {{"pause [15m | 1h | tomorrow | indefinite]"},
         {"Pause capture (default indefinite)."}}}},
    {"resume", {}, Access::writes, resumeCapture, kCommands, {
        {{"resume"},
         {"Resume capture."}}}},
    {"bench-pack", {}, Access::none, benchPack, kCommands, {
        {{"bench-pack"},
         {"Measure the running app's question context (metadata only)."}}}},
    {"bench-write", {}, Access::none, benchWrite, kCommands, {
        {{"bench-write [--mode polish|rewrite|draft|instruction] [--role fast|mini|capable]",
          "[--runs N] [--context-file path] \"<field text>\""},
         {"Run the writing engine of the ⌥ tap over that text N times and print",
          "first-delta and total milliseconds per run and the drafts. Nothing is",
          "written to any field."}}}},
    {"help", {}, Access::none, showUsage, kCommands, {
        {{"help"},
         {"This message."}}}},
    {"flow", {kOtherVerb}, Access::none, FlowCLI::refuseVerb, kFlowCommands, {}},
    {"flow", {"start"}, Access::none, FlowCLI::verb, kFlowCommands, {
        {{"flow start [--until HH:MM | --for 90m]"},
         {"Open a flow session (default 90 minutes)."}}}},
    {"flow", {"next"}, Access::none, FlowCLI::verb, kFlowCommands, {
        {{"flow next"},
         {"What to do next."}}}},
    {"flow", {"recap"}, Access::none, FlowCLI::verb, kFlowCommands, {
        {{"flow recap"},
         {"Where you were, after being away."}}}},
    {"flow", {"status"}, Access::none, FlowCLI::verb, kFlowCommands, {
        {{"flow status [--all]"},
         {"The open session and what is waiting on you."}}}},
    {"flow", {"signal"}, Access::none, FlowCLI::verb, kFlowCommands, {
        {{"flow signal [--provider claude_code|codex|cursor|gemini_cli]"},
         {"One agent hook payload read from standard input. Always exits 0 and prints",
          "its one line to standard error, because it runs inside another agent's turn."}}}},
    {"flow", {"lane"}, Access::none, FlowCLI::verb, kFlowCommands, {
        {{"flow lane --by-hand <id>"},
         {"Hold a lane for you, by hand."}}}},
    {"flow", {"stop"}, Access::none, FlowCLI::verb, kFlowCommands, {
        {{"flow stop [--session-id <id>]"},
         {"End the session; optionally refuse if its identity changed."}}}},
    {"flow", {"trace"}, Access::none, FlowCLI::verb, kFlowCommands, {
        {{"flow trace [--out <path>] [--minutes N] [--session-id <id>] [--no-log]"},
         {"One Markdown page of what the flow holds and decided. The default path is",
          "a file flow-<stamp>.md in a traces folder on your desktop; - prints it."}}}},
    // The usage text does not show "flow day".
    {"flow", {"day"}, Access::none, FlowCLI::verb, kFlowCommands, {}},
    {"flow", {"feedback"}, Access::none, FlowCLI::verb, kFlowCommands, {
        {{"flow feedback [--limit N]"},
         {"What was typed into the developer check (⌃⌥⌘D with TAVREL_DEV_TOOLS=1), one",
          "line each with the build and the flow state hash, from",
          "diagnostics/flow-feedback.jsonl."}}}},
    {"flow", {"drift"}, Access::none, FlowCLI::verb, kFlowCommands, {
        {{"flow drift list"},
         {"The drift list: what may be called a distraction."}},
        {{"flow drift add (--app <bundle id> | --domain <domain>)"},
         {"Add a rule, matched as a case-insensitive substring."}},
        {{"flow drift remove (<id> | --app <bundle id> | --domain <domain>)"},
         {"Remove a rule; a built-in one is excepted, not deleted."}}}},
    {"flow", {"eval"}, Access::none, FlowCLI::verb, kFlowCommands, {
        {{"flow eval --sensor <AgentWaiting|ChatAboutLane|TurnEnding>",
          "--corpus <path> --out <path>",
          "[--limit N] [--concurrency N] [--no-pack] [--hard] [--no-wait]",
          "[--backend gateway|text|mock|direct]"},
         {"One sensor over a labelled corpus through the app's own pipeline: one",
          "result line per item to the output and a summary beside it ending",
          ".summary.md; progress on standard error. Refused while a flow session is",
          "open; --backend direct reads TAVREL_DEV_VEXOLIN_KEY."}},
        {{"flow eval (--status <id> | --cancel <id>)"},
         {"Follow or stop a running evaluation."}}}},
    {"flow", {"replay"}, Access::none, FlowCLI::verb, kFlowCommands, {
        {{"flow replay --since <48h|7d|YYYY-MM-DD> --out <path>",
          "[--limit N] [--concurrency N] [--backend gateway|mock|direct] [--no-wait]"},
         {"Replay the stored intent checks through the decision path and measure",
          "agreement with what the text path stored."}},
        {{"flow replay (--status <id> | --cancel <id>)"},
         {"Follow or stop a running replay."}}}},
    {"flow", {"profile"}, Access::none, FlowCLI::verb, kFlowCommands, {
        {{"flow profile --rebuild [--sensor <k>] [--judge-only | --packs-only] [--no-wait]"},
         {"Run tonight's sensor audit and pack build now."}},
        {{"flow profile (--status <id> | --cancel <id>)"},
         {"Follow or stop a running rebuild."}}}},
    {"island", {kOtherVerb}, Access::none, IslandCLI::refuseVerb, kIslandCommands, {}},
    {"island", {"state"}, Access::none, IslandCLI::verbAlone, kIslandCommands, {
        {{"island state"},
         {"Open or closed, mode, task state, listening, the hover area."}}}},
    {"island", {"open"}, Access::none, IslandCLI::verbAlone, kIslandCommands, {
        {{"island open"},
         {"Open the island and hold it until close, Esc or a click away."}}}},
    {"island", {"close"}, Access::none, IslandCLI::verbAlone, kIslandCommands, {
        {{"island close"},
         {"Close the island."}}}},
    {"island", {"orbit"}, Access::none, IslandCLI::orbit, kIslandCommands, {
        {{"island orbit (ask | open)"},
         {"Press an orbit exactly as a click would."}}}},
    {"island", {"mic"}, Access::none, IslandCLI::verbAlone, kIslandCommands, {
        {{"island mic"},
         {"Start or end a hands-free dictation in the composer's microphone."}}}},
    // fresh, away and ask are for scripts; the usage text does not show them.
    {"island", {"fresh"}, Access::none, IslandCLI::verbAlone, kIslandCommands, {}},
    {"island", {"away"}, Access::none, IslandCLI::away, kIslandCommands, {}},
    {"island", {"ask"}, Access::none, IslandCLI::ask, kIslandCommands, {}},
    {"notify", {}, Access::none, NotifyCLI::notify, kNotifications, {
        {{"notify \"<title>\" [--body <text>] [--sound <name>|none]",
          "[--open <url|app>] [--from <name>]"},
         {"Put a notification on this Mac through Tavrel. Any script or agent may, with",
          "no setup; you switch senders off on the Shortcuts page. --from defaults to",
          "the agent this ran inside. Always exits 0."}}}},
    {"zuzud-replay", {}, Access::none, notInThisBuild, kListZuzud, {
        {{"zuzud-replay --day YYYY-MM-DD [--out <dir>] [--from HH:MM --to HH:MM] [--max-wakes N]",
          "[--dry-run] [--prompt <file>] [--engine <dir>]"},
         {"The List Zuzud over one past engine day (04:00 to 04:00) as it would have",
          "run then, for the replay scorer. Writes replay-<day>.json,",
          "replay-<day>.decisions.jsonl and scratch-<day>.db, mode 0600, in --out",
          "(default the folder replay/<day>/ of the support directory); never writes",
          "the engine's files. --dry-run answers every model call \"no change\" locally,",
          "with no app; --prompt replays a draft prompt."}}}},
    {"agent", {kOtherVerb}, Access::none, AgentCLI::refuseVerb, kAgentCommands, {}},
    {"agent", {"list"}, Access::none, AgentCLI::list, kAgentCommands, {
        {{"agent list"},
         {"Every AI agent on this Mac, how the app hears from it, whether the memory is",
          "registered in it, and since when."}}}},
    {"agent", {"story"}, Access::none, AgentCLI::story, kAgentCommands, {
        {{"agent story [<session> | latest]"},
         {"One agent session as a sequence (default the newest agent lane)."}}}},
};
// clang-format on

}  // namespace

std::span<const CommandRow> commandTable() { return kTable; }

const CommandRow* findCommand(const std::string& word, const std::vector<std::string>& arguments) {
  const CommandRow* other = nullptr;
  for (const CommandRow& row : commandTable()) {
    if (word != row.word) continue;
    if (row.verbs.size() == 0) return &row;
    for (const char* verb : row.verbs) {
      if (verb == std::string_view(kOtherVerb)) {
        other = &row;
      } else if (!arguments.empty() && arguments.front() == verb) {
        return &row;
      }
    }
  }
  return other;
}

CommandCall callFor(const CommandRow& row, const std::string& word, const GlobalOptions& options) {
  CommandCall call{.options = options, .word = word, .arguments = options.arguments};
  if (row.takesVerb()) {
    call.verb = call.arguments.front();
    call.arguments.erase(call.arguments.begin());
  }
  return call;
}

bool opensReadWrite(Access access, const std::vector<std::string>& arguments) {
  switch (access) {
    case Access::none:
    case Access::reads:
      return false;
    case Access::writes:
      return true;
    case Access::writesWithApply:
      return hasWord(arguments, "--apply");
    case Access::writesUnlessDryRun:
      return !hasWord(arguments, "--dry-run");
  }
  return false;
}

std::string verbError(const std::string& word) {
  std::vector<std::string_view> verbs;
  for (const CommandRow& row : commandTable()) {
    if (word != row.word) continue;
    for (const char* verb : row.verbs) {
      if (verb != std::string_view(kOtherVerb)) verbs.push_back(verb);
    }
  }
  std::string text = word + " takes one verb: ";
  for (size_t i = 0; i < verbs.size(); ++i) {
    if (i > 0) text += i + 1 == verbs.size() ? " or " : ", ";
    text += verbs[i];
  }
  return text + ".";
}

int refuseVerb(const CommandCall& call) { throw CLIError::usage(verbError(call.word)); }

void refuseVerbSaying(const CommandCall& call, const std::string& needsVerb,
                      bool namesUnknownVerb) {
  if (call.arguments.empty() || !namesUnknownVerb) throw CLIError::usage(needsVerb);
  throw CLIError::usage("Unknown " + call.word + " verb \"" + call.arguments.front() + "\".");
}

int notInThisBuild(const CommandCall& call) {
  std::string what = "tavrel " + call.word;
  if (!call.verb.empty()) what += " " + call.verb;
  throw CLIError::failure(what + " is not available in this build of tavrel yet.");
}

}  // namespace tavrel::cli
