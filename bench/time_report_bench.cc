// Time reports and the CSV export over a year of foreground-time ledger, against reading the
// same rows with the bare SQL statement.
//
//   bench-time-report [--benchmark_filter=...]
//
// The ledger holds 500,000 runs through 2026 (about one a minute, between 2 s and 4 min
// long, real words from the machine's dictionary as window titles, some of them as long as
// an editor's or a browser's titles get), over 40 apps, browsers with the sites of the host
// table and others, and twelve time rules. It is built once, through the store's migrations,
// into $TAVREL_BENCH_DIR (default /tmp/tavrel-bench) and reused by later runs. Days are
// grouped in Europe/Berlin, so the year crosses two daylight-saving changes.
//
// "Bare" steps the store's own SELECT through sqlite3 directly, reading every column with the
// typed read its storage class needs; the report and CSV runs go through the time tracker as
// the time report command does: the rules and the same rows read through the store, then built.
// "CSVBare" adds to the bare read the writing of the rows as plain text lines, since making
// some 70 MB of fresh text costs as much as the read itself on a virtual machine.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <random>

#include "bench/bench_data.h"
#include "store/capture/capture_state.h"
#include "store/tavrel_store.h"
#include "time/time_report.h"
#include "time/time_tracker.h"

using namespace tavrel;

namespace {

constexpr int64_t kRuns = 500'000;
constexpr int64_t kYearStart = 1'767'225'600'000;  // 2026-01-01T00:00:00Z
constexpr int64_t kYearEnd = 1'798'761'600'000;    // 2027-01-01T00:00:00Z

using bench::benchDir;
std::string databasePath() { return benchDir() + "/time-report.sqlite"; }

std::vector<std::string> words() { return bench::dictionaryWords(); }

const char* kBrowsers[] = {"com.apple.Safari", "com.google.Chrome", "org.mozilla.firefox",
                           "company.thebrowser.Browser"};
const char* kSites[] = {"github.com",    "mail.google.com",      "docs.google.com",
                        "app.slack.com", "news.ycombinator.com", "en.wikipedia.org",
                        "zoom.us",       "stackoverflow.com",    "www.notion.so",
                        "gitlab.com"};

std::vector<time::TimeRule> rules() {
  using M = time::TimeRuleMatch;
  return {
      {1, "Acme", M{.domain = "github.com", .urlContains = "/acme/"}, 10},
      {2, "Acme", M{.titleContains = "acme"}, 5},
      {3, "Writing", M{.appGlob = "com.apple.iwork.*"}, 0},
      {4, "Writing", M{.domain = "docs.google.com"}, 0},
      {5, "Meetings", M{.domain = "zoom.us"}, 0},
      {6, "Meetings", M{.appBundleID = "us.zoom.xos"}, 0},
      {7, "Code", M{.appGlob = "com.jetbrains.*"}, 0},
      {8, "Code", M{.appBundleID = "com.microsoft.VSCode"}, 0},
      {9, "Code", M{.appBundleID = "com.apple.Terminal", .titleContains = "vim"}, 1},
      {10, "Reading", M{.urlContains = "wikipedia"}, 0},
      {11, "Chat", M{.domain = "slack.com"}, 0},
      {12, "Mail", M{.appBundleID = "com.apple.mail"}, 0},
  };
}

void buildDatabase() {
  std::filesystem::create_directories(benchDir());
  const std::string path = databasePath();
  if (std::filesystem::exists(path)) return;
  const std::string building = path + ".building";
  std::filesystem::remove(building);
  const std::vector<std::string> vocabulary = words();
  std::vector<std::string> apps = {"com.apple.mail",
                                   "com.microsoft.VSCode",
                                   "com.apple.Terminal",
                                   "com.tinyspeck.slackmacgap",
                                   "us.zoom.xos",
                                   "com.apple.iWork.Pages",
                                   "com.jetbrains.intellij",
                                   "com.apple.finder",
                                   "com.apple.dock",
                                   "com.apple.Notes"};
  for (int i = 0; i < 26; ++i) apps.push_back("com.example.tool" + std::to_string(i));
  for (const char* b : kBrowsers) apps.push_back(b);
  std::mt19937_64 rng(11);
  std::uniform_int_distribution<size_t> word(0, vocabulary.size() - 1);
  std::uniform_int_distribution<size_t> app(0, apps.size() - 1);
  std::uniform_int_distribution<int64_t> length(2'000, 240'000);
  std::uniform_int_distribution<int> wordsInTitle(2, 12);
  {
    auto store = store::TavrelStore::open(building);
    store->dbQueue().write([&](platform::Database& db) {
      const int64_t step = (kYearEnd - kYearStart) / kRuns;
      for (int64_t i = 0; i < kRuns; ++i) {
        const std::string& a = apps[app(rng)];
        const int64_t start = kYearStart + i * step;
        std::string title;
        const int n = i % 50 == 0 ? 60 : wordsInTitle(rng);
        for (int k = 0; k < n; ++k) title += (k ? " " : "") + vocabulary[word(rng)];
        platform::DatabaseValue domain, url;
        if (a.find("Safari") != std::string::npos || a.find("Chrome") != std::string::npos ||
            a.find("firefox") != std::string::npos || a.find("Browser") != std::string::npos) {
          const std::string site = kSites[i % 10];
          domain = site;
          url = "https://" + site + "/" + (i % 3 ? "acme/" : "") + vocabulary[word(rng)];
        }
        db.execute(
            "INSERT INTO time_ledger (started_at, ended_at, app_bundle_id, app_name, domain, "
            "url, window_title) VALUES (?, ?, ?, ?, ?, ?, ?)",
            {start, start + std::min(length(rng), step), a, a.substr(a.rfind('.') + 1), domain, url,
             title});
      }
    });
    store->close();
  }
  std::filesystem::rename(building, path);
}

store::TavrelStore& theStore() {
  static std::unique_ptr<store::TavrelStore> store = [] {
    buildDatabase();
    auto s = store::TavrelStore::open(databasePath());
    // Saved by id, so an older file gains them and a newer one keeps them.
    for (const time::TimeRule& rule : rules()) store::upsertTimeRule(*s, rule.record());
    return s;
  }();
  return *store;
}

time::TimeTracker& tracker() {
  // The time report command's values.
  static time::TimeTracker t(theStore(), 2'000, 300'000);
  return t;
}

sqlite3* bare() {
  static sqlite3* db = [] {
    theStore();
    sqlite3* d = nullptr;
    sqlite3_open_v2(databasePath().c_str(), &d, SQLITE_OPEN_READONLY, nullptr);
    return d;
  }();
  return db;
}

void BM_LedgerBare(benchmark::State& state) {
  for (auto _ : state) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(bare(),
                       "SELECT id, started_at, ended_at, app_bundle_id, app_name, domain, url, "
                       "window_title, document_path, snapshot_id FROM time_ledger WHERE "
                       "ended_at >= ? AND started_at <= ? ORDER BY started_at ASC, id ASC",
                       -1, &st, nullptr);
    sqlite3_bind_int64(st, 1, kYearStart);
    sqlite3_bind_int64(st, 2, kYearEnd);
    int64_t rows = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
      for (int c = 0; c < 10; ++c) {
        if (sqlite3_column_type(st, c) == SQLITE_INTEGER) {
          benchmark::DoNotOptimize(sqlite3_column_int64(st, c));
        } else {
          benchmark::DoNotOptimize(sqlite3_column_text(st, c));
          benchmark::DoNotOptimize(sqlite3_column_bytes(st, c));
        }
      }
      ++rows;
    }
    sqlite3_finalize(st);
    state.counters["rows"] = static_cast<double>(rows);
  }
}
BENCHMARK(BM_LedgerBare)->Unit(benchmark::kMillisecond);

void BM_LedgerThroughStore(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(store::ledgerEntries(theStore(), kYearStart, kYearEnd));
  }
}
BENCHMARK(BM_LedgerThroughStore)->Unit(benchmark::kMillisecond);

// The rows handed one by one to a visitor that keeps nothing: the store's read alone.
void BM_LedgerVisited(benchmark::State& state) {
  for (auto _ : state) {
    int64_t total = 0;
    store::forEachLedgerEntry(theStore(), kYearStart, kYearEnd,
                              [&](const store::TimeLedgerRecord& e) { total += e.endedAt; });
    benchmark::DoNotOptimize(total);
  }
}
BENCHMARK(BM_LedgerVisited)->Unit(benchmark::kMillisecond);

// The report as the time report command asks for it: rules and rows read, then built.
void BM_Report(benchmark::State& state, time::GroupBy groupBy) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(tracker().report(kYearStart, kYearEnd, groupBy, "Europe/Berlin"));
  }
}
BENCHMARK_CAPTURE(BM_Report, day, time::GroupBy::day)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Report, project, time::GroupBy::project)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Report, app, time::GroupBy::app)->Unit(benchmark::kMillisecond);

// The computation alone, over entries read once.
void BM_BuildOnly(benchmark::State& state, time::GroupBy groupBy) {
  const std::vector<time::TimeRule> rs = rules();
  static const auto entries = store::ledgerEntries(theStore(), kYearStart, kYearEnd);
  for (auto _ : state) {
    benchmark::DoNotOptimize(time::TimeReportBuilder::build(entries, kYearStart, kYearEnd, groupBy,
                                                            rs, "Europe/Berlin"));
  }
}
BENCHMARK_CAPTURE(BM_BuildOnly, day, time::GroupBy::day)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BuildOnly, project, time::GroupBy::project)->Unit(benchmark::kMillisecond);

void BM_CSVOnly(benchmark::State& state) {
  const std::vector<time::TimeRule> rs = rules();
  static const auto entries = store::ledgerEntries(theStore(), kYearStart, kYearEnd);
  for (auto _ : state) {
    benchmark::DoNotOptimize(time::TimeCSV::exportCSV(entries, kYearStart, kYearEnd, rs));
  }
}
BENCHMARK(BM_CSVOnly)->Unit(benchmark::kMillisecond);

// The bare rows written as CSV lines with no quoting, rules or categories: the SQL read plus
// the cost of producing tens of megabytes of fresh text, the floor of any export.
void BM_CSVBare(benchmark::State& state) {
  size_t bytes = 0;
  for (auto _ : state) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(bare(),
                       "SELECT started_at, ended_at, app_bundle_id, domain, window_title FROM "
                       "time_ledger WHERE ended_at >= ? AND started_at <= ? ORDER BY "
                       "started_at ASC, id ASC",
                       -1, &st, nullptr);
    sqlite3_bind_int64(st, 1, kYearStart);
    sqlite3_bind_int64(st, 2, kYearEnd);
    std::string csv;
    csv.reserve(500'000 * 160);
    while (sqlite3_step(st) == SQLITE_ROW) {
      csv += std::to_string(sqlite3_column_int64(st, 0));
      csv += ',';
      csv += std::to_string(sqlite3_column_int64(st, 1));
      for (int c = 2; c < 5; ++c) {
        csv += ',';
        if (const unsigned char* t = sqlite3_column_text(st, c)) {
          csv.append(reinterpret_cast<const char*>(t),
                     static_cast<size_t>(sqlite3_column_bytes(st, c)));
        }
      }
      csv += "\r\n";
    }
    sqlite3_finalize(st);
    bytes = csv.size();
    benchmark::DoNotOptimize(csv.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_CSVBare)->Unit(benchmark::kMillisecond);

void BM_CSV(benchmark::State& state) {
  size_t bytes = 0;
  for (auto _ : state) {
    const std::string csv = tracker().exportCSV(kYearStart, kYearEnd);
    bytes = csv.size();
    benchmark::DoNotOptimize(csv.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_CSV)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The file is built (or found) and opened before any timing starts.
  bare();
  tracker();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
