#include "time/time_report.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "store/store_errors.h"
#include "tests/zone_scope.h"
#include "time/categories.h"
#include "time/time_errors.h"

namespace tavrel::time {
namespace {

using tavrel::testing::ZoneScope;

using namespace std::chrono;
constexpr int64_t kMinute = 60'000;
constexpr int64_t kHour = 60 * kMinute;

// ms since 1970 of a UTC wall time, computed without any calendar library under test.
int64_t utc(int y, unsigned mo, unsigned d, int h = 0, int mi = 0, int s = 0) {
  const sys_days day = year_month_day{year(y), month(mo), std::chrono::day(d)};
  return duration_cast<milliseconds>((day + hours(h) + minutes(mi) + seconds(s)).time_since_epoch())
      .count();
}

store::TimeLedgerRecord run(int64_t start, int64_t end, std::string app,
                            std::optional<std::string> domain = std::nullopt,
                            std::optional<std::string> title = std::nullopt) {
  store::TimeLedgerRecord e;
  e.startedAt = start;
  e.endedAt = end;
  e.appBundleID = std::move(app);
  e.domain = std::move(domain);
  e.windowTitle = std::move(title);
  return e;
}

TEST(TimeReport, ClipsToTheWindowAndLeavesBlocklistedAppsOut) {
  const int64_t from = utc(2026, 5, 4, 9), to = utc(2026, 5, 4, 17);
  const std::vector<store::TimeLedgerRecord> entries = {
      run(from - kHour, from + kHour, "com.apple.mail"),          // 1 h inside
      run(to - 30 * kMinute, to + kHour, "com.apple.mail"),       // 30 min inside
      run(from - kHour, from, "com.apple.terminal"),              // touches the start only
      run(to, to + kHour, "com.apple.terminal"),                  // touches the end only
      run(from + kHour, from + 2 * kHour, "Com.Apple.Dock"),      // blocklisted
      run(from + kHour, from + 2 * kHour, "com.apple.terminal"),  // 1 h
  };
  const std::vector<TimeRule> rules = {{1, "Dock", {.appGlob = "*dock*"}, 0}};
  const TimeReport r = TimeReportBuilder::build(entries, from, to, GroupBy::app, rules, "UTC");
  EXPECT_EQ(r.from, from);
  EXPECT_EQ(r.to, to);
  EXPECT_EQ(r.totalMs, 150 * kMinute);
  EXPECT_EQ(r.unclassifiedMs, 150 * kMinute);
  EXPECT_EQ(r.buckets, (std::vector<TimeBucket>{
                           {"com.apple.mail", TimeBucket::Kind::app, 90 * kMinute, 2},
                           {"com.apple.terminal", TimeBucket::Kind::app, 60 * kMinute, 1},
                       }));
  const TimeReport empty = TimeReportBuilder::build(entries, from, from, GroupBy::app, rules);
  EXPECT_EQ(empty.totalMs, 0);
  EXPECT_TRUE(empty.buckets.empty());
}

TEST(TimeReport, ProjectGroupingPutsUnclassifiedLastAndCountsItForEveryGrouping) {
  const int64_t t = utc(2026, 5, 4, 9);
  const std::vector<store::TimeLedgerRecord> entries = {
      run(t, t + 3 * kHour, "com.apple.terminal"),  // no project, the largest
      run(t, t + kHour, "com.apple.mail", "github.com"),
      run(t, t + 2 * kHour, "com.apple.mail", "acme.slack.com"),
      run(t, t + 10 * kMinute, "com.apple.notes"),
      run(t, t + kHour, "com.apple.safari"),
  };
  const std::vector<TimeRule> rules = {
      {1, "Acme", {.domain = "slack.com"}, 0},
      {2, "Open source", {.domain = "github.com"}, 0},
      {3, "unclassified", {.appBundleID = "com.apple.notes"}, 0},
      {4, "Browsing", {.appBundleID = "com.apple.safari"}, 0},
  };
  const TimeReport byProject =
      TimeReportBuilder::build(entries, t, t + 24 * kHour, GroupBy::project, rules);
  using K = TimeBucket::Kind;
  // The terminal came first, so "unclassified" was made as the unclassified kind; the
  // project named "unclassified" shares that one bucket, which stays last though largest.
  EXPECT_EQ(byProject.buckets, (std::vector<TimeBucket>{
                                   {"Acme", K::project, 2 * kHour, 1},
                                   {"Browsing", K::project, kHour, 1},  // equal time: label order
                                   {"Open source", K::project, kHour, 1},
                                   {"unclassified", K::unclassified, 3 * kHour + 10 * kMinute, 2},
                               }));
  EXPECT_EQ(byProject.unclassifiedMs, 3 * kHour);
  EXPECT_EQ(byProject.totalMs, 7 * kHour + 10 * kMinute);

  for (GroupBy g : allGroupBys()) {
    EXPECT_EQ(TimeReportBuilder::build(entries, t, t + 24 * kHour, g, rules).unclassifiedMs,
              3 * kHour)
        << text(g);
  }
  const TimeReport byCategory =
      TimeReportBuilder::build(entries, t, t + 24 * kHour, GroupBy::category, rules);
  EXPECT_EQ(byCategory.buckets, (std::vector<TimeBucket>{
                                    {"coding", K::category, 4 * kHour, 2},
                                    {"messaging", K::category, 2 * kHour, 1},
                                    {"browsing", K::category, kHour, 1},
                                    {"documents", K::category, 10 * kMinute, 1},
                                }));
}

TEST(TimeReport, DomainGroupingKeepsStoredCaseAndNamesMissingDomains) {
  const int64_t t = utc(2026, 5, 4, 9);
  const std::vector<store::TimeLedgerRecord> entries = {
      run(t, t + kHour, "com.google.chrome", "GitHub.com"),
      run(t, t + kHour, "com.google.chrome", "github.com"),
      run(t, t + 2 * kHour, "com.apple.terminal"),
  };
  const TimeReport r = TimeReportBuilder::build(entries, t, t + 9 * kHour, GroupBy::domain, {});
  using K = TimeBucket::Kind;
  EXPECT_EQ(r.buckets, (std::vector<TimeBucket>{{"(none)", K::domain, 2 * kHour, 1},
                                                {"GitHub.com", K::domain, kHour, 1},
                                                {"github.com", K::domain, kHour, 1}}));
}

TEST(TimeReport, OneHundredFiftyAppsGiveNinetyNineAndEverythingElse) {
  const int64_t t = utc(2026, 5, 4, 0);
  std::vector<store::TimeLedgerRecord> entries;
  for (int i = 0; i < 150; ++i) {
    char app[32];
    std::snprintf(app, sizeof app, "com.example.app%03d", i);
    // Apps 0..9 share the largest time, so ties break by label; the rest shrink with i.
    const int64_t ms = i < 10 ? 1000 * kMinute : (1000 - i) * kMinute;
    entries.push_back(run(t, t + ms, app));
    entries.push_back(run(t + ms, t + ms + 1, app));
  }
  const TimeReport r = TimeReportBuilder::build(entries, t, t + 48 * kHour, GroupBy::app, {});
  ASSERT_EQ(r.buckets.size(), 100u);
  EXPECT_EQ(r.buckets[0].label, "com.example.app000");
  EXPECT_EQ(r.buckets[9].label, "com.example.app009");
  EXPECT_EQ(r.buckets[98].label, "com.example.app098");
  int64_t folded = 0;
  for (int i = 99; i < 150; ++i) folded += (1000 - i) * kMinute + 1;
  EXPECT_EQ(r.buckets[99], (TimeBucket{"everything else", TimeBucket::Kind::app, folded, 102}));
  int64_t sum = 0;
  for (const TimeBucket& b : r.buckets) sum += b.totalMs;
  EXPECT_EQ(sum, r.totalMs);

  // By project, with one unclassified bucket: 98 projects, "everything else", unclassified.
  std::vector<TimeRule> rules;
  for (int i = 0; i < 149; ++i) {
    char app[32];
    std::snprintf(app, sizeof app, "com.example.app%03d", i);
    rules.push_back({i + 1, std::string("P") + app, {.appBundleID = app}, 0});
  }
  const TimeReport p =
      TimeReportBuilder::build(entries, t, t + 48 * kHour, GroupBy::project, rules);
  ASSERT_EQ(p.buckets.size(), 100u);
  EXPECT_EQ(p.buckets[97].label, "Pcom.example.app097");
  EXPECT_EQ(p.buckets[98].label, "everything else");
  EXPECT_EQ(p.buckets[98].kind, TimeBucket::Kind::project);
  EXPECT_EQ(p.buckets[99].label, "unclassified");
  EXPECT_EQ(p.buckets[99].totalMs, (1000 - 149) * kMinute + 1);

  // Exactly 100 buckets stay as they are; day grouping is never capped.
  entries.resize(200);
  EXPECT_EQ(TimeReportBuilder::build(entries, t, t + 48 * kHour, GroupBy::app, {}).buckets.size(),
            100u);
  std::vector<store::TimeLedgerRecord> days = {run(t, t + 150 * 24 * kHour, "com.apple.mail")};
  EXPECT_EQ(TimeReportBuilder::build(days, t, t + 150 * 24 * kHour, GroupBy::day, {}, "UTC")
                .buckets.size(),
            150u);
}

TEST(TimeReport, EntryAcrossMidnightCountsInBothDays) {
  // 23:30 to 00:30 Berlin summer time (UTC+2).
  const int64_t start = utc(2026, 7, 14, 21, 30), end = utc(2026, 7, 14, 22, 30);
  const std::vector<store::TimeLedgerRecord> entries = {run(start, end, "com.apple.mail")};
  const TimeReport r = TimeReportBuilder::build(entries, start - kHour, end + kHour, GroupBy::day,
                                                {}, "Europe/Berlin");
  using K = TimeBucket::Kind;
  EXPECT_EQ(r.buckets, (std::vector<TimeBucket>{{"2026-07-14", K::day, 30 * kMinute, 1},
                                                {"2026-07-15", K::day, 30 * kMinute, 1}}));
  // The same run in UTC lies within one day; in New York both halves are on the 14th.
  EXPECT_EQ(TimeReportBuilder::build(entries, start, end, GroupBy::day, {}, "UTC").buckets,
            (std::vector<TimeBucket>{{"2026-07-14", K::day, kHour, 1}}));
  EXPECT_EQ(
      TimeReportBuilder::build(entries, start, end, GroupBy::day, {}, "America/New_York").buckets,
      (std::vector<TimeBucket>{{"2026-07-14", K::day, kHour, 1}}));
}

// A zone id ICU does not know would cut days at UTC midnights without a word: it is refused,
// for every grouping, before a single entry is counted.
TEST(TimeReport, UnknownTimeZoneIsRefused) {
  const int64_t start = utc(2026, 7, 14, 21, 30);
  const std::vector<store::TimeLedgerRecord> entries = {run(start, start + kHour, "com.a")};
  for (const char* zone : {"Europe/Atlantis", "Etc/Unknown", "berlin", "UTC+2"}) {
    for (GroupBy groupBy : {GroupBy::day, GroupBy::app}) {
      SCOPED_TRACE(std::string(zone) + " " + std::string(text(groupBy)));
      try {
        TimeReportBuilder::build(entries, start, start + kHour, groupBy, {}, zone);
        ADD_FAILURE() << "expected invalidArgument";
      } catch (const store::StoreError& e) {
        EXPECT_EQ(e, store::StoreError::invalidArgument(std::string("unknown time zone: ") + zone));
      }
      EXPECT_THROW(TimeReportTally(start, start + kHour, groupBy, {}, zone), store::StoreError);
    }
  }
  for (const char* zone : {"", "UTC", "GMT", "Asia/Kolkata"}) {
    EXPECT_EQ(
        TimeReportBuilder::build(entries, start, start + kHour, GroupBy::day, {}, zone).totalMs,
        kHour)
        << zone;
  }
}

struct DaylightSavingCase {
  const char* zone;
  int64_t dayStartUTC;  // local midnight of the changing day
  const char* label;
  int64_t hours;
};

class DaylightSavingDay : public ::testing::TestWithParam<DaylightSavingCase> {};

// A run over three whole local days around a clock change: the middle day is one bucket
// of 23 or 25 hours, both with the zone named and with the zone taken from $TZ.
TEST_P(DaylightSavingDay, IsOneBucketOfItsOwnLength) {
  const DaylightSavingCase& c = GetParam();
  const int64_t from = c.dayStartUTC - 24 * kHour;
  const int64_t to = c.dayStartUTC + (c.hours + 24) * kHour;
  const std::vector<store::TimeLedgerRecord> entries = {
      run(from - kHour, to + kHour, "com.apple.mail")};
  auto check = [&](const TimeReport& r) {
    ASSERT_EQ(r.buckets.size(), 3u);
    EXPECT_EQ(r.buckets[1], (TimeBucket{c.label, TimeBucket::Kind::day, c.hours * kHour, 1}));
    EXPECT_EQ(r.buckets[0].totalMs, 24 * kHour);
    EXPECT_EQ(r.buckets[2].totalMs, 24 * kHour);
    EXPECT_EQ(r.totalMs, to - from);
  };
  check(TimeReportBuilder::build(entries, from, to, GroupBy::day, {}, c.zone));
  ZoneScope tz(c.zone);
  check(TimeReportBuilder::build(entries, from, to, GroupBy::day, {}, ""));
}

INSTANTIATE_TEST_SUITE_P(
    Zones, DaylightSavingDay,
    ::testing::Values(DaylightSavingCase{"Europe/Berlin", utc(2026, 3, 28, 23), "2026-03-29", 23},
                      DaylightSavingCase{"Europe/Berlin", utc(2026, 10, 24, 22), "2026-10-25", 25},
                      DaylightSavingCase{"America/New_York", utc(2026, 3, 8, 5), "2026-03-08", 23},
                      DaylightSavingCase{"America/New_York", utc(2026, 11, 1, 4), "2026-11-01",
                                         25}));

TEST(DayLabeler, PiecesAddUpAndEmptyIntervalsGiveNothing) {
  DayLabeler labeler("Europe/Berlin");
  EXPECT_TRUE(labeler.split(5, 5).empty());
  EXPECT_TRUE(labeler.split(6, 5).empty());
  const int64_t a = utc(2026, 3, 27, 12, 0, 7) + 3, b = utc(2026, 3, 31, 1, 2, 3) + 999;
  const auto pieces = labeler.split(a, b);
  ASSERT_EQ(pieces.size(), 5u);
  EXPECT_EQ(pieces.front().first, "2026-03-27");
  EXPECT_EQ(pieces.back().first, "2026-03-31");
  EXPECT_EQ(pieces[2], (std::pair<std::string, int64_t>{"2026-03-29", 23 * kHour}));
  int64_t sum = 0;
  for (const auto& [label, ms] : pieces) sum += ms;
  EXPECT_EQ(sum, b - a);
  // A one-millisecond interval just before midnight stays one piece.
  const int64_t midnight = utc(2026, 3, 29, 22);
  EXPECT_EQ(labeler.split(midnight - 1, midnight),
            (std::vector<std::pair<std::string, int64_t>>{{"2026-03-29", 1}}));
}

TEST(TimeCSV, Bytes) {
  const int64_t t = utc(2026, 5, 4, 9);
  std::vector<store::TimeLedgerRecord> entries = {
      run(t - 500, t + 1000, "com.google.chrome", "github.com", "Pull request, #12"),
      run(t, t + 2000, "com.apple.terminal", std::nullopt, "say \"hi\""),
      run(t, t + 61'001, "com.example.x", "Example.org", "=SUM(A1)"),
      run(t, t + 1000, "com.apple.dock"),  // blocklisted
      run(t, t + 1000, "com.example.y", std::nullopt, "two\nlines\r"),
  };
  const std::vector<TimeRule> rules = {{1, "Open, source", {.domain = "github.com"}, 0}};
  EXPECT_EQ(
      TimeCSV::exportCSV(entries, t - 1000, t + kHour, rules),
      "started_at_iso,ended_at_iso,duration_s,app,domain,title,project,category\r\n"
      "2026-05-04T08:59:59Z,2026-05-04T09:00:01Z,1.500,com.google.chrome,github.com,"
      "\"Pull request, #12\",\"Open, source\",coding\r\n"
      "2026-05-04T09:00:00Z,2026-05-04T09:00:02Z,2,com.apple.terminal,,\"say \"\"hi\"\"\",,"
      "coding\r\n"
      "2026-05-04T09:00:00Z,2026-05-04T09:01:01Z,61.001,com.example.x,Example.org,=SUM(A1),,"
      "other\r\n"
      "2026-05-04T09:00:00Z,2026-05-04T09:00:01Z,1,com.example.y,,\"two\nlines\r\",,other\r\n");
  // Clipped by the window: the first run counts from the window start, to the second.
  EXPECT_EQ(TimeCSV::exportCSV({entries[0]}, t, t + 999, {}),
            "started_at_iso,ended_at_iso,duration_s,app,domain,title,project,category\r\n"
            "2026-05-04T09:00:00Z,2026-05-04T09:00:00Z,0.999,com.google.chrome,github.com,"
            "\"Pull request, #12\",,coding\r\n");
  EXPECT_EQ(TimeCSV::exportCSV({}, t, t + kHour, rules),
            "started_at_iso,ended_at_iso,duration_s,app,domain,title,project,category\r\n");
  // Before 1970 the seconds still round down.
  EXPECT_EQ(TimeCSV::exportCSV({run(-1500, 0, "a")}, -2000, 0, {}),
            "started_at_iso,ended_at_iso,duration_s,app,domain,title,project,category\r\n"
            "1969-12-31T23:59:58Z,1970-01-01T00:00:00Z,1.500,a,,,,other\r\n");
}

// Quoting is decided sixteen bytes at a time: the byte that needs it, at every position of
// a few blocks and in a short tail, quotes the field, and every double quote is doubled.
TEST(TimeCSV, QuotesAFieldWhateverWhereTheByteThatNeedsItIs) {
  const int64_t t = utc(2026, 5, 4, 9);
  const std::string head =
      "started_at_iso,ended_at_iso,duration_s,app,domain,title,project,category\r\n"
      "2026-05-04T09:00:00Z,2026-05-04T09:00:01Z,1,a,,";
  for (const char special : {'"', ',', '\n', '\r'}) {
    for (size_t size = 1; size <= 40; ++size) {
      for (size_t at = 0; at < size; ++at) {
        std::string title(size, 'x');
        title[at] = special;
        if (at + 17 < size) title[at + 17] = '"';
        std::string quoted = "\"";
        for (char c : title) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
        quoted += '"';
        EXPECT_EQ(
            TimeCSV::exportCSV({run(t, t + 1000, "a", std::nullopt, title)}, t, t + kHour, {}),
            head + quoted + ",,other\r\n")
            << int(special) << " " << size << " " << at;
      }
    }
  }
  EXPECT_EQ(TimeCSV::exportCSV({run(t, t + 1000, "a", std::nullopt, std::string(40, 'x'))}, t,
                               t + kHour, {}),
            head + std::string(40, 'x') + ",,other\r\n");
}

// The rules that can match are worked out once per app and site and serve every later entry
// of that pair; the title and the address are still tested for each entry. Each line's
// project and category are those of its entry alone.
TEST(TimeCSV, EachLineHasItsOwnEntrysProjectAndCategory) {
  const int64_t t = utc(2026, 5, 4, 9);
  std::vector<store::TimeLedgerRecord> entries;
  const std::optional<std::string> sites[] = {
      std::nullopt, "", "github.com", "GitHub.com", "docs.google.com", "zoom.us"};
  const std::optional<std::string> titles[] = {std::nullopt, "Acme plan", "vim notes", "inbox"};
  const std::optional<std::string> urls[] = {std::nullopt, "https://github.com/acme/x",
                                             "https://en.wikipedia.org/wiki/Acme"};
  int64_t at = t;
  for (const char* app : {"com.google.Chrome", "com.google.chrome", "com.apple.Terminal",
                          "com.jetbrains.goland", "us.zoom.xos"}) {
    for (const auto& site : sites) {
      for (const auto& title : titles) {
        for (const auto& url : urls) {
          store::TimeLedgerRecord e = run(at, at + 1000, app, site, title);
          e.url = url;
          entries.push_back(e);
          at += 1000;
        }
      }
    }
  }
  const std::vector<TimeRule> rules = {
      {1, "Acme", {.domain = "github.com", .urlContains = "/acme/"}, 10},
      {2, "Acme", {.titleContains = "acme"}, 5},
      {3, "Writing", {.domain = "docs.google.com"}, 0},
      {4, "Meetings", {.appBundleID = "us.zoom.xos"}, 0},
      {5, "Code", {.appGlob = "com.jetbrains.*"}, 0},
      {6, "Code", {.appBundleID = "com.apple.terminal", .titleContains = "vim"}, 1},
      {7, "Reading", {.urlContains = "wikipedia"}, 0},
      {8, "Empty site", {.domain = ""}, 20},
  };
  const std::string csv = TimeCSV::exportCSV(entries, t, at, rules);
  std::vector<std::string> lines;
  for (size_t begin = 0, end; (end = csv.find("\r\n", begin)) != std::string::npos;
       begin = end + 2) {
    lines.push_back(csv.substr(begin, end - begin));
  }
  ASSERT_EQ(lines.size(), entries.size() + 1);
  for (size_t i = 0; i < entries.size(); ++i) {
    const std::string& line = lines[i + 1];
    const size_t categoryComma = line.rfind(',');
    const size_t projectComma = line.rfind(',', categoryComma - 1);
    EXPECT_EQ(line.substr(projectComma + 1, categoryComma - projectComma - 1),
              TimeClassifier::project(entries[i], rules).value_or(""))
        << line;
    EXPECT_EQ(line.substr(categoryComma + 1), text(TimeClassifier::category(entries[i]))) << line;
  }
}

TEST(GroupByAndKinds, Texts) {
  std::vector<std::string> texts;
  for (GroupBy g : allGroupBys()) {
    texts.emplace_back(text(g));
    EXPECT_EQ(groupByFromText(text(g)), g);
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"project", "app", "domain", "day", "category"}));
  EXPECT_FALSE(groupByFromText("Day"));
  EXPECT_FALSE(groupByFromText("unclassified"));
  EXPECT_EQ(text(TimeBucket::Kind::unclassified), "unclassified");
  EXPECT_EQ(text(TimeBucket::Kind::category), "category");
}

TEST(TimeError, DescriptionsAndEquality) {
  EXPECT_EQ(TimeError::invalidRange(10, 5).description(), "`to` (5) is before `from` (10)");
  EXPECT_EQ(TimeError::invalidRange(10, 5), TimeError::invalidRange(10, 5));
  EXPECT_FALSE(TimeError::invalidRange(10, 5) == TimeError::invalidRange(10, 4));
  EXPECT_EQ(TimeError::emptyRuleMatch().kind(), TimeError::Kind::emptyRuleMatch);
  EXPECT_EQ(TimeError::emptyRuleMatch().description(),
            "a rule matcher with no fields would match everything");
}

}  // namespace
}  // namespace tavrel::time
