// `tavrel intent list`, `stats` and `label` run as a user runs them, on an app database made
// by the store's migrations and holding a handful of taps, with the app host stand-in
// (tests/helpers/app_host.cc) recording the verdicts of `label` in that same file.
#include <gtest/gtest.h>

#include <memory>

#include "platform/json.h"
#include "store/labels/decision_labels.h"
#include "store/labels/invocations.h"
#include "store/tavrel_store.h"
#include "tests/e2e/e2e_support.h"
#include "tests/e2e/live_process.h"

namespace tavrel::e2e {
namespace {

// 2026-12-01 10:00:00 UTC.
constexpr int64_t kTapsStart = 1'796'119'200'000;
constexpr int64_t kTapMinute = 60'000;

store::InvocationRecord makeTap(int64_t minute, std::string app, std::string prior, std::string act,
                                std::string source) {
  store::InvocationRecord r;
  r.at = kTapsStart + minute * kTapMinute;
  r.gesture = "double_option";
  r.appBundleID = std::move(app);
  r.register_ = "casual";
  r.prior = std::move(prior);
  r.act = std::move(act);
  r.source = std::move(source);
  return r;
}

// A support folder whose database holds six taps (ids 1 to 6, a minute apart, the third
// already graded "confirmed").
class TapFolder {
 public:
  TapFolder() {
    auto store = store::TavrelStore::open(db());
    store::DecisionLabelRecord label;
    label.role = "intent";
    label.question = "act";
    label.kind = "choice";
    label.stateJSON = R"({"field":"Hi team,\nthe build is green","selection":"build"})";
    label.questionJSON = "{}";
    label.answerJSON = "{}";
    label.servedBy = "decision";
    label.model = "fast";
    label.createdAt = kTapsStart;
    int64_t labelID = store::insertDecisionLabel(*store, label);

    auto t1 = makeTap(0, "com.apple.mail", "polish_field", "polish_field", "rules");
    t1.fieldChars = 12;
    t1.latencyMs = 3;
    t1.outcome = "written";
    t1.totalMs = 800;
    auto t2 = makeTap(1, "com.tinyspeck.slackmacgap", "polish_field", "rewrite_selection", "pell");
    t2.register_ = "chat";
    t2.proposed = "rewrite_selection";
    t2.confidence = 0.87;
    t2.model = "fast";
    t2.latencyMs = 240;
    t2.labelID = labelID;
    auto t3 = makeTap(2, "org.example.averyveryverylongappname", "draft_from_empty",
                      "answer_question", "pell");
    t3.proposed = "answer_question";
    t3.confidence = 0.55;
    t3.latencyMs = 90;
    t3.outcome = "written";
    t3.totalMs = 1200;
    auto t4 = makeTap(3, "Notes", "follow_instruction", "follow_instruction", "rules");
    auto t5 = makeTap(4, "com.apple.TextEdit", "polish_field", "polish_field", "rules");
    auto t6 = makeTap(5, "com.apple.Safari", "answer_question", "answer_question", "rules");
    for (const auto* t : {&t1, &t2, &t3, &t4, &t5, &t6}) store::insertInvocation(*store, *t);
    store::correctInvocation(*store, 3, "confirmed", kTapsStart + 10 * kTapMinute);
    store->close();
  }

  std::string db() const { return dir_.file("tavrel.sqlite"); }

  RunResult tavrel(std::vector<std::string> args, const std::string& input = "",
                   const std::string& socket = "") const {
    RunOptions o;
    o.env["TAVREL_SUPPORT_DIR"] = dir_.path();
    o.env["TZ"] = "UTC";
    o.input = input;
    o.timeoutSeconds = 30;
    args.insert(args.end(), {"--socket", socket.empty() ? dir_.file("none.sock") : socket});
    return run(built("cli/tavrel"), args, o);
  }

  // Each tap's verdict, by id, as the database holds it now.
  std::map<int64_t, std::optional<std::string>> verdicts() const {
    auto store = store::TavrelStore::openReadOnly(db());
    std::map<int64_t, std::optional<std::string>> out;
    for (const auto& r : store::recentInvocations(*store, -1)) out[*r.id] = r.correction;
    store->close();
    return out;
  }

 private:
  TempDir dir_;
};

// The app host on a socket of its own, recording verdicts in `db`.
class IntentAppHost {
 public:
  explicit IntentAppHost(const std::string& db) {
    process_ = std::make_unique<LiveProcess>(std::vector<std::string>{
        built("tests/tavrel-test-app-host"), "--socket", socket(), "--control", "--db", db});
    EXPECT_TRUE(process_->waitFor([](const std::string& l) { return l == "ready"; }))
        << process_->errorOutput();
  }
  std::string socket() const { return dir_.file("tavrel.sock"); }

 private:
  TempDir dir_;
  std::unique_ptr<LiveProcess> process_;
};

TEST(IntentTest, ListShowsTheNewestTapsOnePerLine) {
  TapFolder folder;
  auto r = folder.tavrel({"intent", "list"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "id   when                app                   reg      prior→act                   "
            "      src      conf  ms    outcome     verdict\n"
            "6    2026-12-01 10:05:00 Safari                casual   answer_question             "
            "      rules    —     0     …           \n"
            "5    2026-12-01 10:04:00 TextEdit              casual   polish_field                "
            "      rules    —     0     …           \n"
            "4    2026-12-01 10:03:00 Notes                 casual   follow_instruction          "
            "      rules    —     0     …           \n"
            "3    2026-12-01 10:02:00 averyveryverylongappname casual   "
            "draft_from_empty→answer_question  pell     0.55  90    written     confirmed\n"
            "2    2026-12-01 10:01:00 slackmacgap           chat     "
            "polish_field→rewrite_selection    pell     0.87  240   …           \n"
            "1    2026-12-01 10:00:00 mail                  casual   polish_field                "
            "      rules    —     3     written     \n");

  r = folder.tavrel({"intent", "list", "--limit", "2"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')),
            "id   when                app                   "
            "reg      prior→act                         src  "
            "    conf  ms    outcome     verdict");
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 3);
  EXPECT_EQ(r.out.find("\n4 "), std::string::npos);
}

TEST(IntentTest, ListAsJsonKeepsTheBundleIdentifierAndLeavesOutWhatIsAbsent) {
  TapFolder folder;
  auto r = folder.tavrel({"intent", "list", "--limit", "5", "--json"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  json::Value rows = json::parse(r.out);
  ASSERT_EQ(rows.asArray().size(), 5u);
  EXPECT_EQ(json::write(rows.asArray()[4]),
            R"({"act":"rewrite_selection","app":"com.tinyspeck.slackmacgap","at":1796119260000,)"
            R"("confidence":0.87,"field_chars":0,"id":2,"latency_ms":240,"model":"fast",)"
            R"("prior":"polish_field","proposed":"rewrite_selection","register":"chat",)"
            R"("selection_chars":0,"source":"pell"})");
  EXPECT_EQ(json::write(*rows.asArray()[3].find("correction")), R"("confirmed")");
  EXPECT_EQ(json::write(*rows.asArray()[3].find("total_ms")), "1200");
}

TEST(IntentTest, StatsCountsVerdictsPerSourceActAndBucket) {
  TapFolder folder;
  auto r = folder.tavrel({"intent", "stats"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "source    act                 ≥conf  total  judged  right  wrong  reverted  "
            "precision\n"
            "pell      answer_question     0.5    1      1       1      0      0         100%\n"
            "pell      rewrite_selection   0.8    1      0       0      0      0         —\n"
            "rules     answer_question     —      1      0       0      0      0         —\n"
            "rules     follow_instruction  —      1      0       0      0      0         —\n"
            "rules     polish_field        —      2      0       0      0      0         —\n"
            "\n"
            "1 of 6 taps judged. `tavrel intent label` grades the rest.\n");

  r = folder.tavrel({"intent", "stats", "--json"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  json::Value rows = json::parse(r.out);
  ASSERT_EQ(rows.asArray().size(), 5u);
  EXPECT_EQ(json::write(rows.asArray()[0]),
            R"({"act":"answer_question","bucket":0.5,"judged":1,"precision":1,"reverted":0,)"
            R"("right":1,"source":"pell","total":1,"wrong":0})");
  EXPECT_EQ(rows.asArray()[1].find("precision"), nullptr);
}

TEST(IntentTest, AnEmptyRecordSaysSo) {
  TempDir dir;
  store::TavrelStore::open(dir.file("tavrel.sqlite"))->close();
  RunOptions o;
  o.env["TAVREL_SUPPORT_DIR"] = dir.path();
  const std::string tavrel = built("cli/tavrel");
  struct Case {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"intent", "list"}, "No taps recorded yet.\n"},
      {{"intent", "list", "--json"}, "[\n\n]\n"},
      {{"intent", "stats"}, "No taps recorded yet.\n"},
      {{"intent", "stats", "--json"}, "[\n\n]\n"},
      {{"intent", "label"}, "Nothing to label: every recorded tap has a verdict.\n"},
  };
  for (const auto& c : cases) {
    auto r = run(tavrel, c.args, o);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, c.out) << c.args[1];
  }
}

TEST(IntentTest, WrongWordsAreUsageErrors) {
  TapFolder folder;
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"intent", "list", "extra"}, "intent list [--limit N]"},
      {{"intent", "list", "--limit", "0"},
       "--limit must be a whole number 1 or greater, not \"0\"."},
      {{"intent", "list", "--frob"}, "Unknown option --frob."},
      {{"intent", "stats", "extra"}, "intent stats takes no arguments."},
      {{"intent", "label", "extra"}, "intent label [--limit N] [--all]"},
      {{"intent", "label", "--limit"}, "--limit needs a value."},
  };
  for (const auto& c : cases) {
    auto r = folder.tavrel(c.args);
    EXPECT_EQ(r.exitCode, 1) << c.args[1];
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.message);
  }
}

// The dialogue of the done-when: Return, 3, DO_TASK, s, q over the five ungraded taps,
// the verdicts landing in the database through the app.
TEST(IntentTest, LabelSendsEachVerdictThroughTheAppIntoTheDatabase) {
  TapFolder folder;
  IntentAppHost host(folder.db());
  auto r = folder.tavrel({"intent", "label"}, "\n3\nDO_TASK\n s \nq\n", host.socket());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "5 tap(s). Return = the act was right · 1–6 = what it should have been · s = skip "
            "· q = quit\n"
            "1 rewrite_selection  2 polish_field  3 follow_instruction  4 draft_from_empty  "
            "5 answer_question  6 do_task\n"
            "\n— #6 · 2026-12-01 10:05:00 · Safari · casual · …\n"
            "  rules said answer_question; rules said —; did answer_question\n"
            "  verdict? \n"
            "— #5 · 2026-12-01 10:04:00 · TextEdit · casual · …\n"
            "  rules said polish_field; rules said —; did polish_field\n"
            "  verdict? \n"
            "— #4 · 2026-12-01 10:03:00 · Notes · casual · …\n"
            "  rules said follow_instruction; rules said —; did follow_instruction\n"
            "  verdict? \n"
            "— #2 · 2026-12-01 10:01:00 · slackmacgap · chat · …\n"
            "  field: Hi team, ⏎ the build is green\n"
            "  selection: build\n"
            "  rules said polish_field; pell said rewrite_selection 0.87; did rewrite_selection\n"
            "  verdict? \n"
            "— #1 · 2026-12-01 10:00:00 · mail · casual · written\n"
            "  (no label state: the rules decided; 12 chars, 0 selected)\n"
            "  rules said polish_field; rules said —; did polish_field\n"
            "  verdict? stopped after 3 verdict(s).\n");
  std::map<int64_t, std::optional<std::string>> expected = {
      {1, std::nullopt}, {2, std::nullopt},         {3, "confirmed"},
      {4, "do_task"},    {5, "follow_instruction"}, {6, "confirmed"}};
  EXPECT_EQ(folder.verdicts(), expected);

  // The graded taps are no longer offered; --all offers them again.
  r = folder.tavrel({"intent", "label", "--limit", "4"}, "");
  EXPECT_EQ(r.out, "Nothing to label: every recorded tap has a verdict.\n");
  r = folder.tavrel({"intent", "label", "--limit", "1", "--all"}, "");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("1 tap(s)."), std::string::npos);
  EXPECT_NE(r.out.find("— #6 "), std::string::npos);
}

TEST(IntentTest, LabelWithoutTheAppFailsAtTheFirstVerdictOnly) {
  TapFolder folder;
  // Skips, bad answers and the end of input never ask the app.
  auto r = folder.tavrel({"intent", "label", "--limit", "3"}, "S\n7\nyes\n");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("  verdict? \n— #5"), std::string::npos);
  EXPECT_NE(r.out.find("  verdict?   not a verdict; skipped.\n\n— #4"), std::string::npos);
  EXPECT_TRUE(r.out.ends_with(
      "  verdict?   not a verdict; skipped.\n\n0 verdict(s) written. `tavrel intent stats` has "
      "the numbers.\n"))
      << r.out;

  r = folder.tavrel({"intent", "label"}, "");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(r.out.ends_with(
      "  verdict? \n0 verdict(s) written. `tavrel intent stats` has the numbers.\n"))
      << r.out;

  r = folder.tavrel({"intent", "label"}, "s\n1\n2\n");
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.err, "Tavrel.app is not running. Launch it and try again.\n");
  EXPECT_TRUE(r.out.ends_with("did polish_field\n  verdict? ")) << r.out;
  EXPECT_EQ(folder.verdicts()[5], std::nullopt);
}

// A long field is cut to 240 characters and "…"; a label state that is no JSON object counts
// as none, and a tap without one and with an empty field shows no context line.
TEST(IntentTest, LabelContextIsCutAndOddStatesAreNone) {
  TempDir dir;
  {
    auto store = store::TavrelStore::open(dir.file("tavrel.sqlite"));
    store::DecisionLabelRecord label;
    label.role = "intent";
    label.question = "act";
    label.kind = "choice";
    label.questionJSON = "{}";
    label.answerJSON = "{}";
    label.servedBy = "decision";
    label.model = "fast";
    label.stateJSON = "{\"field\":\"" + std::string(300, 'x') + "\"}";
    int64_t longField = store::insertDecisionLabel(*store, label);
    label.stateJSON = "[1, 2]";
    int64_t notAnObject = store::insertDecisionLabel(*store, label);
    auto first = makeTap(0, "com.apple.mail", "polish_field", "polish_field", "pell");
    first.labelID = longField;
    auto second = makeTap(1, "com.apple.mail", "polish_field", "polish_field", "pell");
    second.labelID = notAnObject;
    store::insertInvocation(*store, first);
    store::insertInvocation(*store, second);
    store->close();
  }
  RunOptions o;
  o.env["TAVREL_SUPPORT_DIR"] = dir.path();
  o.env["TZ"] = "UTC";
  o.input = "s\ns\n";
  auto r = run(built("cli/tavrel"), {"intent", "label"}, o);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("casual · …\n  rules said polish_field; pell said —; did polish_field\n"
                       "  verdict? \n— #1"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\n  field: " + std::string(240, 'x') + "…\n  rules said"),
            std::string::npos)
      << r.out;
}

// An app that takes the call and never answers: the transport's sentence after its idle
// time-out, exit 1, and the verdicts sent before it stay.
TEST(IntentTest, LabelFailsWhenTheAppDoesNotAnswer) {
  TapFolder folder;
  TempDir socketDir;
  std::string socket = socketDir.file("tavrel.sock");
  LiveProcess app({built("tests/tavrel-test-stub-app-server"), socket, "silent"});
  ASSERT_TRUE(app.waitFor([](const std::string& l) { return l == "ready"; }));
  auto r = folder.tavrel({"intent", "label"}, "s\n\n", socket);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "Tavrel did not answer within 1.5 s.\n");
  EXPECT_TRUE(r.out.ends_with("did polish_field\n  verdict? ")) << r.out;
}

}  // namespace
}  // namespace tavrel::e2e
