#include "tools/catalogue/flow_day_tool.h"

#include <gtest/gtest.h>

#include "platform/zone_days.h"
#include "store/capture/capture_state.h"
#include "store/flow/flow_test_support.h"
#include "tools/catalogue/catalogue_test_support.h"

namespace tavrel::tools {
namespace {

namespace ft = store::flowtest;
using flow::FlowDayPicture::CalendarBlock;

constexpr int64_t kBerlinMar29 = 1774738800000;  // 2026-03-29 00:00 in Berlin (23 hours)
constexpr int64_t kDayNow = kBerlinMar29 + 10 * 3'600'000;

TEST(FlowDayTool, ParseReadsThreeNumbersOfACalendarDay) {
  platform::ZoneDays berlin("Europe/Berlin");
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
      {"2026-03-07", "2026-03-07"},
      {"2026-3-7", "2026-03-07"},
      {"2026--03--07", "2026-03-07"},
      {"-2026-03-07-", "2026-03-07"},
      {"2026-x-03-07", "2026-03-07"},
      {"2024-02-29", "2024-02-29"},
      {"2026/03/07", std::nullopt},
      {"yesterday", std::nullopt},
      {"2026-02-30", std::nullopt},
      {"2026-13-01", std::nullopt},
      {"2026-03-00", std::nullopt},
      {"2026-03", std::nullopt},
      {"2026-03-07-01", std::nullopt},
      {"2026-03-07 ", std::nullopt},
      {"1582-10-10", std::nullopt},
      {"1582-10-15", "1582-10-15"},
      {"99999999999999999999-01-01", std::nullopt}};
  for (const auto& [text, key] : cases) {
    const std::optional<flow::FlowDay> day = FlowDayTool::parse(text, berlin);
    EXPECT_EQ(day ? std::optional<std::string>(day->key) : std::nullopt, key) << text;
  }
  const std::optional<flow::FlowDay> spring = FlowDayTool::parse("2026-3-29", berlin);
  ASSERT_TRUE(spring);
  EXPECT_EQ(spring->start, kBerlinMar29);
  EXPECT_EQ(spring->end - spring->start, 82'800'000);
}

class FlowDayToolStore : public ::testing::Test {
 protected:
  FlowDayToolStore() {
    // A closed session earlier in the day with one lane, an open one with a waiting lane.
    const int64_t closed =
        ft::addSession(*store_, kBerlinMar29 + 3'600'000, kBerlinMar29 + 7'200'000);
    ft::addLane(*store_, closed, 0, kBerlinMar29 + 3'600'000);
    const int64_t open = ft::addSession(*store_, kDayNow - 600'000);
    store::FlowLaneRecord waiting = ft::makeLane(open, 0, kDayNow - 600'000);
    waiting.pending = "turn_ended";
    waiting.pendingSince = kDayNow - 60'000;
    store::insertFlowLane(*store_, waiting);
    ft::addLane(*store_, open, 1, kDayNow - 500'000, "work");
    for (int i = 0; i < 3; ++i) {
      store::insertLedgerEntry(*store_, {.startedAt = kDayNow - 300'000 + i * 60'000,
                                         .endedAt = kDayNow - 250'000 + i * 60'000,
                                         .appBundleID = "com.example.web",
                                         .appName = "Web",
                                         .windowTitle = "<b>x</b> __SOURCE__"});
    }
  }

  FlowDayTool tool(std::vector<std::pair<int64_t, int64_t>>* asked = nullptr,
                   std::vector<CalendarBlock> blocks = {}) {
    return FlowDayTool(
        *store_, "Europe/Berlin", "1.4 (test)",
        [asked, blocks](int64_t from, int64_t to) {
          if (asked) asked->emplace_back(from, to);
          return blocks;
        },
        [] { return std::optional<flow::FlowDayPicture::Assets>(); }, {"https://cdn.test/", "cdn"});
  }

  ft::FileStore store_;
};

TEST_F(FlowDayToolStore, TodaysPageWithCountsAndSummary) {
  std::vector<std::pair<int64_t, int64_t>> asked;
  FlowDayTool day = tool(&asked);
  EXPECT_EQ(day.definition().name, "flow_day");
  EXPECT_EQ(day.definition().kind, ToolKind::retrieval);
  EXPECT_FALSE(day.definition().openToEveryClient);
  EXPECT_EQ(encoded(day.definition().inputSchema),
            "{\"additionalProperties\":false,\"properties\":{\"date\":{\"description\":\"YYYY-MM-"
            "DD, local. Default today.\",\"type\":\"string\"}},\"type\":\"object\"}");

  // No date, an empty one and one of another type all mean today.
  for (const ToolJSON& arguments :
       {object(), object({{"date", ""}}), object({{"date", 20260329}})}) {
    const ToolResult r = day.invoke(arguments, cattest::contextAt(kDayNow));
    ASSERT_TRUE(r.isSuccess()) << r.message;
    EXPECT_EQ(r.summary, "2026-03-29: 3 lane(s), 3 ledger row(s)");
    const ToolJSON& p = r.payload;
    EXPECT_EQ(*p.find("day"), json::Value("2026-03-29"));
    EXPECT_EQ(*p.find("lanes"), json::Value(3));
    EXPECT_EQ(*p.find("waiting"), json::Value(1));
    // The three runs, 10 s apart, merge into one unclaimed episode of 170 s.
    EXPECT_EQ(*p.find("unclaimed_ms"), json::Value(170'000));
    const std::string& html = p.find("html")->asString();
    EXPECT_EQ(html.rfind("<!doctype html>", 0), 0u);
    EXPECT_NE(html.find("<title>Flow · 2026-03-29</title>"), std::string::npos);
    EXPECT_NE(html.find("https://cdn.test/vis-timeline@7.7.3/"), std::string::npos);
    EXPECT_NE(html.find("\\u003cb\\u003ex\\u003c\\/b\\u003e __SOURCE__"), std::string::npos);
    const auto& missing = p.find("missing")->asArray();
    ASSERT_FALSE(missing.empty());
    EXPECT_EQ(missing.back().asString(),
              "No calendar blocks: the calendar is not authorised, or the day has none.");
  }
  // The calendar is asked for the whole 23-hour day.
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_EQ(asked[0], std::make_pair(kBerlinMar29, kBerlinMar29 + 82'800'000));
}

TEST_F(FlowDayToolStore, APastDayKeepsTheOpenSessionAndRefusesOddDates) {
  FlowDayTool day = tool(nullptr, {{"Standup", kBerlinMar29 - 86'400'000 + 9 * 3'600'000,
                                    kBerlinMar29 - 86'400'000 + 10 * 3'600'000}});
  const ToolResult past = day.invoke(object({{"date", "2026-3-28"}}), cattest::contextAt(kDayNow));
  ASSERT_TRUE(past.isSuccess()) << past.message;
  EXPECT_EQ(*past.payload.find("day"), json::Value("2026-03-28"));
  // The open session's two lanes join the day that has none of its own.
  EXPECT_EQ(*past.payload.find("lanes"), json::Value(2));
  EXPECT_EQ(*past.payload.find("waiting"), json::Value(1));
  EXPECT_EQ(past.summary, "2026-03-28: 2 lane(s), 0 ledger row(s)");
  for (const json::Value& line : past.payload.find("missing")->asArray())
    EXPECT_EQ(line.asString().find("No calendar blocks"), std::string::npos);

  for (const std::string text : {"2026/03/07", "yesterday", "2026-02-30"}) {
    const ToolResult r = day.invoke(object({{"date", text}}), cattest::contextAt(kDayNow));
    EXPECT_EQ(r.kind, ToolResult::Kind::failure);
    EXPECT_EQ(r.code, ToolErrorCode::invalidArguments);
    EXPECT_EQ(r.message, "date takes YYYY-MM-DD, not \"" + text + "\".");
  }
}

}  // namespace
}  // namespace tavrel::tools
