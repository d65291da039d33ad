#include "cli/flow_command.h"

#include <gtest/gtest.h>

#include "cli/command_test_support.h"
#include "cli/flow_time.h"
#include "tests/zone_scope.h"

namespace tavrel::cli {
namespace {

using clitest::FakeTransport;

constexpr int64_t kNow = 1782912540000;  // 2026-07-01 13:29 UTC

// A fixed environment: the clock at kNow, `input` on standard input, one ancestor and an
// agent process; counts how often standard input is read.
struct Scripted {
  FakeTransport app;
  std::string input;
  int reads = 0;
  std::vector<std::string> ancestors = {"/usr/bin/zsh"};
  std::optional<FlowCLI::AgentProcess> agent;

  explicit Scripted(FlowReply reply, std::string stdinText = {})
      : app(std::move(reply)), input(std::move(stdinText)) {}

  FlowCLI::Environment env() {
    FlowCLI::Environment e;
    e.transport = &app;
    e.now = kNow;
    e.readStandardInput = [this] {
      ++reads;
      return input;
    };
    e.ancestors = [this] { return ancestors; };
    e.agentProcess = [this] { return agent; };
    e.waitBetweenPolls = [] {};
    return e;
  }
};

FlowReply ok(const std::string& payload) { return FlowReply::ok(payload, "summary"); }

std::optional<CLIError> errorOf(const std::function<void()>& body) {
  try {
    body();
  } catch (const CLIError& e) {
    return e;
  }
  return std::nullopt;
}

TEST(FlowFrameTest, EveryReplyCaseOfOneToolCall) {
  struct Case {
    FlowReply reply;
    std::optional<CLIError> error;
  };
  for (const Case& c : std::vector<Case>{
           {ok(R"({"session":null})"), std::nullopt},
           {ok("[1,2]"), CLIError::failure("Tavrel answered get_flow_status with something that "
                                           "is not a JSON object.")},
           {ok("7"), CLIError::failure("Tavrel answered get_flow_status with something that is "
                                       "not a JSON object.")},
           {FlowReply::refused("no flow session is running"),
            CLIError::failure("no flow session is running")},
           {FlowReply::unreachable("nothing is listening on the Tavrel socket"),
            CLIError::failure("Nothing is listening on the Tavrel socket.")},
           {FlowReply::unreachable("Tavrel did not answer within 1.5 s"),
            CLIError::failure("Tavrel did not answer within 1.5 s.")},
           {FlowReply::notRunning(), CLIError::notRunning()},
       }) {
    Scripted s(c.reply);
    auto error = errorOf([&] { FlowCLI::status({}, s.env()); });
    EXPECT_EQ(error, c.error) << c.reply.debugDescription();
    EXPECT_EQ(s.app.name_, "get_flow_status");
    EXPECT_EQ(s.app.timeout_, std::nullopt);
  }
}

TEST(FlowFrameTest, DispatchRefusesMissingAndUnknownVerbs) {
  Scripted s(ok("{}"));
  EXPECT_EQ(errorOf([&] { FlowCLI::run({}, false, s.env()); }),
            CLIError::usage("flow needs a verb: start, next, recap, status, signal, lane, stop, "
                            "drift, eval, replay, profile, trace, day, feedback."));
  EXPECT_EQ(errorOf([&] { FlowCLI::run({"Status"}, false, s.env()); }),
            CLIError::usage("Unknown flow verb \"Status\"."));
  EXPECT_EQ(s.app.calls_, 0);

  Scripted j(ok(R"({"session":null,"b":"x\/y","a":1})"));
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(FlowCLI::run({"status"}, true, j.env()), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            JSONObject::pretty(j.app.reply_.payloadJSON) + "\n");
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(FlowCLI::run({"status"}, false, j.env()), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "No flow session is running.\n");
}

TEST(FlowFrameTest, CountedAndMessage) {
  EXPECT_EQ(FlowCLI::counted(1, "lane", "lanes"), "1 lane");
  EXPECT_EQ(FlowCLI::counted(0, "lane", "lanes"), "no lanes");
  EXPECT_EQ(FlowCLI::counted(12, "lane", "lanes"), "12 lanes");
  EXPECT_EQ(FlowCLI::counted(-2, "lane", "lanes"), "-2 lanes");
  EXPECT_EQ(FlowCLI::message(CLIError::usage("x.")), "x.");
  EXPECT_EQ(FlowCLI::message(CLIError::noDatabase("/d")), "No Tavrel database at /d.");
  EXPECT_EQ(FlowCLI::message(CLIError::notRunning()), "Tavrel.app is not running.");
}

TEST(FlowFrameTest, SinceInstant) {
  struct Case {
    const char* text;
    std::optional<int64_t> at;
  };
  for (const Case& c : std::vector<Case>{
           {"48h", kNow - 172'800'000},
           {" 7d\t", kNow - 7 * 86'400'000LL},
           {"1.5d", kNow - 129'600'000},
           {"0.5h", kNow - 1'800'000},
           {"2025-09-06", 1757116800000},
           {"48H", std::nullopt},
           {"0h", std::nullopt},
           {"-3d", std::nullopt},
           {"30m", std::nullopt},
           {"2w", std::nullopt},
           {"h", std::nullopt},
           {".d", std::nullopt},
           {"2025-09-06T10:00:00Z", std::nullopt},
           {"2025-02-30", std::nullopt},
           {"", std::nullopt},
           {"1e300d", std::nullopt},
           {"99999999999999999999h", std::nullopt},
       }) {
    EXPECT_EQ(FlowCLI::sinceInstant(c.text, kNow), c.at) << c.text;
  }
}

TEST(FlowTimeTest, SpanAndMinutes) {
  for (auto [ms, text] : std::vector<std::pair<int64_t, const char*>>{{59'999, "under a minute"},
                                                                      {60'000, "1m"},
                                                                      {3'599'999, "59m"},
                                                                      {3'600'000, "1h"},
                                                                      {5'400'000, "1h 30m"},
                                                                      {7'260'000, "2h 1m"},
                                                                      {-5, "under a minute"}}) {
    EXPECT_EQ(FlowTime::span(ms), text) << ms;
  }
  for (auto [text, minutes] :
       std::vector<std::pair<const char*, std::optional<int64_t>>>{{"90m", 90},
                                                                   {"2h", 120},
                                                                   {"90s", 1},
                                                                   {"1d", 1440},
                                                                   {"45", 45},
                                                                   {"0", 0},
                                                                   {"-5", -5},
                                                                   {"59s", std::nullopt},
                                                                   {"1.5h", std::nullopt},
                                                                   {"2h30m", std::nullopt},
                                                                   {"h", std::nullopt},
                                                                   {"", std::nullopt}}) {
    EXPECT_EQ(FlowTime::minutes(text), minutes) << text;
  }
}

TEST(FlowTimeTest, NextOccurrenceOnBothChangeDaysInBerlin) {
  tavrel::testing::ZoneScope zone("Europe/Berlin");
  struct Case {
    const char* text;
    int64_t after;
    std::optional<int64_t> at;
  };
  for (const Case& c : std::vector<Case>{
           // 2026-03-29: 02:00 CET jumps to 03:00 CEST; 02:30 does not exist.
           {"02:30", 1774738800000, 1774746000000},
           {"03:30", 1774738800000, 1774747800000},
           // 2026-10-25: 03:00 CEST falls back to 02:00 CET; 02:30 is shown twice.
           {"02:30", 1792879200000, 1792888200000},
           {"02:30", 1792889100000, 1792978200000},
           {"4:00", 1792879200000, 1792897200000},
           // 15:30 in summer is 13:30 UTC: a minute ahead, then tomorrow once it is reached.
           {"15:30", kNow, kNow + 60'000},
           {"15:30", kNow + 60'000, 1782999000000},
           {"9:5", kNow, std::nullopt},
           {"24:00", kNow, std::nullopt},
           {"12:60", kNow, std::nullopt},
           {"1530", kNow, std::nullopt},
           {"3pm", kNow, std::nullopt},
           {"+1:30", kNow, std::nullopt},
           {"1:30:00", kNow, std::nullopt},
           {"", kNow, std::nullopt},
       }) {
    EXPECT_EQ(FlowTime::nextOccurrence(c.text, c.after), c.at) << c.text << " " << c.after;
  }
}

TEST(FlowStartTest, ArgumentsSentAndRefusals) {
  tavrel::testing::ZoneScope zone("UTC");
  struct Case {
    std::vector<std::string> words;
    std::string arguments;  // empty: refused with `error`
    std::string error;
  };
  for (const Case& c : std::vector<Case>{
           {{}, R"({"source":"cli"})", ""},
           {{"--for", "12h"}, R"({"minutes":720,"source":"cli"})", ""},
           {{"--for", "90"}, R"({"minutes":90,"source":"cli"})", ""},
           {{"--for=90m"}, R"({"minutes":90,"source":"cli"})", ""},
           {{"--until", "13:30"}, R"({"end_at":1782912600000,"source":"cli"})", ""},
           {{"--until", "09:05"}, R"({"end_at":1782983100000,"source":"cli"})", ""},
           {{"--for", "721"}, "", "--for must be between 1m and 12h, not \"721\"."},
           {{"--for", "13h"}, "", "--for must be between 1m and 12h, not \"13h\"."},
           {{"--for", "0"}, "", "--for must be between 1m and 12h, not \"0\"."},
           {{"--for", "30s"}, "", "--for takes a span like 90m or 2h, not \"30s\"."},
           {{"--until", "9:5"}, "", "--until takes a 24-hour time like 15:30, not \"9:5\"."},
           {{"--until", "17:30", "--for", "1h"},
            "",
            "flow start takes --until or --for, not both."},
           {{"tomorrow"}, "", "flow start takes no positional arguments."},
           {{"--for"}, "", "--for needs a value."},
       }) {
    Scripted s(
        ok(R"({"session_id":12,"started_at":1782912540000,"planned_end_at":1782917940000})"));
    auto error = errorOf([&] {
      EXPECT_EQ(FlowCLI::start(c.words, s.env()).text,
                "Flow session 12 started, 1h 30m, until 14:59.");
    });
    if (c.arguments.empty()) {
      EXPECT_EQ(error, CLIError::usage(c.error));
      EXPECT_EQ(s.app.calls_, 0);
    } else {
      EXPECT_EQ(error, std::nullopt);
      EXPECT_EQ(s.app.name_, "flow_start");
      EXPECT_EQ(s.app.arguments_, c.arguments);
    }
  }
  Scripted bare(ok("{}"));
  EXPECT_EQ(FlowCLI::start({}, bare.env()).text,
            "Flow session 0 started, under a minute, until 13:29.");
}

TEST(FlowSessionTest, StatusNextAndRecapWording) {
  const std::string session =
      R"("session":{"session_id":12,"waiting":2,"lanes":3,"planned_end_at":)" +
      std::to_string(kNow + 2'700'000) + "}";
  const std::string lane =
      R"({"title":"Fix the login form","lane_id":4,"pending":"needs_input","reason":"due"})";
  struct Case {
    std::vector<std::string> verb;
    std::string payload;
    std::string text;
  };
  for (const Case& c : std::vector<Case>{
           {{"status"}, "{" + session + "}", "Flow session 12: 2 waiting, 3 lanes, 45m left."},
           {{"status", "--all"},
            "{" + session + R"(,"waiting":0,"window_read":{"calls_last_minute":1,)" +
                R"("bucket_per_minute":10,"calls_today":37,"decisions_last_hour":5}})",
            "Flow session 12: nothing waiting, 3 lanes, 45m left. window_read: 1/10 this "
            "minute, 37 today, 5 decision(s) in the last hour."},
           {{"status"},
            R"({"session":{"source":"ambient","lanes":1},"window_read":{}})",
            "Flow session 0: nothing waiting, 1 lane, no planned end. window_read: 0/0 this "
            "minute, 0 today, 0 decision(s) in the last hour."},
           {{"status"},
            R"({"session":{"planned_end_at":9223372036854775807}})",
            "Flow session 0: nothing waiting, no lanes, no planned end."},
           {{"status"},
            R"({"session":{"planned_end_at":1}})",
            "Flow session 0: nothing waiting, no lanes, past its end."},
           {{"next"},
            "{" + session + R"(,"ranked":[)" + lane + "]}",
            "Next: Fix the login form \u2014 needs input (lane 4)."},
           {{"recap"},
            "{" + session +
                R"(,"ranked":[{"pending":"none","reason":"previous_front","lane_id":2}]})",
            "Where you were: an untitled lane \u2014 where you were (lane 2); 2 waiting, 45m "
            "left."},
           {{"next"},
            R"({"session":{"session_id":7,"lanes":1},"ranked":[]})",
            "Flow session 7: 1 open lane, nothing ready to do next."},
           {{"recap"},
            R"({"session":{"session_id":7,"lanes":3}})",
            "Back in flow session 7: 3 open lanes, nothing ready to do next, past its end."},
           {{"next"}, R"({"session":{"session_id":7}})", "Flow session 7 has no lanes yet."},
           {{"recap"},
            R"({"session":{"session_id":7,"source":"ambient"}})",
            "Back in flow session 7: no lanes yet, no planned end."},
           {{"next"}, R"({"session":null})", "No flow session is running."},
       }) {
    Scripted s(ok(c.payload));
    std::vector<std::string> rest(c.verb.begin() + 1, c.verb.end());
    FlowCLI::FlowAnswer answer = c.verb[0] == "status"
                                     ? FlowCLI::status(rest, s.env())
                                     : FlowCLI::pull(rest, c.verb[0] == "recap", s.env());
    EXPECT_EQ(answer.text, c.text) << c.payload;
    EXPECT_EQ(answer.json, c.payload);
  }
  Scripted s(ok("{}"));
  FlowCLI::status({"--all"}, s.env());
  EXPECT_EQ(s.app.arguments_, R"({"all_lanes":true})");
  FlowCLI::pull({}, true, s.env());
  EXPECT_EQ(s.app.arguments_, R"({"recap":true})");
  EXPECT_EQ(errorOf([&] { FlowCLI::status({"extra"}, s.env()); }),
            CLIError::usage("flow status takes no arguments but --all."));
  EXPECT_EQ(errorOf([&] { FlowCLI::pull({"--all"}, false, s.env()); }),
            CLIError::usage("Unknown option --all."));
  EXPECT_EQ(errorOf([&] { FlowCLI::pull({"x"}, true, s.env()); }),
            CLIError::usage("flow recap takes no arguments."));
}

TEST(FlowSessionTest, DescribeWordsTheWhy) {
  for (auto [pending, reason, why] : std::vector<std::tuple<const char*, const char*, const char*>>{
           {"none", "fill_the_wait", "something while you wait"},
           {"needs_permission", "due", "needs permission"},
           {"none", "untouched", "untouched"},
           {"review_requested", "", "review requested"},
           {"", "", "open"}}) {
    json::Object lane{{"title", "T"}, {"lane_id", 3}};
    if (*pending) lane.emplace_back("pending", pending);
    if (*reason) lane.emplace_back("reason", reason);
    EXPECT_EQ(FlowCLI::describe(JSONObject(lane)), std::string("T \u2014 ") + why + " (lane 3)");
  }
}

TEST(FlowLaneStopTest, ArgumentsAndWording) {
  struct Case {
    std::vector<std::string> words;
    bool stop;
    std::string payload;
    std::string arguments;  // empty: refused with `text`
    std::string text;
  };
  for (const Case& c : std::vector<Case>{
           {{"--by-hand", "4"},
            false,
            R"({"lane":{"title":"Fix the login form"}})",
            R"({"by_hand":true,"lane_id":4})",
            "Lane 4 is yours by hand: Fix the login form."},
           {{"--by-hand=+4"},
            false,
            "{}",
            R"({"by_hand":true,"lane_id":4})",
            "Lane 4 is yours by hand: lane 4."},
           {{"4"}, false, "", "", "flow lane takes the lane id after --by-hand, not on its own."},
           {{}, false, "", "", "flow lane needs --by-hand <id>."},
           {{"--by-hand", "0"}, false, "", "", "--by-hand takes a lane id, not \"0\"."},
           {{"--by-hand", "-2"}, false, "", "", "--by-hand takes a lane id, not \"-2\"."},
           {{"--by-hand", "x"}, false, "", "", "--by-hand takes a lane id, not \"x\"."},
           {{"--pin", "4"}, false, "", "", "Unknown option --pin."},
           {{},
            true,
            R"({"session_id":12,"started_at":0,"ended_at":5400000,"lanes":0})",
            R"({"reason":"stop"})",
            "Flow session 12 ended after 1h 30m, no lanes."},
           {{"--session-id", "12"},
            true,
            R"({"session_id":12,"started_at":9,"ended_at":1,"lanes":1})",
            R"({"reason":"stop","session_id":12})",
            "Flow session 12 ended after under a minute, 1 lane."},
           {{"--session-id", "0"}, true, "", "", "--session-id takes a positive session id."},
           {{"--session-id", "abc"}, true, "", "", "--session-id takes a positive session id."},
           {{"now"}, true, "", "", "flow stop takes only --session-id <id>."},
       }) {
    Scripted s(ok(c.payload.empty() ? "{}" : c.payload));
    std::string text;
    auto error = errorOf([&] {
      text = (c.stop ? FlowCLI::stop(c.words, s.env()) : FlowCLI::lane(c.words, s.env())).text;
    });
    if (c.arguments.empty()) {
      EXPECT_EQ(error, CLIError::usage(c.text));
      EXPECT_EQ(s.app.calls_, 0);
    } else {
      EXPECT_EQ(error, std::nullopt);
      EXPECT_EQ(s.app.name_, c.stop ? "flow_stop" : "flow_lane");
      EXPECT_EQ(s.app.arguments_, c.arguments);
      EXPECT_EQ(text, c.text);
    }
  }
}

TEST(FlowSignalTest, LinesBeforeTheCall) {
  struct Case {
    std::vector<std::string> words;
    std::string input;
    bool reads;
    std::string line;
  };
  for (const Case& c : std::vector<Case>{
           {{}, "", true, "nothing arrived on stdin, so there was nothing to send."},
           {{}, " \n\t\n", true, "nothing arrived on stdin, so there was nothing to send."},
           {{}, "[1,2]", true, "stdin was not a JSON object, so there was nothing to send."},
           {{"--provider", "Codex"},
            "{}",
            false,
            "\"Codex\" is not an agent Tavrel has a hook for, so nothing was sent."},
           {{"extra"},
            "{}",
            false,
            "flow signal takes the payload on stdin, not as arguments, so nothing was sent."},
           {{"--verbose"}, "{}", false, "Unknown option --verbose. Nothing was sent."},
           {{"--provider"}, "{}", false, "--provider needs a value. Nothing was sent."},
           {{},
            std::string(FlowCLI::kSignalPayloadLimit + 1, ' '),
            true,
            "the payload is over 8000000 bytes, so nothing was sent."},
       }) {
    Scripted s(ok("{}"), c.input);
    FlowCLI::FlowSignalOutcome outcome = FlowCLI::signal(c.words, s.env());
    EXPECT_EQ(outcome.line, "tavrel flow signal: " + c.line);
    EXPECT_EQ(outcome.json, std::nullopt);
    EXPECT_EQ(s.reads, c.reads ? 1 : 0) << c.line;
    EXPECT_EQ(s.app.calls_, 0);
  }
}

TEST(FlowSignalTest, EveryReplyIsOneLine) {
  struct Case {
    std::string input;
    FlowReply reply;
    std::string line;
  };
  const std::string stop = R"( {"hook_event_name":"Stop","session_id":"s1"} )";
  const std::string anonymous = R"({"session_id":"s1"})";
  for (const Case& c : std::vector<Case>{
           {stop, FlowReply::notRunning(),
            "Tavrel is not running, so the Stop signal was dropped."},
           {anonymous, FlowReply::notRunning(),
            "Tavrel is not running, so the hook signal was dropped."},
           {stop, FlowReply::unreachable("nothing is listening on the Tavrel socket"),
            "nothing is listening on the Tavrel socket, so the Stop signal was dropped."},
           {stop, FlowReply::refused("flow is\nunavailable"),
            "Tavrel would not take it (flow is unavailable), so the Stop signal was dropped."},
           {stop, ok("[1]"),
            "Tavrel answered with something unreadable, so the Stop signal was dropped."},
           {stop, ok(R"({"note":"recorded","applied":0})"),
            "no flow session is running, so the Stop signal changed nothing."},
           {stop, ok(R"({"note":"moved","applied":1,"lane_id":7,"waiting":0})"),
            "Stop moved lane 7; nothing waiting."},
           {R"({"event":"UserPromptSubmit"})",
            ok(R"({"note":"subagent","applied":0,"waiting":null})"),
            "no flow session is running, so the UserPromptSubmit signal changed nothing."},
           {R"({"event":"UserPromptSubmit"})", ok(R"({"note":"subagent","waiting":0})"),
            "UserPromptSubmit changed nothing (subagent); nothing waiting."},
           {R"({"hook":"Notification","event":""})", ok(R"({"applied":2,"waiting":1})"),
            "Notification applied; 1 waiting."},
           {anonymous, ok(R"({"applied":1,"waiting":3})"), "the hook applied; 3 waiting."},
           {anonymous, ok(R"({"waiting":3})"), "the hook changed nothing (recorded); 3 waiting."},
           {stop, ok(R"({"note":"unreadable"})"),
            "Tavrel could not read the payload, so the Stop signal changed nothing."},
       }) {
    Scripted s(c.reply, c.input);
    FlowCLI::FlowSignalOutcome outcome = FlowCLI::signal({}, s.env());
    EXPECT_EQ(outcome.line, "tavrel flow signal: " + c.line);
    EXPECT_EQ(outcome.json.has_value(),
              c.reply.kind == FlowReply::Kind::ok && c.reply.payloadJSON != "[1]");
  }
}

TEST(FlowSignalTest, ArgumentsCarryThePayloadAndTheAncestry) {
  Scripted s(ok("{}"), "\n {\"hook_event_name\":\"Stop\"}\n");
  FlowCLI::Environment env = s.env();
  env.termProgram = " iTerm.app\n";
  s.ancestors = {"/bin/zsh", "/usr/local/bin/claude"};
  s.agent = FlowCLI::AgentProcess{4242, 1700000000123};
  FlowCLI::signal({"--provider", "codex"}, env);
  EXPECT_EQ(s.app.name_, "flow_signal");
  EXPECT_EQ(s.app.arguments_, R"({"agent_pid":4242,"agent_started_at":1700000000123,)"
                              R"("ancestors":["\/bin\/zsh","\/usr\/local\/bin\/claude"],)"
                              R"("payload":"{\"hook_event_name\":\"Stop\"}","provider":"codex",)"
                              R"("term_program":"iTerm.app"})");

  Scripted bare(ok("{}"), "{}");
  FlowCLI::Environment plain = bare.env();
  plain.termProgram = "  ";
  bare.ancestors.clear();
  FlowCLI::signal({}, plain);
  EXPECT_EQ(bare.app.arguments_, R"({"payload":"{}","provider":"claude_code"})");
}

}  // namespace
}  // namespace tavrel::cli

namespace tavrel::cli {
namespace {

TEST(FlowDriftTest, GrammarSendsOneCallOrRefuses) {
  struct Case {
    std::vector<std::string> words;
    std::string arguments;  // empty: refused with `error`
    std::string error;
  };
  for (const Case& c : std::vector<Case>{
           {{"list"}, R"({"action":"list"})", ""},
           {{"add", "--app", "  com.example.game \n"},
            R"({"action":"add","kind":"app","pattern":"com.example.game"})",
            ""},
           {{"add", "--domain=news.example"},
            R"({"action":"add","kind":"domain","pattern":"news.example"})",
            ""},
           {{"remove", "+4"}, R"({"action":"remove","id":4})", ""},
           {{"remove", "--domain", "x.example"},
            R"({"action":"remove","kind":"domain","pattern":"x.example"})",
            ""},
           {{}, "", "flow drift needs list, add or remove."},
           {{"add", "--domain", "   "},
            "",
            "flow drift add needs --app <bundle id> or --domain <domain>."},
           {{"add"}, "", "flow drift add needs --app <bundle id> or --domain <domain>."},
           {{"add", "--app", "a", "b"},
            "",
            "flow drift add takes --app <bundle id> or --domain <domain>, nothing else."},
           {{"remove", "0"}, "", "flow drift remove takes a rule id, not \"0\"."},
           {{"remove", "-3"}, "", "flow drift remove takes a rule id, not \"-3\"."},
           {{"remove", "x"}, "", "flow drift remove takes a rule id, not \"x\"."},
           {{"remove", "4", "7"}, "", "flow drift remove takes a rule id, not \"4 7\"."},
           {{"remove", "4", "--app", "a"},
            "",
            "flow drift remove takes a rule id or --app / --domain, not both."},
           {{"remove"},
            "",
            "flow drift remove needs a rule id, --app <bundle id> or --domain <domain>."},
           {{"list", "--domain", "d"}, "", "flow drift list takes no arguments."},
           {{"purge", "--app", "a", "--domain", "d"},
            "",
            "flow drift purge takes --app or --domain, not both."},
           {{"purge"}, "", "Unknown flow drift action \"purge\". Use list, add or remove."},
           {{"add", "--app"}, "", "--app needs a value."},
       }) {
    Scripted s(ok(R"({"rule":{"id":9,"kind":"app","pattern":"com.example.game"}})"));
    auto error = errorOf([&] { FlowCLI::drift(c.words, s.env()); });
    if (c.arguments.empty()) {
      EXPECT_EQ(error, CLIError::usage(c.error));
      EXPECT_EQ(s.app.calls_, 0);
    } else {
      EXPECT_EQ(error, std::nullopt);
      EXPECT_EQ(s.app.name_, "flow_drift");
      EXPECT_EQ(s.app.arguments_, c.arguments);
    }
  }
}

TEST(FlowDriftTest, RepliesInOneLineEach) {
  struct Case {
    std::vector<std::string> words;
    std::string payload;
    std::string text;
  };
  for (
      const Case& c : std::vector<Case>{
          {{"list"},
           R"({"rules":[{"id":1,"source":"builtin","kind":"domain","pattern":"news.example","hits":1},)"
           R"({"id":2,"source":"user","kind":"app","pattern":"com.game","hits":2},)"
           R"({"hits":true},"x"]})",
           "1\tbuiltin\tdomain\tnews.example\t1 hit\n2\tuser\tapp\tcom.game\t2 hits\n0\t?\t?\t"},
          {{"list"}, R"({"rules":[]})", "The drift list is empty."},
          {{"add", "--app", " com.game "},
           R"({"rule":{"id":9}})",
           "Drift rule 9 added: app com.game."},
          {{"add", "--app", "com.game"}, "{}", "Drift rule 0 added: app com.game."},
          {{"remove", "4"},
           R"({"rule":{"id":4,"kind":"domain","pattern":"x.example"}})",
           "Drift rule 4 removed: domain x.example."},
          {{"remove", "1"},
           R"({"rule":{"id":1,"kind":"domain","pattern":"news.example"},"exception":{"id":5}})",
           "Built-in drift rule 1 excepted: domain news.example will not be alerted. Remove the "
           "exception to put it back."},
          {{"remove", "1"}, "{}", "Drift rule 0 removed: ? ."},
      }) {
    Scripted s(ok(c.payload));
    FlowCLI::FlowAnswer answer = FlowCLI::drift(c.words, s.env());
    EXPECT_EQ(answer.text, c.text) << c.payload;
    EXPECT_EQ(answer.json, c.payload);
  }
}

}  // namespace
}  // namespace tavrel::cli

namespace tavrel::cli {
namespace {

TEST(FlowTraceLogTest, KeepsTheFlowLinesShortenedAndIndented) {
  EXPECT_EQ(FlowTraceLog::keep(""), "_nothing logged in this window_");
  EXPECT_EQ(FlowTraceLog::keep("Timestamp Ty Process\nFiltering the log data\n\n"),
            "_nothing logged in this window_");
  EXPECT_EQ(FlowTraceLog::keep("2026-07-01 13:29:01.123456+0200 Df Tavrel[1:2] "
                               "[app.tavrel.Tavrel:flow] lane 4 moved\n"
                               "2026-07-01 13:29:02.000 Df Tavrel [x:flow] focus ?\u2192mail\n"
                               "2026-07-01 13:29:03.000 Df Tavrel [x:flow] focus away\u2192away\n"
                               "a line without the category\n"
                               "lone[x:flow] \xff\n"),
            "    13:29:01 lane 4 moved\n    a line without the category\n    \uFFFD \uFFFD");
}

}  // namespace
}  // namespace tavrel::cli

namespace tavrel::cli {
namespace {

// Answers the calls with `replies` in order (the last one again when they run out) and
// remembers every call's arguments.
class Sequence : public FlowTransport {
 public:
  explicit Sequence(std::vector<std::string> payloads) : payloads_(std::move(payloads)) {}
  FlowReply call(const std::string& name, const std::string& argumentsJSON,
                 std::optional<double> timeout) override {
    calls.push_back(name + " " + argumentsJSON);
    timeouts.push_back(timeout);
    size_t i = std::min(next_++, payloads_.size() - 1);
    return FlowReply::ok(payloads_[i], "");
  }
  std::vector<std::string> calls;
  std::vector<std::optional<double>> timeouts;

 private:
  std::vector<std::string> payloads_;
  size_t next_ = 0;
};

FlowCLI::Environment sequenceEnv(Sequence& app, int* waits) {
  Scripted s(ok("{}"));
  FlowCLI::Environment e = s.env();
  e.transport = &app;
  e.ancestors = [] { return std::vector<std::string>{}; };
  e.agentProcess = [] { return std::optional<FlowCLI::AgentProcess>(); };
  e.readStandardInput = [] { return std::string(); };
  e.waitBetweenPolls = [waits] { ++*waits; };
  return e;
}

TEST(FlowJobsTest, PollingFortyItemsShowsTheTenthsReached) {
  Sequence app({R"({"job_id":"j1","kind":"eval","total":40})",
                R"({"job_id":"j1","kind":"eval","state":"running","done":0,"total":40})",
                R"({"job_id":"j1","kind":"eval","state":"","done":3,"total":40})",
                R"({"job_id":"j1","kind":"eval","state":"running","done":4,"total":40,"errors":1})",
                R"({"job_id":"j1","kind":"eval","state":"done","done":40,"total":40,"errors":2,)"
                R"("note":"ece 0.04","out":"/tmp/e.jsonl"})"});
  int waits = 0;
  ::testing::internal::CaptureStderr();
  FlowCLI::FlowAnswer answer =
      FlowCLI::eval({"--sensor", "TurnEnding", "--corpus", "/c.jsonl", "--out", "/tmp/e.jsonl"},
                    sequenceEnv(app, &waits));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "tavrel flow: 0 / 40\ntavrel flow: 4 / 40, 1 error(s)\ntavrel flow: 40 / 40, 2 "
            "error(s)\n");
  EXPECT_EQ(answer.text, "Eval j1 done: 40 / 40, 2 error(s). ece 0.04 \u2192 /tmp/e.jsonl.");
  EXPECT_EQ(waits, 4);
  ASSERT_EQ(app.calls.size(), 5u);
  EXPECT_EQ(app.calls[0],
            R"(flow_sensor_eval {"action":"start","backend":"gateway","corpus":"\/c.jsonl",)"
            R"("hard":false,"no_pack":false,"out":"\/tmp\/e.jsonl","sensor":"TurnEnding"})");
  EXPECT_EQ(app.calls[1], R"(flow_sensor_eval {"action":"status","job_id":"j1"})");
  for (auto timeout : app.timeouts) EXPECT_EQ(timeout, 30.0);
}

TEST(FlowJobsTest, StartsAndFollowsWithoutWaiting) {
  struct Case {
    std::vector<std::string> words;
    std::string payload;
    std::string call;  // empty: refused with `text`
    std::string text;
  };
  for (const Case& c : std::vector<Case>{
           {{"eval", "--sensor", "X", "--corpus", "/c", "--out", "/o", "--no-wait", "--hard",
             "--limit", "5", "--backend", "mock"},
            R"({"job_id":"e1"})",
            R"(flow_sensor_eval {"action":"start","backend":"mock","corpus":"\/c","hard":true,)"
            R"("limit":5,"no_pack":false,"out":"\/o","sensor":"X"})",
            "Eval e1 started, reading the corpus. Follow it with tavrel flow eval --status e1."},
           {{"eval", "--sensor", "X", "--corpus", "/c", "--out", "/o", "--no-wait"},
            R"({"job_id":"e1","total":12})",
            "",
            "Eval e1 started: 12 item(s). Follow it with tavrel flow eval --status e1."},
           {{"replay", "--since", "48h", "--out", "/o", "--no-wait", "--concurrency", "8"},
            R"({"job_id":"r1"})",
            R"(flow_intent_replay {"action":"start","backend":"gateway","concurrency":8,)"
            R"("out":"\/o","since":1782739740000})",
            "Replay r1 started. Follow it with tavrel flow replay --status r1."},
           {{"profile", "--rebuild", "--sensor", "TurnEnding", "--judge-only", "--no-wait"},
            R"({"job_id":"p1"})",
            R"(flow_profile_rebuild {"action":"start","judge_only":true,"packs_only":false,)"
            R"("sensor":"TurnEnding"})",
            "Rebuild p1 started. Follow it with tavrel flow profile --status p1."},
           {{"replay", "--status", "r1", "--backend", "bogus"},
            R"({"job_id":"r1","kind":"replay","state":"cancelled"})",
            R"(flow_intent_replay {"action":"status","job_id":"r1"})",
            "Replay r1 cancelled."},
           {{"profile", "--cancel", "p1"},
            R"({"job_id":"p1","state":"failed"})",
            R"(flow_profile_rebuild {"action":"cancel","job_id":"p1"})",
            "Rebuild p1 failed."},
       }) {
    Sequence app({c.payload});
    int waits = 0;
    FlowCLI::Environment env = sequenceEnv(app, &waits);
    std::vector<std::string> rest(c.words.begin() + 1, c.words.end());
    FlowCLI::FlowAnswer answer = c.words[0] == "eval"     ? FlowCLI::eval(rest, env)
                                 : c.words[0] == "replay" ? FlowCLI::replay(rest, env)
                                                          : FlowCLI::profile(rest, env);
    EXPECT_EQ(answer.text, c.text);
    EXPECT_EQ(answer.json, c.payload);
    if (!c.call.empty()) {
      EXPECT_EQ(app.calls.at(0), c.call);
    }
    EXPECT_EQ(waits, 0);
  }
}

TEST(FlowJobsTest, RefusalsAndStoppedJobs) {
  struct Case {
    std::vector<std::string> words;
    std::string payload;
    std::string error;
    bool calls;
  };
  const std::string keyless =
      "flow eval --backend direct reads TAVREL_DEV_VEXOLIN_KEY from the environment, and it is "
      "not set.";
  unsetenv("TAVREL_DEV_VEXOLIN_KEY");
  for (const Case& c : std::vector<Case>{
           {{"eval", "--status", "e1", "--backend", "bogus"},
            "{}",
            "flow eval --backend takes gateway, text, mock or direct.",
            false},
           {{"eval", "--status", "e1", "--backend", "direct"}, "{}", keyless, false},
           {{"eval", "x"}, "{}", "flow eval takes options only.", false},
           {{"eval", "--corpus", "/c"},
            "{}",
            "flow eval needs --sensor <AgentWaiting|ChatAboutLane|TurnEnding>.",
            false},
           {{"eval", "--sensor", "X", "--corpus", "c", "--out", "/o"},
            "{}",
            "flow eval needs --corpus <absolute path>.",
            false},
           {{"eval", "--sensor", "X", "--corpus", "/c"},
            "{}",
            "flow eval needs --out <absolute path>.",
            false},
           {{"replay", "--since", "0h", "--out", "/o"},
            "{}",
            "flow replay needs --since <hours, e.g. 48h> or <YYYY-MM-DD>.",
            false},
           {{"replay", "--since", "2d"}, "{}", "flow replay needs --out <absolute path>.", false},
           {{"replay", "--since", "2d", "--out", "/o", "--backend", "text"},
            "{}",
            "flow replay --backend takes gateway, mock or direct.",
            false},
           {{"profile"},
            "{}",
            "flow profile needs --rebuild, --status <id> or --cancel <id>.",
            false},
           {{"profile", "--rebuild", "--judge-only", "--packs-only"},
            "{}",
            "flow profile takes --judge-only or --packs-only, not both.",
            false},
           {{"profile", "--rebuild"},
            R"({"job":"p1"})",
            "Tavrel started the rebuild but did not say which job it is.",
            true},
           {{"eval", "--status", "e1"},
            R"({"job_id":"e1","state":"refused","refused_line":7,"refused_reason":"no label"})",
            "The corpus is malformed: line 7: no label. Nothing was measured.",
            true},
           {{"eval", "--status", "e1"},
            R"({"job_id":"e1","state":"refused"})",
            "The corpus was refused: the corpus could not be read. Nothing was measured.",
            true},
           {{"replay", "--status", "r1"},
            R"({"state":"failed"})",
            "Job ? failed: it stopped on something it could not do.",
            true},
           {{"replay", "--since", "7d", "--out", "/o"},
            R"({"job_id":"r1","state":"interrupted"})",
            "Job r1 stopped: a flow session opened.",
            true},
       }) {
    Sequence app({c.payload});
    int waits = 0;
    FlowCLI::Environment env = sequenceEnv(app, &waits);
    std::vector<std::string> rest(c.words.begin() + 1, c.words.end());
    auto error = errorOf([&] {
      if (c.words[0] == "eval") FlowCLI::eval(rest, env);
      if (c.words[0] == "replay") FlowCLI::replay(rest, env);
      if (c.words[0] == "profile") FlowCLI::profile(rest, env);
    });
    ASSERT_TRUE(error) << c.error;
    EXPECT_EQ(error->value(), c.error);
    EXPECT_EQ(error->kind(), c.calls ? CLIError::Kind::failure : CLIError::Kind::usage);
    EXPECT_EQ(!app.calls.empty(), c.calls) << c.error;
  }
}

TEST(FlowJobsTest, GivesUpAfterThreeThousandSixHundredPolls) {
  Sequence app({R"({"job_id":"j9","kind":"replay"})", R"({"job_id":"j9","state":"running"})"});
  int waits = 0;
  auto error = errorOf([&] {
    FlowCLI::replay({"--since", "2025-09-06", "--out", "/o"}, sequenceEnv(app, &waits));
  });
  EXPECT_EQ(error, CLIError::failure("Job j9 is still running after 2h; it was left alone. "
                                     "Follow it with --status j9."));
  EXPECT_EQ(waits, 3600);
  EXPECT_EQ(app.calls.size(), 3601u);
}

TEST(FlowJobsTest, JobLine) {
  EXPECT_EQ(FlowCLI::jobLine(*JSONObject::parse(R"({"job_id":"p2","state":"done"})")),
            "Rebuild p2 done.");
  EXPECT_EQ(FlowCLI::jobLine(*JSONObject::parse(R"({"kind":"replay","total":0,"errors":0})")),
            "Replay ? running.");
}

}  // namespace
}  // namespace tavrel::cli
