// The store's snapshot search against the bare FTS5 query on the same file, over a database
// of 1,000,000 synthetic moments; and the time to open the database read-write and
// query-only.
//
//   bench-store-search [--benchmark_filter=...]
//
// The database is built once (through the store's own record coding) into
// $TAVREL_BENCH_DIR (default /tmp/tavrel-bench) and reused by later runs.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <random>

#include "bench/bench_data.h"
#include "platform/files.h"
#include "platform/record_statements.h"
#include "store/snapshots/search.h"
#include "store/snapshots/snapshots.h"
#include "store/tavrel_store.h"

using namespace tavrel;

namespace {

constexpr int64_t kMoments = 1'000'000;

using bench::benchDir;

std::string databasePath() { return benchDir() + "/search-1m.sqlite"; }

// A vocabulary with a Zipf-like frequency: word i is drawn with weight 1/(i+1).
std::vector<std::string> vocabulary() {
  static const char* kSyllables[] = {"ka", "lo", "mi", "ne", "ru", "ta", "vo", "zi",
                                     "pe", "so", "qu", "ba", "de", "fi", "go", "hu"};
  std::vector<std::string> words;
  for (int i = 0; i < 20'000; ++i) {
    std::string w;
    int n = i;
    do {
      w += kSyllables[n % 16];
      n /= 16;
    } while (n > 0);
    words.push_back(w + (i % 7 == 0 ? "s" : ""));
  }
  // A few real words the queries ask for.
  for (const char* w : {"invoice", "quarterly", "revenue", "report", "meeting", "budget"}) {
    words.insert(words.begin() + 50, w);
  }
  return words;
}

void buildDatabase() {
  std::filesystem::create_directories(benchDir());
  const std::string path = databasePath();
  if (std::filesystem::exists(path)) return;
  const std::string building = path + ".building";
  std::filesystem::remove(building);
  auto words = vocabulary();
  std::vector<double> weights;
  for (size_t i = 0; i < words.size(); ++i) weights.push_back(1.0 / static_cast<double>(i + 1));
  std::mt19937_64 rng(42);
  std::discrete_distribution<size_t> pick(weights.begin(), weights.end());
  std::uniform_int_distribution<int> length(20, 120);
  std::uniform_int_distribution<int> app(0, 5);
  static const char* kApps[][2] = {
      {"com.apple.Safari", "Safari"},     {"com.apple.mail", "Mail"},
      {"com.apple.Terminal", "Terminal"}, {"com.tinyspeck.slackmacgap", "Slack"},
      {"com.microsoft.VSCode", "Code"},   {"com.apple.Notes", "Notes"}};
  {
    auto store = store::TavrelStore::open(building);
    const int64_t start = 1'700'000'000'000;
    for (int64_t batch = 0; batch < kMoments; batch += 20'000) {
      store->dbQueue().write([&](platform::Database& db) {
        for (int64_t i = batch; i < std::min(kMoments, batch + 20'000); ++i) {
          std::string text;
          int n = length(rng) * (i % 10 == 0 ? 5 : 1);  // every tenth moment is long
          for (int k = 0; k < n; ++k) {
            if (k) text += ' ';
            text += words[pick(rng)];
          }
          store::SnapshotRecord::Init init;
          int a = app(rng);
          init.capturedAt = start + i * 30'000;
          init.appBundleID = kApps[a][0];
          init.appName = kApps[a][1];
          init.windowTitle = words[pick(rng)] + " " + words[pick(rng)];
          if (a == 0) {
            init.url = "https://example.com/" + words[pick(rng)];
            init.domain = "example.com";
          }
          init.text = std::move(text);
          auto record = store::SnapshotRecord::make(std::move(init));
          platform::insertRecord(db, record);
        }
      });
    }
    store->close();
  }
  std::filesystem::rename(building, path);
}

struct Fixture {
  Fixture() {
    buildDatabase();
    store = store::TavrelStore::openReadOnly(databasePath());
  }
  std::unique_ptr<store::TavrelStore> store;
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

const char* kQueries[] = {"invoice", "quarterly revenue", "report meeting budget", "kalo"};

void BM_StoreSearch(benchmark::State& state) {
  auto& f = fixture();
  const char* query = kQueries[state.range(0)];
  for (auto _ : state) {
    store::SearchQuery q;
    q.query = query;
    q.limit = 20;
    auto hits = store::search(*f.store, q);
    benchmark::DoNotOptimize(hits);
  }
  state.SetLabel(query);
}

void BM_BareFTS5(benchmark::State& state) {
  auto& f = fixture();
  const char* query = kQueries[state.range(0)];
  // The words as the store quotes them, all required.
  std::string expression;
  std::string q = query;
  size_t pos = 0;
  while (pos < q.size()) {
    size_t sp = q.find(' ', pos);
    std::string w = q.substr(pos, sp == std::string::npos ? std::string::npos : sp - pos);
    if (!expression.empty()) expression += " AND ";
    expression += "\"" + w + "\"";
    if (sp == std::string::npos) break;
    pos = sp + 1;
  }
  for (auto _ : state) {
    auto rows = f.store->dbQueue().read([&](platform::Database& db) {
      return db.fetchAll(
          "SELECT rowid FROM snapshots_fts WHERE snapshots_fts MATCH ? ORDER BY "
          "bm25(snapshots_fts) LIMIT 20",
          {expression});
    });
    benchmark::DoNotOptimize(rows);
  }
  state.SetLabel(query);
}

void BM_OpenReadWrite(benchmark::State& state) {
  fixture();
  for (auto _ : state) {
    auto store = store::TavrelStore::open(databasePath());
    store->close();
  }
}

void BM_OpenQueryOnly(benchmark::State& state) {
  fixture();
  for (auto _ : state) {
    auto store = store::TavrelStore::openReadOnly(databasePath());
    store->close();
  }
}

}  // namespace

BENCHMARK(BM_StoreSearch)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareFTS5)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenReadWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenQueryOnly)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
