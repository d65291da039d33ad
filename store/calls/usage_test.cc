// Model usage on migrated databases on real files: recording (batches all or nothing), the
// table made on first use, grouped totals, calendar days of a zone across changes of clock
// next to the fixed-offset form, month totals and raw rows.
#include "store/calls/usage.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "store/calls/calls_test_support.h"
#include "store/store_errors.h"

namespace tavrel::store {
namespace {

using namespace callstest;

UsageRecord use(int64_t at, const std::string& provider = "openai", int64_t in = 10,
                int64_t out = 5, std::optional<int64_t> cost = std::nullopt, bool batch = false) {
  return {.at = at,
          .provider = provider,
          .model = provider + "-m",
          .role = "digest",
          .inputTokens = in,
          .outputTokens = out,
          .cachedInputTokens = 1,
          .costMicros = cost,
          .batch = batch};
}

std::map<std::string, int64_t> callsByKey(const std::vector<UsageBucket>& buckets) {
  std::map<std::string, int64_t> out;
  for (const UsageBucket& b : buckets) out[b.key] = b.calls;
  return out;
}

std::vector<std::string> keys(const std::vector<UsageBucket>& buckets) {
  std::vector<std::string> out;
  for (const UsageBucket& b : buckets) out.push_back(b.key);
  return out;
}

TEST(Usage, AnEmptyBatchNeverReachesTheDatabase) {
  FileStore store;
  store->close();
  recordUsage(*store, std::vector<UsageRecord>{});
  EXPECT_THROW(usageRows(*store, 0, 1, 1), StoreError);
}

TEST(Usage, GroupedTotalsCostsAndBounds) {
  FileStore store;
  const int64_t first = recordUsage(*store, use(1'000, "openai", 10, 5, 700));
  recordUsage(*store, {use(2'000, "openai", 20, 5), use(3'000, "openai", 1, 1, std::nullopt, true),
                       use(2'500, "anthropic", 26, 5), use(9'000, "zeta", 100, 100)});
  EXPECT_EQ(first, 1);

  std::vector<UsageBucket> byProvider = usage(*store, 1'000, 9'000, UsageGrouping::provider, "UTC");
  ASSERT_EQ(byProvider.size(), 2u);  // the row at `to` is out, the one at `from` in
  EXPECT_EQ(byProvider[1], (UsageBucket{.key = "anthropic",
                                        .calls = 1,
                                        .inputTokens = 26,
                                        .outputTokens = 5,
                                        .cachedInputTokens = 1}));
  EXPECT_EQ(byProvider[0], (UsageBucket{.key = "openai",
                                        .calls = 3,
                                        .inputTokens = 31,
                                        .outputTokens = 11,
                                        .cachedInputTokens = 3,
                                        .costMicros = 700,
                                        .pricedCalls = 1,
                                        .batchCalls = 1}));
  EXPECT_EQ(byProvider[0].totalTokens(), 42);
  EXPECT_EQ(keys(usage(*store, 0, 10'000, UsageGrouping::model, "UTC")),
            (std::vector<std::string>{"zeta-m", "openai-m", "anthropic-m"}));
  EXPECT_EQ(keys(usage(*store, 0, 10'000, UsageGrouping::role, "UTC")),
            std::vector<std::string>{"digest"});
  EXPECT_TRUE(usage(*store, 5'000, 5'000, UsageGrouping::provider, "UTC").empty());
  EXPECT_TRUE(usage(*store, 5'000, 5'000, UsageGrouping::day, "UTC").empty());
  EXPECT_EQ(enumFromText<UsageGrouping>("day"), UsageGrouping::day);
  EXPECT_EQ(enumFromText<UsageGrouping>("week"), std::nullopt);
}

TEST(Usage, ProvidersWithEqualTotalsComeByName) {
  FileStore store;
  recordUsage(*store, {use(1, "b", 5, 5), use(2, "a", 8, 2), use(3, "c", 1, 1)});
  EXPECT_EQ(keys(usage(*store, 0, 10, UsageGrouping::provider, "UTC")),
            (std::vector<std::string>{"a", "b", "c"}));
}

TEST(Usage, FixedOffsetFormShiftsEveryRowAlike) {
  FileStore store;
  const int64_t lateJan1 = 1'767'310'200'000;  // 2026-01-01 23:30 UTC
  recordUsage(*store, {use(lateJan1), use(lateJan1 - 3'600'000)});
  EXPECT_EQ(callsByKey(usageAtOffset(*store, 0, lateJan1 + 1, UsageGrouping::day, 3'600)),
            (std::map<std::string, int64_t>{{"2026-01-01", 1}, {"2026-01-02", 1}}));
  EXPECT_EQ(keys(usageAtOffset(*store, 0, lateJan1 + 1, UsageGrouping::provider, 3'600)),
            std::vector<std::string>{"openai"});
}

// Each zone's days around its two changes of clock in 2026, by the instants where its local
// days begin: a row 1 ms before a day's start is in the day before, a row at it is in the day.
TEST(Usage, DaysFollowTheZonesCalendarAcrossChangesOfClock) {
  struct Edge {
    int64_t dayStart;
    const char* before;
    const char* day;
  };
  struct Zone {
    const char* id;
    std::vector<Edge> edges;  // in time order
  };
  const Zone zones[] = {
      {"Europe/Berlin",
       {{1'774'738'800'000, "2026-03-28", "2026-03-29"},    // a day of 23 hours begins
        {1'774'821'600'000, "2026-03-29", "2026-03-30"},    // ... and ends
        {1'792'879'200'000, "2026-10-24", "2026-10-25"},    // a day of 25 hours begins
        {1'792'969'200'000, "2026-10-25", "2026-10-26"}}},  // ... and ends
      {"America/New_York",
       {{1'772'946'000'000, "2026-03-07", "2026-03-08"},
        {1'773'028'800'000, "2026-03-08", "2026-03-09"},
        {1'793'505'600'000, "2026-10-31", "2026-11-01"},
        {1'793'595'600'000, "2026-11-01", "2026-11-02"}}},
  };
  for (const Zone& zone : zones) {
    FileStore store;
    std::map<std::string, int64_t> want;
    std::vector<UsageRecord> rows;
    for (const Edge& e : zone.edges) {
      rows.push_back(use(e.dayStart - 1));
      rows.push_back(use(e.dayStart));
      ++want[e.before];
      ++want[e.day];
    }
    recordUsage(*store, rows);
    const int64_t from = zone.edges.front().dayStart - 10 * 86'400'000LL;
    const int64_t to = zone.edges.back().dayStart + 10 * 86'400'000LL;
    std::vector<UsageBucket> days = usage(*store, from, to, UsageGrouping::day, zone.id);
    EXPECT_EQ(callsByKey(days), want) << zone.id;
    std::vector<std::string> sorted = keys(days);
    EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end())) << zone.id;
    // The short and the long day are each one bucket from their first to their last ms.
    EXPECT_EQ(want[zone.edges[0].day], 2) << zone.id;
    EXPECT_EQ(want[zone.edges[2].day], 2) << zone.id;

    // A range starting inside a day counts only what lies in it.
    std::vector<UsageBucket> part =
        usage(*store, zone.edges[1].dayStart, zone.edges[2].dayStart, UsageGrouping::day, zone.id);
    EXPECT_EQ(callsByKey(part),
              (std::map<std::string, int64_t>{{zone.edges[1].day, 1}, {zone.edges[2].before, 1}}))
        << zone.id;
  }

  // The fixed offset of winter puts the hour after the spring change in the wrong day.
  FileStore store;
  recordUsage(*store, {use(1'774'821'600'000)});  // 2026-03-30 00:00 in Berlin
  EXPECT_EQ(keys(usageAtOffset(*store, 0, INT64_MAX, UsageGrouping::day, 3'600)),
            std::vector<std::string>{"2026-03-29"});
  EXPECT_EQ(keys(usage(*store, 0, INT64_MAX, UsageGrouping::day, "Europe/Berlin")),
            std::vector<std::string>{"2026-03-30"});
}

// A zone id ICU does not know is refused, not read as UTC; the table stays as it was.
TEST(Usage, UnknownTimeZoneIsRefused) {
  FileStore store;
  recordUsage(*store, {use(1'774'821'600'000)});
  for (UsageGrouping grouping : {UsageGrouping::day, UsageGrouping::provider}) {
    try {
      usage(*store, 0, INT64_MAX, grouping, "Europe/Atlantis");
      ADD_FAILURE() << "expected invalidArgument";
    } catch (const StoreError& e) {
      EXPECT_EQ(e, StoreError::invalidArgument("unknown time zone: Europe/Atlantis"));
    }
  }
  EXPECT_EQ(usage(*store, 0, INT64_MAX, UsageGrouping::day, "").size(), 1u);
  EXPECT_EQ(usageRows(*store, 0, INT64_MAX, 10).size(), 1u);
}

TEST(Usage, MonthTotalsStartAtTheZonesFirstOfTheMonth) {
  FileStore store;
  const int64_t marchStart = 1'772'319'600'000;  // 2026-03-01 00:00 in Berlin (CET)
  const int64_t aprilStart = 1'774'994'400'000;  // 2026-04-01 00:00 in Berlin (CEST)
  recordUsage(*store, {use(marchStart - 1, "openai", 1'000, 1'000), use(marchStart, "openai", 3, 4),
                       use(aprilStart - 1, "anthropic", 5, 6), use(aprilStart, "openai", 7, 8),
                       use(aprilStart, "", 9, 9)});
  EXPECT_EQ(monthTotals(*store, aprilStart - 1, "Europe/Berlin"),
            (std::map<std::string, TokenTotals>{{"openai", {3, 4}}, {"anthropic", {5, 6}}}));
  // At the first instant of a month only the rows at exactly that instant count.
  EXPECT_EQ(monthTotals(*store, aprilStart, "Europe/Berlin"),
            (std::map<std::string, TokenTotals>{{"openai", {7, 8}}}));
  // In New York the same instant is still in March, whose first began after Berlin's.
  EXPECT_EQ(monthTotals(*store, aprilStart, "America/New_York"),
            (std::map<std::string, TokenTotals>{{"openai", {7, 8}}, {"anthropic", {5, 6}}}));
}

TEST(Usage, RowsNewestFirstAndBatchesAllOrNothing) {
  FileStore store;
  recordUsage(*store, {use(5), use(5, "b", 1, 1, 3, true), use(4)});
  std::vector<UsageRecord> rows = usageRows(*store, 0, 10, 10);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].id, 2);
  EXPECT_EQ(rows[0].costMicros, 3);
  EXPECT_TRUE(rows[0].batch);
  EXPECT_EQ(rows[1].id, 1);
  EXPECT_EQ(rows[1].costMicros, std::nullopt);
  EXPECT_TRUE(usageRows(*store, 0, 10, 0).empty());

  store.expectAtomic(
      "CREATE TEMP TRIGGER fail_last BEFORE INSERT ON main.llm_usage "
      "WHEN NEW.provider = 'last' BEGIN SELECT RAISE(ABORT, 'last statement'); END",
      [&] {
        recordUsage(*store, {use(6), use(7), use(8, "last")});
      });
}

}  // namespace
}  // namespace tavrel::store
