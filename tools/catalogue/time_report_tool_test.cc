#include "tools/catalogue/time_report_tool.h"

#include <gtest/gtest.h>

#include <memory>

#include "store/capture/capture_state.h"
#include "store/memory/memory_test_support.h"
#include "time/time_tracker.h"
#include "tools/catalogue/catalogue_test_support.h"
#include "tools/tool_failure.h"
#include "tools/tool_registry.h"
#include "tools/tools_errors.h"

namespace tavrel::tools {
namespace {

using store::TimeLedgerRecord;

constexpr int64_t kMin = 60'000;
// 2026-09-06T08:00:00Z, 10:00 in Berlin.
constexpr int64_t kT0 = 1'788'681'600'000;

TimeLedgerRecord run(int64_t start, int64_t end, std::string bundle,
                     std::optional<std::string> name = std::nullopt) {
  TimeLedgerRecord r;
  r.startedAt = start;
  r.endedAt = end;
  r.appBundleID = std::move(bundle);
  r.appName = std::move(name);
  return r;
}

// A store on a migrated file with a tracker and the two time tools in a registry.
struct TimeToolsFixture : ::testing::Test {
  cattest::ScopedTZ zone{"Europe/Berlin"};
  store::memtest::FileStore store;
  time::TimeTracker tracker{*store, 0, 1000};
  ToolRegistry registry{{std::make_shared<TimeReportTool>(tracker, *store, "Europe/Berlin"),
                         std::make_shared<ListTimeRulesTool>(tracker)}};

  ToolResult call(const std::string& name, ToolJSON arguments, int64_t now = kT0 + 120 * kMin) {
    ToolContext context =
        ToolContext::make(ToolCaller::cli, now, false, 60'000, true, false, false);
    return registry.invoke({name, std::move(arguments), ToolCaller::cli, false}, context);
  }
};

TEST_F(TimeToolsFixture, ReportsBucketsAbsencesAndAppNames) {
  store::insertLedgerEntry(*store, run(kT0, kT0 + 10 * kMin, "com.apple.mail", "Mail"));
  // A gap of exactly five minutes: one absence.
  store::insertLedgerEntry(*store, run(kT0 + 15 * kMin, kT0 + 30 * kMin, "com.apple.mail"));
  // A gap of one millisecond less: none.
  store::insertLedgerEntry(
      *store, run(kT0 + 35 * kMin - 1, kT0 + 45 * kMin, "com.microsoft.VSCode", std::nullopt));
  // A blocklisted app never closes a gap.
  store::insertLedgerEntry(*store, run(kT0 + 50 * kMin, kT0 + 55 * kMin, "com.apple.loginwindow"));
  store::insertLedgerEntry(*store, run(kT0 + 60 * kMin, kT0 + 70 * kMin, "com.microsoft.VSCode"));

  ToolResult r =
      call("get_time_report", object({{"from", "2026-09-06"}, {"to", "0m"}, {"group_by", "app"}}));
  ASSERT_TRUE(r.isSuccess()) << r.message;
  EXPECT_EQ(r.summary, "2 app bucket(s), 0.75h tracked, 2 absence(s), last away 10:45, back 11:00");
  const ToolJSON& p = r.payload;
  EXPECT_EQ(encoded(*p.find("from")), "\"2026-09-06T00:00:00+02:00\"");
  EXPECT_EQ(*p.find("time_zone"), ToolJSON("Europe/Berlin"));
  EXPECT_EQ(*p.find("total_ms"), ToolJSON(45 * kMin + 1));
  EXPECT_EQ(*p.find("idle_threshold_ms"), ToolJSON(300'000));
  EXPECT_EQ(p.find("note"), nullptr);
  const json::Array& buckets = p.find("buckets")->asArray();
  ASSERT_EQ(buckets.size(), 2u);
  EXPECT_EQ(*buckets[0].find("label"), ToolJSON("Mail"));
  EXPECT_EQ(*buckets[0].find("app_bundle_id"), ToolJSON("com.apple.mail"));
  EXPECT_EQ(*buckets[0].find("share"), ToolJSON(0.556));
  EXPECT_EQ(*buckets[1].find("label"), ToolJSON("com.microsoft.VSCode"));
  EXPECT_EQ(buckets[0].find("read_from_screen_ms"), nullptr);
  const json::Array& absences = p.find("absences")->asArray();
  ASSERT_EQ(absences.size(), 2u);
  EXPECT_EQ(*absences[0].find("activity_ended_clock"), ToolJSON("10:10"));
  EXPECT_EQ(*absences[0].find("duration_ms"), ToolJSON(5 * kMin));
  EXPECT_EQ(*absences[0].find("duration_min"), ToolJSON(5));
  EXPECT_EQ(*absences[1].find("activity_resumed"), ToolJSON("2026-09-06T11:00:00+02:00"));
}

TEST_F(TimeToolsFixture, EmptyWindowsAndArgumentErrors) {
  ToolResult empty = call("get_time_report", object({{"from", "today"}, {"to", "today"}}));
  ASSERT_TRUE(empty.isSuccess()) << empty.message;
  EXPECT_EQ(empty.summary.substr(empty.summary.size() - 12), "0.0h tracked");
  EXPECT_EQ(*empty.payload.find("total_h"), ToolJSON(0.0));
  EXPECT_EQ(*empty.payload.find("to"), ToolJSON("2026-09-06T23:59:59+02:00"));
  EXPECT_TRUE(empty.payload.find("absences")->asArray().empty());

  struct Case {
    ToolJSON arguments;
    std::string message;
  };
  const Case cases[] = {
      {object({{"from", "now"}, {"to", "1m"}}), "to: is before `from`"},
      {object({{"from", "next friday"}, {"to", "now"}}),
       std::string("from: ") + ToolFailure::timeReason},
      {object({{"from", "now"}, {"to", "now"}, {"group_by", "Category"}}),
       "group_by: must be one of project, app, domain, day, category"},
      {object({{"from", "now"}}), "to: is required"},
  };
  for (const Case& c : cases) {
    ToolResult r = call("get_time_report", c.arguments);
    EXPECT_EQ(r.errorCode(), ToolErrorCode::invalidArguments);
    EXPECT_EQ(r.message, c.message);
  }
  // The tool alone: a group_by that is not a text is the default; a bad one is refused.
  TimeReportTool tool(tracker, *store, "UTC");
  ToolContext context = ToolContext::make(ToolCaller::cli, kT0, false, 60'000, true, false, false);
  ToolResult r = tool.invoke(object({{"from", "now"}, {"to", "now"}, {"group_by", 3}}), context);
  EXPECT_EQ(*r.payload.find("group_by"), ToolJSON("category"));
  try {
    tool.invoke(object({{"from", "now"}, {"to", "now"}, {"group_by", "Category"}}), context);
    ADD_FAILURE();
  } catch (const ToolArgumentError& e) {
    EXPECT_EQ(e.description(), "group_by: must be one of project, app, domain, day, category");
  }
}

// A reader with screen-reading stretches, as a host may supply.
struct ScreenLedger : TimeLedgerReading {
  std::vector<TimeLedgerRecord> runs;
  std::vector<TimeScreenRead> reads;
  time::TimeReport report(int64_t from, int64_t to, time::GroupBy groupBy,
                          std::string_view timeZone) override {
    return time::TimeReport::build(runs, from, to, groupBy, {}, timeZone);
  }
  std::vector<TimeLedgerRecord> entries(int64_t, int64_t) override { return runs; }
  std::vector<TimeScreenRead> screenReads(int64_t, int64_t) override { return reads; }
};

TEST(TimeScreenReads, OverlapsCountOnceAndTiesGoByBundle) {
  auto ledger = std::make_shared<ScreenLedger>();
  ledger->runs = {run(kT0, kT0 + 30 * kMin, "com.b", "B app")};
  ledger->reads = {{kT0, kT0 + 10 * kMin, "com.b", "Other name"},
                   {kT0 + 5 * kMin, kT0 + 12 * kMin, "com.b", std::nullopt},
                   {kT0, kT0 + 12 * kMin, "com.a", "A app"},
                   {kT0, kT0 + 99 * kMin, "", "nameless"}};
  TimeReportTool tool(ledger, "UTC");
  ToolContext context =
      ToolContext::make(ToolCaller::cli, kT0 + 60 * kMin, false, 60'000, true, false, false);
  ToolResult r = tool.invoke(object({{"from", "1h"}, {"to", "0m"}, {"group_by", "app"}}), context);
  ASSERT_TRUE(r.isSuccess());
  EXPECT_EQ(r.summary, "1 app bucket(s), 0.5h tracked, 24 min read from the screen (A app, B app)");
  const json::Array& reads = r.payload.find("read_from_screen")->asArray();
  ASSERT_EQ(reads.size(), 2u);
  EXPECT_EQ(*reads[0].find("app_bundle_id"), ToolJSON("com.a"));
  EXPECT_EQ(*reads[1].find("ms"), ToolJSON(12 * kMin));
  EXPECT_NE(r.payload.find("note"), nullptr);
  EXPECT_EQ(*r.payload.find("buckets")->asArray()[0].find("read_from_screen_ms"),
            ToolJSON(12 * kMin));
}

TEST(AppLedgerNamesTest, NamedRunsWinWhateverTheOrder) {
  auto names = AppLedgerNames::byBundleID(
      {run(0, 1, "a", "A"), run(1, 2, "a"), run(2, 3, "b"), run(3, 4, "c"), run(4, 5, "c", "C")});
  EXPECT_EQ(names, (std::map<std::string, std::string>{{"a", "A"}, {"b", "b"}, {"c", "C"}}));
}

TEST_F(TimeToolsFixture, ListsRulesHighestPriorityFirst) {
  ToolResult none = call("list_time_rules", object());
  EXPECT_EQ(none.summary, "0 time rule(s)");
  EXPECT_EQ(encoded(none.payload), R"({"count":0,"rules":[]})");
  time::TimeRule low{std::nullopt, "Low", {}, 1};
  low.match.domain = "example.com";
  time::TimeRule first{std::nullopt, "First", {}, 5};
  first.match.appBundleID = "com.a";
  time::TimeRule second = first;
  second.project = "Second";
  tracker.upsertRule(low);
  const int64_t a = tracker.upsertRule(first);
  tracker.upsertRule(second);
  ToolResult r = call("list_time_rules", object());
  ASSERT_TRUE(r.isSuccess());
  EXPECT_EQ(r.summary, "3 time rule(s)");
  const json::Array& rules = r.payload.find("rules")->asArray();
  EXPECT_EQ(*rules[0].find("id"), ToolJSON(a));
  EXPECT_EQ(*rules[1].find("project"), ToolJSON("Second"));
  EXPECT_EQ(encoded(*rules[2].find("match")),
            R"({"app":null,"app_glob":null,"domain":"example.com","title_contains":null,)"
            R"("url_contains":null})");
  EXPECT_EQ(call("list_time_rules", object({{"x", 1}})).errorCode(),
            ToolErrorCode::invalidArguments);
}

}  // namespace
}  // namespace tavrel::tools
