// The session engine's common case, a window that does not change, against the bare SQL on
// the same file:
// - 100,000 ingests of one screen that repeats exactly (each one write transaction under the
//   write lease: one hash, one UPDATE of the row's two time columns);
// - the bare UPDATE of those two columns, 100,000 times, each in its own transaction, on a
//   plain SQLite connection with the store's settings.
//
//   bench-sessions-ingest [--benchmark_filter=...]
//
// The file is built afresh in $TAVREL_BENCH_DIR (default /tmp/tavrel-bench) by each run of
// the program: 20,000 earlier moments in 400 sessions; both benchmarks then work on it. Screen
// texts are the machine's own documentation (/usr/share/common-licenses), about 6 KB each, as a
// real window shows them.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "bench/bench_data.h"
#include "sessions/session_engine.h"
#include "store/tavrel_store.h"

using namespace tavrel;

namespace {

constexpr int64_t kRepeats = 100'000;
constexpr int64_t kT0 = 1'767'222'000'000;

std::string benchPath() { return bench::benchDir() + "/sessions-ingest.sqlite"; }

// About 6 KB slices of the machine's licence texts.
std::vector<std::string> screenTexts() {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/usr/share/common-licenses", ec)) {
    std::ifstream in(entry.path());
    std::stringstream all;
    all << in.rdbuf();
    const std::string text = all.str();
    for (size_t at = 0; at + 6'000 <= text.size(); at += 6'000)
      out.push_back(text.substr(at, 6'000));
  }
  if (out.empty()) {
    const auto words = bench::dictionaryWords();
    for (int i = 0; i < 50; ++i) {
      std::string t;
      for (size_t w = i; t.size() < 6'000; w += 7) t += words[w % words.size()] + " ";
      out.push_back(t);
    }
  }
  return out;
}

sessions::IngestInput screen(int64_t at, const std::string& text, int window) {
  sessions::IngestInput in;
  in.capturedAt = at;
  in.appBundleID = "com.apple.Safari";
  in.appName = "Safari";
  in.windowTitle = "Licence " + std::to_string(window) + " - Safari";
  in.url = "https://licences.example.org/" + std::to_string(window) + "?utm_source=bench";
  in.domain = "licences.example.org";
  in.text = text;
  return in;
}

const sessions::DedupConfig kConfig(0.8, 300'000, 120'000, 3, 4'000);

// A fresh file with 20,000 earlier moments, built once per run of the program.
void buildFile(const std::vector<std::string>& texts) {
  static bool built = false;
  if (built) return;
  built = true;
  std::filesystem::create_directories(bench::benchDir());
  for (const char* suffix : {"", "-wal", "-shm", ".tavrel-write.lock"}) {
    std::filesystem::remove(benchPath() + suffix);
  }
  auto store = store::TavrelStore::open(benchPath());
  sessions::SessionEngine engine(*store, kConfig);
  int64_t at = kT0 - 30LL * 86'400'000;
  for (int i = 0; i < 20'000; ++i) {
    // 400 windows, 50 moments each, a new text every time.
    engine.ingest(screen(at += 2'000, texts[i % texts.size()] + std::to_string(i), i / 50));
  }
  store->dbQueue().writeWithoutTransaction(
      [](platform::Database& db) { db.execute("PRAGMA wal_checkpoint(TRUNCATE)"); });
  store->close();
}

void BM_IngestExactRepeats(benchmark::State& state) {
  const auto texts = screenTexts();
  buildFile(texts);
  auto store = store::TavrelStore::open(benchPath());
  sessions::SessionEngine engine(*store, kConfig);
  int64_t at = kT0;
  engine.ingest(screen(at, texts[0], 100'000));
  for (auto _ : state) {
    sessions::IngestOutcome o = engine.ingest(screen(at += 1'000, texts[0], 100'000));
    benchmark::DoNotOptimize(o);
  }
  if (engine.ingest(screen(at, texts[0], 100'000)).kind !=
      sessions::IngestOutcome::Kind::extended) {
    state.SkipWithError("the repeats were not extensions");
  }
}
BENCHMARK(BM_IngestExactRepeats)
    ->Iterations(kRepeats)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);

void BM_BareUpdate(benchmark::State& state) {
  const auto texts = screenTexts();
  buildFile(texts);
  sqlite3* db = nullptr;
  sqlite3_open_v2(benchPath().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  sqlite3_exec(db, "PRAGMA synchronous=NORMAL; PRAGMA secure_delete=ON;", nullptr, nullptr,
               nullptr);
  sqlite3_stmt* update = nullptr;
  sqlite3_prepare_v2(db,
                     "UPDATE snapshots SET last_seen_at = ?1, duration_ms = ?1 - captured_at "
                     "WHERE id = ?2 AND edited_at IS NULL",
                     -1, &update, nullptr);
  sqlite3_stmt* last = nullptr;
  sqlite3_prepare_v2(db, "SELECT MAX(id) FROM snapshots", -1, &last, nullptr);
  sqlite3_step(last);
  const int64_t id = sqlite3_column_int64(last, 0);
  sqlite3_finalize(last);
  int64_t at = kT0;
  for (auto _ : state) {
    sqlite3_bind_int64(update, 1, at += 1'000);
    sqlite3_bind_int64(update, 2, id);
    if (sqlite3_step(update) != SQLITE_DONE) state.SkipWithError(sqlite3_errmsg(db));
    sqlite3_reset(update);
  }
  sqlite3_finalize(update);
  sqlite3_close(db);
}
BENCHMARK(BM_BareUpdate)
    ->Iterations(kRepeats)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
