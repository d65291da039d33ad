// `tavrel time report` run as a user runs it, over a sample ledger of an hour and a quarter
// in three apps with one time rule (the Terminal's time is the project "Tavrel").
#include <gtest/gtest.h>

#include "platform/local_time.h"
#include "tests/e2e/e2e_support.h"

namespace tavrel::e2e {
namespace {

// 2026-12-01 10:00:00 UTC.
constexpr int64_t kReportNow = 1'796'119'200'000;

class LedgerFolder {
 public:
  LedgerFolder() {
    auto r = run(built("tests/tavrel-test-sample-support-dir"),
                 {dir_.path(), "--now", std::to_string(kReportNow), "--work"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
  }
  RunResult report(std::vector<std::string> args, const std::string& tz = "UTC") const {
    args.insert(args.begin(), {"time", "report"});
    RunOptions o;
    o.env["TAVREL_SUPPORT_DIR"] = dir_.path();
    o.env["TZ"] = tz;
    o.fakeTime = platform::formatLocalTime(kReportNow, "yyyy-MM-dd HH:mm:ss", tz);
    return run(built("cli/tavrel"), args, o);
  }

 private:
  TempDir dir_;
};

TEST(TimeReportTest, OneLinePerBucket) {
  LedgerFolder folder;
  struct Case {
    std::vector<std::string> args;
    std::string tz;
    std::string out;
  } cases[] = {
      {{},
       "UTC",
       "Time 2026-11-30 10:00:00 → 2026-12-01 10:00:00, by category: 1h 15m in 3 run(s)\n"
       "    0.67 h  1      coding\n"
       "    0.33 h  1      browsing\n"
       "    0.25 h  1      email\n"},
      {{"--group-by", "project"},
       "Europe/Berlin",
       "Time 2026-11-30 11:00:00 → 2026-12-01 11:00:00, by project: 1h 15m in 3 run(s)\n"
       "    0.67 h  1      Tavrel\n"
       "    0.58 h  2      unclassified\n"
       "  unclassified 35m 00s\n"},
      {{"--group-by=app", "--from", "1.5h"},
       "UTC",
       "Time 2026-12-01 08:30:00 → 2026-12-01 10:00:00, by app: 1h 05m in 3 run(s)\n"
       "    0.67 h  1      com.apple.Terminal\n"
       "    0.25 h  1      com.apple.mail\n"
       "    0.17 h  1      com.apple.Safari\n"},
      {{"--group-by", "domain", "--from", "2026-12-01"},
       "America/New_York",
       "Time 2026-11-30 19:00:00 → 2026-12-01 05:00:00, by domain: 1h 15m in 3 run(s)\n"
       "    0.92 h  2      (none)\n"
       "    0.33 h  1      docs.python.org\n"},
      {{"--to", "48h", "--group-by", "project"},
       "UTC",
       "Time 2026-11-28 10:00:00 → 2026-11-29 10:00:00, by project: 0s in 0 run(s)\n"
       "  unclassified 0s\n"},
      {{"--group-by", "day", "--from", "7d", "--to", "2026-12-02"},
       "UTC",
       "Time 2026-11-24 10:00:00 → 2026-12-02 00:00:00, by day: 1h 15m in 3 run(s)\n"
       "    1.25 h  3      2026-12-01\n"},
  };
  for (const auto& c : cases) {
    auto r = folder.report(c.args, c.tz);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, c.out) << c.tz;
    EXPECT_EQ(r.err, "");
  }
}

TEST(TimeReportTest, JSONPayload) {
  LedgerFolder folder;
  auto r = folder.report({"--json", "--group-by", "project"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "{\n"
            "  \"buckets\" : [\n"
            "    {\n"
            "      \"entries\" : 1,\n"
            "      \"kind\" : \"project\",\n"
            "      \"label\" : \"Tavrel\",\n"
            "      \"total_ms\" : 2400000\n"
            "    },\n"
            "    {\n"
            "      \"entries\" : 2,\n"
            "      \"kind\" : \"unclassified\",\n"
            "      \"label\" : \"unclassified\",\n"
            "      \"total_ms\" : 2100000\n"
            "    }\n"
            "  ],\n"
            "  \"from\" : 1796032800000,\n"
            "  \"group_by\" : \"project\",\n"
            "  \"to\" : 1796119200000,\n"
            "  \"total_ms\" : 4500000,\n"
            "  \"unclassified_ms\" : 2100000\n"
            "}\n");
  r = folder.report({"--json", "--to", "48h"});
  EXPECT_NE(r.out.find("\"buckets\" : [\n\n  ],"), std::string::npos) << r.out;
}

TEST(TimeReportTest, BadWordsFailInTheirOrder) {
  LedgerFolder folder;
  const std::string usage = run(built("cli/tavrel"), {"help"}).out;
  const std::string fromError = "--from takes 48h, 7d or YYYY-MM-DD.";
  const std::string toError = "--to takes 48h, 7d or YYYY-MM-DD.";
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"now"},
       "time report [--from <when>] [--to <when>] [--group-by category|project|app|domain|day]"},
      {{"--bogus"}, "Unknown option --bogus."},
      {{"--from"}, "--from needs a value."},
      {{"--group-by="}, "--group-by needs a value."},
      {{"--group-by", "Category", "--to", "x"},
       "--group-by must be one of project, app, domain, day, category."},
      {{"--from", "x", "--to", "soon"}, toError},
      {{"--from", "0h"}, fromError},
      {{"--from", "-1h"}, fromError},
      {{"--from", "2026-13-01"}, fromError},
      {{"--from", "1h", "--to", "2h"}, "--to is before --from."},
  };
  for (const auto& c : cases) {
    auto r = folder.report(c.args);
    EXPECT_EQ(r.exitCode, 1) << c.message;
    EXPECT_EQ(r.err, c.message + "\n\n" + usage);
    EXPECT_EQ(r.out, "");
  }
  auto r = folder.report({"--from", "2h", "--to", "2h"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
}

}  // namespace
}  // namespace tavrel::e2e
