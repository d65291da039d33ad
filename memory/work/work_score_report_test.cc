#include "memory/work/work_score_report.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tavrel::memory {
namespace {

using Appetite = store::AttentionBudget::Appetite;
using store::AttentionKind;
using store::WorkScoreFacts;
using store::WorkSourceKind;

constexpr int64_t kScoreDay = 86'400'000;

WorkScoreFacts scoreFacts(int64_t days = 14) {
  WorkScoreFacts f;
  f.since = 1'000'000;
  f.now = f.since + days * kScoreDay;
  return f;
}

TEST(WorkScoreReportTest, EmptyFactsRenderTheWholeReport) {
  unsetenv("TAVREL_MEMORY_TAU_AUTO_DONE");
  WorkScore s = WorkScore::score(scoreFacts(), Appetite::balanced);
  EXPECT_TRUE(s.advice.empty());
  EXPECT_EQ(s.text(),
            "Last 14 days, appetite balanced.\n"
            "\n"
            "Precision — tasks taken up rather than dropped or left to age out: none yet\n"
            "  nothing arrived in this window\n"
            "\n"
            "Interruption yield — acted on, of those shown:\n"
            "  nothing was raised in this window\n"
            "\n"
            "Auto-done — right, of the \"are you done?\" answers: none yet\n"
            "  closed without asking 0, reopened 0; threshold 1.00, earned 1.00\n"
            "\n"
            "Deadline saves — finished by the deadline:\n"
            "  nudged      none yet\n"
            "  not nudged  none yet\n"
            "\n"
            "Nothing to change yet: no rate has 10 decided cases that argue for it.");
}

TEST(WorkScoreReportTest, ReadsTheThresholdFromTheEnvironment) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A fresh process: the threshold is read once per process.
  EXPECT_EXIT(
      {
        setenv("TAVREL_MEMORY_TAU_AUTO_DONE", "0.8", 1);
        std::string text = WorkScore::score(scoreFacts(), Appetite::quiet).text();
        std::exit(text.find("threshold 0.80, earned 1.00") != std::string::npos ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(WorkScoreReportTest, RatesRoundHalvesAwayFromZero) {
  EXPECT_EQ(WorkScore::Rate(1, 8).text(), "1 of 8 (13%)");
  EXPECT_EQ(WorkScore::Rate(1, 40).text(), "1 of 40 (3%)");
  EXPECT_EQ(WorkScore::Rate(2, 3).text(), "2 of 3 (67%)");
  EXPECT_EQ(WorkScore::Rate(0, 0).text(), "none yet");
  EXPECT_EQ(WorkScore::Rate(0, 0).value(), std::nullopt);
  EXPECT_TRUE(WorkScore::Rate(0, 10).isEnough());
}

TEST(WorkScoreReportTest, Days) {
  EXPECT_EQ(WorkScore::score(scoreFacts(0), Appetite::quiet, 1).days, 1);
  WorkScoreFacts f = scoreFacts(14);
  f.now += 5 * 3'600'000;
  EXPECT_EQ(WorkScore::score(f, Appetite::quiet, 1).days, 14);
  EXPECT_EQ(WorkScore::score(scoreFacts(1), Appetite::quiet, 1)
                .text()
                .rfind("Last 1 day, appetite quiet.", 0),
            0u);
}

TEST(WorkScoreReportTest, AdviceThresholds) {
  unsetenv("TAVREL_MEMORY_TAU_AUTO_DONE");
  struct Case {
    const char* name;
    WorkScoreFacts facts;
    Appetite appetite;
    std::vector<std::string> advice;
  };
  auto source = [](int64_t acted, int64_t refused) {
    WorkScoreFacts f = scoreFacts();
    f.bySource[WorkSourceKind::followup] = {acted, refused, 0};
    return f;
  };
  auto attention = [](AttentionKind kind, int64_t shown, int64_t acted) {
    WorkScoreFacts f = scoreFacts();
    f.byAttention[kind] = {shown, acted, 0, 0};
    return f;
  };
  auto undone = [](int64_t closed, int64_t reopened) {
    WorkScoreFacts f = scoreFacts();
    f.completionsAuto = closed;
    f.completionsUndone = reopened;
    return f;
  };
  WorkScoreFacts rules = scoreFacts();
  rules.completionsByRule["verb"] = {4, 6, 0};
  rules.completionsByRule["generic"] = {4, 5, 0};
  WorkScoreFacts deadlines = scoreFacts();
  deadlines.deadlines = {10, 5, 5, 5, 5};  // nudged 5 of 10, the rest 5 of 10
  const Case cases[] = {
      {"9 decided", source(0, 9), Appetite::quiet, {}},
      {"4 of 10",
       source(4, 6),
       Appetite::quiet,
       {"Tasks from followup are mostly not wanted — taken up 4 of 10 (40%). Tighten what that "
        "source admits before adding anything else to the list."}},
      {"5 of 10", source(5, 5), Appetite::quiet, {}},
      {"yield 0.2", attention(AttentionKind::promise, 10, 2), Appetite::quiet, {}},
      {"yield 0.1",
       attention(AttentionKind::promise, 10, 1),
       Appetite::quiet,
       {"Promise interruptions are acted on 1 of 10 (10%) and are not paying for themselves."}},
      {"deadline",
       attention(AttentionKind::deadline, 10, 1),
       Appetite::quiet,
       {"Deadline nudges are acted on 1 of 10 (10%) — they come at the wrong moment, not too "
        "often. Look at how far ahead they fire."}},
      {"drift balanced",
       attention(AttentionKind::drift, 10, 1),
       Appetite::balanced,
       {"Drift alerts are acted on 1 of 10 (10%). Move to quiet: only deadlines interrupt."}},
      {"drift quiet",
       attention(AttentionKind::drift, 10, 1),
       Appetite::quiet,
       {"Drift interruptions are acted on 1 of 10 (10%) and are not paying for themselves."}},
      {"dwell assertive",
       attention(AttentionKind::dwell, 10, 1),
       Appetite::assertive,
       {"\"Still on this?\" is acted on 1 of 10 (10%). Move from assertive to balanced: dwell "
        "stays visible in the rail and stops interrupting."}},
      {"dwell balanced",
       attention(AttentionKind::dwell, 10, 1),
       Appetite::balanced,
       {"Dwell interruptions are acted on 1 of 10 (10%) and are not paying for themselves."}},
      {"1 of 10 reopened", undone(10, 1), Appetite::quiet, {}},
      {"2 of 10 reopened",
       undone(10, 2),
       Appetite::quiet,
       {"2 of 10 tasks closed without asking were reopened. Closing on its own was wrong too "
        "often, so Tavrel asks every time again (threshold 1.0)."}},
      {"completion rules",
       rules,
       Appetite::quiet,
       {"\"Are you done?\" from the verb rule is right 4 of 10 (40%). Stop asking on it: every "
        "wrong one is an interruption."}},
      {"equal deadline rates",
       deadlines,
       Appetite::quiet,
       {"Deadlines Tavrel nudged about were met 5 of 10 (50%), the rest 5 of 10 (50%): the "
        "nudges are not changing the outcome."}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WorkScore::score(c.facts, c.appetite).advice, c.advice) << c.name;
  }
}

TEST(WorkScoreReportTest, EarnedThresholdAdviceNeedsTheVariable) {
  WorkScore s = WorkScore::score(scoreFacts(), Appetite::quiet, 0.95);
  s.completions.earned = 0.85;
  unsetenv("TAVREL_MEMORY_TAU_AUTO_DONE");
  EXPECT_TRUE(WorkScore::advise(s).empty());
  setenv("TAVREL_MEMORY_TAU_AUTO_DONE", "0.95", 1);
  EXPECT_EQ(WorkScore::advise(s),
            (std::vector<std::string>{
                "Your answers have earned closing without asking at 0.85 (this build asks below "
                "0.95). Set TAVREL_MEMORY_TAU_AUTO_DONE=0.85 to try it."}));
  unsetenv("TAVREL_MEMORY_TAU_AUTO_DONE");
}

TEST(WorkScoreReportTest, RendersLinesAndOrder) {
  unsetenv("TAVREL_MEMORY_TAU_AUTO_DONE");
  WorkScoreFacts f = scoreFacts();
  f.bySource[WorkSourceKind::manual] = {0, 0, 0};  // nothing at all: no line
  f.bySource[WorkSourceKind::lane] = {3, 2, 2};
  f.byAttention[AttentionKind::morning] = {10, 3, 4, 0};
  f.byAttention[AttentionKind::focus] = {2, 5, 0, 0};  // unanswered never below 0
  f.completionsByRule["a_long_rule1"] = {1, 0, 0};
  f.deadlines = {1, 2, 3, 0, 0};
  WorkScore s = WorkScore::score(f, Appetite::assertive, 1);
  ASSERT_EQ(s.sources.size(), 1u);
  EXPECT_EQ(s.attention[1].unanswered, 0);
  std::string text = s.text();
  EXPECT_NE(text.find("\n  lane        3 of 5 (60%), 2 not decided yet\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("\n  morning     3 of 10 (30%), 4 dismissed, 3 unanswered\n"),
            std::string::npos);
  EXPECT_NE(text.find("\n  focus       5 of 2 (250%)\n"), std::string::npos);
  EXPECT_NE(text.find("\n  a_long_rule1  1 of 1 (100%)\n"), std::string::npos);
  EXPECT_NE(text.find("\n  2 finished late, 3 not finished\n"), std::string::npos);
  EXPECT_EQ(text.back(), '.');
}

}  // namespace
}  // namespace tavrel::memory
