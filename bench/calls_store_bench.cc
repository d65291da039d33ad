// The calls area's heavy reads against the bare SQL on the same file:
// - usage by day over 1,000,000 calls of a year in a daylight-saving zone (Europe/Berlin)
//   against the bare GROUP BY at one offset;
// - call search over 1,000,000 transcript moments against the bare FTS5 join.
//
//   bench-calls-store [--benchmark_filter=...]
//
// The databases are built once into $TAVREL_BENCH_DIR (default /tmp/tavrel-bench) and reused.
// Transcript text is the machine's own documentation (/usr/share/common-licenses and
// /usr/share/doc), cut into spoken-length lines.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "bench/bench_data.h"
#include "store/calls/calls.h"
#include "store/calls/usage.h"
#include "store/snapshots/snapshots.h"
#include "store/tavrel_store.h"

using namespace tavrel;

namespace {

constexpr int64_t kRows = 1'000'000;
constexpr int64_t kYearStart = 1'767'222'000'000;  // 2026-01-01 00:00 in Berlin
constexpr int64_t kYearMs = 365LL * 86'400'000;

using bench::benchDir;

std::string usagePath() { return benchDir() + "/calls-usage-1m.sqlite"; }
std::string callsPath() { return benchDir() + "/calls-search-1m.sqlite"; }

void buildUsage() {
  std::filesystem::create_directories(benchDir());
  if (std::filesystem::exists(usagePath())) return;
  const std::string building = usagePath() + ".building";
  std::filesystem::remove(building);
  {
    auto store = store::TavrelStore::open(building);
    std::mt19937_64 rng(7);
    std::uniform_int_distribution<int64_t> at(kYearStart, kYearStart + kYearMs - 1);
    static const char* kProviders[] = {"openai", "anthropic", "google", "local"};
    for (int64_t b = 0; b < kRows; b += 50'000) {
      std::vector<store::UsageRecord> batch;
      for (int64_t i = b; i < b + 50'000; ++i) {
        batch.push_back({.at = at(rng),
                         .provider = kProviders[i % 4],
                         .model = std::string(kProviders[i % 4]) + "-m" + std::to_string(i % 3),
                         .role = i % 2 ? "digest" : "chat",
                         .inputTokens = 500 + i % 3000,
                         .outputTokens = 50 + i % 700,
                         .cachedInputTokens = i % 200,
                         .costMicros = i % 5 ? std::optional<int64_t>(i % 9000) : std::nullopt,
                         .batch = i % 11 == 0});
      }
      store::recordUsage(*store, batch);
    }
    store->dbQueue().writeWithoutTransaction(
        [](platform::Database& db) { db.execute("PRAGMA wal_checkpoint(TRUNCATE)"); });
  }
  for (const char* suffix : {"-wal", "-shm", ".tavrel-write.lock"}) {
    std::filesystem::remove(building + suffix);
  }
  std::filesystem::rename(building, usagePath());
}

// Lines of the machine's documentation, each at most ~200 bytes.
std::vector<std::string> documentationLines() {
  std::vector<std::string> lines;
  for (const char* root : {"/usr/share/common-licenses", "/usr/share/doc"}) {
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (ec) break;
      if (!it->is_regular_file(ec) || it->path().extension() == ".gz") continue;
      std::ifstream in(it->path());
      std::string line;
      while (std::getline(in, line) && lines.size() < 200'000) {
        if (line.size() < 20 || line.size() > 200) continue;
        lines.push_back(line);
      }
      if (lines.size() >= 200'000) break;
    }
  }
  return lines;
}

void buildCalls() {
  std::filesystem::create_directories(benchDir());
  if (std::filesystem::exists(callsPath())) return;
  const std::string building = callsPath() + ".building";
  std::filesystem::remove(building);
  const std::vector<std::string> lines = documentationLines();
  {
    auto store = store::TavrelStore::open(building);
    std::mt19937_64 rng(11);
    std::uniform_int_distribution<size_t> pick(0, lines.size() - 1);
    // 10,000 calls of 100 moments each; a moment is one snapshot with one segment.
    for (int64_t call = 0; call < kRows / 100; ++call) {
      store->dbQueue().write([&](platform::Database& db) {
        const int64_t start = kYearStart + call * 3'000'000;
        db.execute(
            "INSERT INTO calls (started_at, venue, app_bundle_id, state, created_at, "
            "updated_at) VALUES (?, 'zoom', 'us.zoom.xos', 'ready', ?, ?)",
            {start, start, start});
        const int64_t callID = db.lastInsertedRowID();
        for (int m = 0; m < 100; ++m) {
          const std::string& text = lines[pick(rng)];
          db.execute(
              "INSERT INTO snapshots (captured_at, last_seen_at, duration_ms, app_bundle_id, "
              "app_name, "
              "text, text_hash, source) VALUES (?, ?, 900, 'us.zoom.xos', 'zoom.us', ?, ?, "
              "'call')",
              {start + m * 1000, start + m * 1000, text,
               std::to_string(call) + ":" + std::to_string(m)});
          db.execute(
              "INSERT INTO call_segments (call_id, snapshot_id, text_offset, "
              "text_length, started_at, ended_at) VALUES (?, ?, 0, ?, ?, ?)",
              {callID, db.lastInsertedRowID(), static_cast<int64_t>(text.size()), start + m * 1000,
               start + m * 1000 + 900});
        }
      });
    }
    store->dbQueue().writeWithoutTransaction(
        [](platform::Database& db) { db.execute("PRAGMA wal_checkpoint(TRUNCATE)"); });
  }
  for (const char* suffix : {"-wal", "-shm", ".tavrel-write.lock"}) {
    std::filesystem::remove(building + suffix);
  }
  std::filesystem::rename(building, callsPath());
}

void BM_UsageByZoneDay(benchmark::State& state) {
  buildUsage();
  auto store = store::TavrelStore::openReadOnly(usagePath());
  for (auto _ : state) {
    auto buckets = store::usage(*store, kYearStart, kYearStart + kYearMs, store::UsageGrouping::day,
                                "Europe/Berlin");
    benchmark::DoNotOptimize(buckets);
  }
}
BENCHMARK(BM_UsageByZoneDay)->Unit(benchmark::kMillisecond);

void BM_UsageByDayBareGroupBy(benchmark::State& state) {
  buildUsage();
  auto store = store::TavrelStore::openReadOnly(usagePath());
  for (auto _ : state) {
    auto rows = store->dbQueue().read([](platform::Database& db) {
      return db.fetchAll(
          "SELECT strftime('%Y-%m-%d', (at + 3600000) / 1000, 'unixepoch') AS bucket, "
          "COUNT(*), SUM(input_tokens), SUM(output_tokens), SUM(cached_input_tokens), "
          "SUM(input_tokens) + SUM(output_tokens), SUM(cost_micros), COUNT(cost_micros), "
          "SUM(batch) FROM llm_usage WHERE at >= ? AND at < ? GROUP BY bucket ORDER BY bucket",
          {kYearStart, kYearStart + kYearMs});
    });
    benchmark::DoNotOptimize(rows);
  }
}
BENCHMARK(BM_UsageByDayBareGroupBy)->Unit(benchmark::kMillisecond);

const char* kQueries[] = {"license", "free software", "warranty", "copyright notice", "distribute"};

void BM_SearchCalls(benchmark::State& state) {
  buildCalls();
  auto store = store::TavrelStore::openReadOnly(callsPath());
  size_t q = 0;
  for (auto _ : state) {
    auto found = store::searchCalls(*store, kQueries[q++ % 5], 20);
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_SearchCalls)->Unit(benchmark::kMillisecond);

void BM_SearchCallsBareJoin(benchmark::State& state) {
  buildCalls();
  auto store = store::TavrelStore::openReadOnly(callsPath());
  const char* kExpressions[] = {"\"license\"", "\"free\" AND \"software\"", "\"warranty\"",
                                "\"copyright\" AND \"notice\"", "\"distribute\""};
  size_t q = 0;
  for (auto _ : state) {
    auto rows = store->dbQueue().read([&](platform::Database& db) {
      return db.fetchAll(
          "SELECT DISTINCT g.call_id FROM snapshots_fts f "
          "JOIN call_segments g ON g.snapshot_id = f.rowid JOIN calls c ON c.id = g.call_id "
          "WHERE snapshots_fts MATCH ? ORDER BY c.started_at DESC LIMIT 20",
          {std::string(kExpressions[q++ % 5])});
    });
    benchmark::DoNotOptimize(rows);
  }
}
BENCHMARK(BM_SearchCallsBareJoin)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
