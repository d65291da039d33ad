// The entity and timeline store against the bare SQL statements of the same work on the same
// file: 100,000 entities, 1,000,000 moments and 1,000,000 mentions, 500 forgotten keys.
//
//   bench-entity-store [--benchmark_filter=...]
//
// The database is built once (through the store's migrations) into $TAVREL_BENCH_DIR (default
// /tmp/tavrel-bench) and reused by later runs. Moment texts are sentences of real words from
// the machine's own licence and copyright texts, 40 to 200 words long, as real screens are. "Bare"
// runs the same statements through sqlite3 directly, stepping every row and reading every column,
// without the store's queue or record decoding. The deletions take disjoint id ranges per
// iteration; the erase runs once, on a copy of the file, and reports seconds per GB.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

#include "bench/bench_data.h"
#include "store/cascades/entity_forgetting.h"
#include "store/cascades/erase.h"
#include "store/cascades/moment_edits.h"
#include "store/entities/entity_search.h"
#include "store/records/entity_naming.h"
#include "store/tavrel_store.h"
#include "store/timeline/timeline_pages.h"

using namespace tavrel;

namespace {

constexpr int64_t kEntities = 100'000;
constexpr int64_t kMoments = 1'000'000;
constexpr int64_t kMomentsPerSession = 200;
constexpr int64_t kForgotten = 500;

using bench::benchDir;
using bench::exec;
std::string databasePath() { return benchDir() + "/entity-store.sqlite"; }

// Real running text: the words of the licence and copyright texts the machine ships, in
// their order (synthetic words only when none are found).
std::vector<std::string> words() {
  std::vector<std::string> out;
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  for (const char* dir : {"/usr/share/common-licenses", "/usr/share/doc"}) {
    for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (ec) break;
      const auto& p = it->path();
      if (it->is_regular_file(ec) &&
          (p.parent_path() == "/usr/share/common-licenses" || p.filename() == "copyright")) {
        files.push_back(p);
      }
    }
  }
  std::sort(files.begin(), files.end());
  for (const auto& file : files) {
    std::ifstream in(file);
    std::string w;
    while (in >> w && out.size() < 2'000'000) out.push_back(w);
  }
  if (out.size() < 1000) {
    for (int i = 0; i < 5000; ++i) out.push_back("word" + std::to_string(i));
  }
  return out;
}

void buildDatabase() {
  std::filesystem::create_directories(benchDir());
  const std::string path = databasePath();
  if (std::filesystem::exists(path)) return;
  const std::string building = path + ".building";
  std::filesystem::remove(building);
  { store::TavrelStore::open(building)->close(); }  // the schema, by our migrations

  const std::vector<std::string> vocabulary = words();
  std::mt19937_64 rng(11);
  std::uniform_int_distribution<size_t> start(0, vocabulary.size() - 1);
  // n consecutive words of the text from a random place.
  auto sentence = [&](int n) {
    std::string s;
    size_t at = start(rng);
    for (int i = 0; i < n; ++i) s += (i ? " " : "") + vocabulary[(at + i) % vocabulary.size()];
    return s;
  };
  sqlite3* db = nullptr;
  sqlite3_open(building.c_str(), &db);
  exec(db, "PRAGMA journal_mode = WAL; PRAGMA synchronous = OFF; BEGIN");
  auto run = [&](const char* sql, const std::function<void(sqlite3_stmt*, int64_t)>& bind,
                 int64_t count) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
    for (int64_t i = 1; i <= count; ++i) {
      bind(st, i);
      if (sqlite3_step(st) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db));
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
  };
  const int64_t sessions = kMoments / kMomentsPerSession;
  run(
      "INSERT INTO sessions (id, started_at, ended_at, app_bundle_id, key) VALUES (?, ?, ?, "
      "'com.example.editor', ?)",
      [&](sqlite3_stmt* st, int64_t i) {
        sqlite3_bind_int64(st, 1, i);
        sqlite3_bind_int64(st, 2, i * 3'600'000);
        sqlite3_bind_int64(st, 3, i * 3'600'000 + 3'000'000);
        sqlite3_bind_text(st, 4, ("key" + std::to_string(i % 997)).c_str(), -1, SQLITE_TRANSIENT);
      },
      sessions);
  std::uniform_int_distribution<int> length(40, 200);
  run(
      "INSERT INTO snapshots (id, session_id, captured_at, last_seen_at, duration_ms, "
      "app_bundle_id, app_name, window_title, domain, text, text_hash) "
      "VALUES (?, ?, ?, ?, 0, 'com.example.editor', 'Editor', ?, 'docs.example.com', ?, 'h')",
      [&](sqlite3_stmt* st, int64_t i) {
        const int64_t session = (i - 1) / kMomentsPerSession + 1;
        const int64_t at = session * 3'600'000 + ((i - 1) % kMomentsPerSession) * 10'000;
        sqlite3_bind_int64(st, 1, i);
        sqlite3_bind_int64(st, 2, session);
        sqlite3_bind_int64(st, 3, at);
        sqlite3_bind_int64(st, 4, at + 5000);
        sqlite3_bind_text(st, 5, sentence(4).c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 6, sentence(length(rng)).c_str(), -1, SQLITE_TRANSIENT);
      },
      kMoments);
  const char* types[] = {"person", "project", "org", "tool", "topic"};
  const char* tiers[] = {"entity", "page", "entity", "candidate"};
  run(
      "INSERT INTO entities (id, type, canonical_name, aliases_json, normalized_key, "
      "normalized_aliases_json, page_md, confidence, first_seen_at, last_seen_at, tier) "
      "VALUES (?, ?, ?, '[]', ?, ?, ?, 0.5, 1, ?, ?)",
      [&](sqlite3_stmt* st, int64_t i) {
        const std::string name = sentence(2) + " " + std::to_string(i);
        const std::string key = store::EntityNaming::normalize(name);
        sqlite3_bind_int64(st, 1, i);
        sqlite3_bind_text(st, 2, types[i % 5], -1, SQLITE_STATIC);
        sqlite3_bind_text(st, 3, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 4, key.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 5, ("[\"" + key + "\"]").c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 6, sentence(80).c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(st, 7, i);
        sqlite3_bind_text(st, 8, tiers[i % 4], -1, SQLITE_STATIC);
      },
      kEntities);
  std::uniform_int_distribution<int64_t> anyEntity(1, kEntities);
  run(
      "INSERT OR IGNORE INTO entity_mentions (entity_id, snapshot_id, session_id, surface) "
      "VALUES (?, ?, ?, 'x')",
      [&](sqlite3_stmt* st, int64_t i) {
        sqlite3_bind_int64(st, 1, anyEntity(rng));
        sqlite3_bind_int64(st, 2, i);
        sqlite3_bind_int64(st, 3, (i - 1) / kMomentsPerSession + 1);
      },
      kMoments);
  run(
      "INSERT INTO forgotten_entities (type, normalized_key, forgotten_at) VALUES ('person', ?, "
      "1000)",
      [&](sqlite3_stmt* st, int64_t i) {
        sqlite3_bind_text(st, 1, ("forgotten name " + std::to_string(i)).c_str(), -1,
                          SQLITE_TRANSIENT);
      },
      kForgotten);
  exec(db, "COMMIT; PRAGMA wal_checkpoint(TRUNCATE)");
  sqlite3_close(db);
  std::filesystem::rename(building, path);
}

store::TavrelStore& benchStore() {
  static std::unique_ptr<store::TavrelStore> s = [] {
    buildDatabase();
    return store::TavrelStore::open(databasePath());
  }();
  return *s;
}

sqlite3* bareDatabase() {
  static sqlite3* db = [] {
    buildDatabase();
    sqlite3* d = nullptr;
    sqlite3_open_v2(databasePath().c_str(), &d, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_busy_timeout(d, 5000);
    exec(d, "PRAGMA foreign_keys = ON");
    return d;
  }();
  return db;
}

// Steps every row and reads every column.
int64_t stepAll(sqlite3_stmt* st) {
  int64_t rows = 0;
  while (sqlite3_step(st) == SQLITE_ROW) {
    for (int c = 0; c < sqlite3_column_count(st); ++c) {
      benchmark::DoNotOptimize(sqlite3_column_text(st, c));
    }
    ++rows;
  }
  sqlite3_reset(st);
  return rows;
}

const std::string kQuery = "software";

void BM_SearchEntities_Store(benchmark::State& state) {
  auto& s = benchStore();
  for (auto _ : state) benchmark::DoNotOptimize(store::searchEntities(s, kQuery, 20));
}
BENCHMARK(BM_SearchEntities_Store)->Unit(benchmark::kMillisecond);

void BM_SearchEntities_Bare(benchmark::State& state) {
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(
      bareDatabase(),
      "SELECT e.id, e.type, e.canonical_name, e.aliases_json, e.summary_line, "
      "e.last_seen_at, snippet(entities_fts, -1, '«', '»', '…', 20), "
      "bm25(entities_fts) AS score FROM entities_fts JOIN entities e ON e.id = "
      "entities_fts.rowid WHERE entities_fts MATCH '\"software\"' ORDER BY score LIMIT 100",
      -1, &st, nullptr);
  for (auto _ : state) benchmark::DoNotOptimize(stepAll(st));
  sqlite3_finalize(st);
}
BENCHMARK(BM_SearchEntities_Bare)->Unit(benchmark::kMillisecond);

void BM_IsForgotten_Store(benchmark::State& state) {
  auto& s = benchStore();
  for (auto _ : state) {
    benchmark::DoNotOptimize(store::isForgotten(s, {"Forgotten Name 250", "someone else"},
                                                store::EntityType::person, 10));
  }
}
BENCHMARK(BM_IsForgotten_Store)->Unit(benchmark::kMicrosecond);

void BM_IsForgotten_Bare(benchmark::State& state) {
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(bareDatabase(),
                     "SELECT 1 FROM forgotten_entities f WHERE f.normalized_key IN "
                     "('forgotten name 250','someone else') AND f.forgotten_at >= 10 AND NOT "
                     "EXISTS (SELECT 1 FROM entities e WHERE e.type = 'person' AND "
                     "(e.normalized_key = f.normalized_key OR EXISTS (SELECT 1 FROM "
                     "json_each(e.normalized_aliases_json) a WHERE a.value = f.normalized_key))) "
                     "LIMIT 1",
                     -1, &st, nullptr);
  for (auto _ : state) benchmark::DoNotOptimize(stepAll(st));
  sqlite3_finalize(st);
}
BENCHMARK(BM_IsForgotten_Bare)->Unit(benchmark::kMicrosecond);

void BM_TimelinePage_Store(benchmark::State& state) {
  auto& s = benchStore();
  const int64_t session = 2500;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        store::snapshotSummaries(s, session, session * 3'600'000 + 500'000, 0, 50));
  }
}
BENCHMARK(BM_TimelinePage_Store)->Unit(benchmark::kMicrosecond);

void BM_TimelinePage_Bare(benchmark::State& state) {
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(
      bareDatabase(),
      "SELECT id, captured_at, last_seen_at, duration_ms, window_title, url, domain, "
      "revision, length(text) AS text_length FROM snapshots WHERE session_id = 2500 "
      "AND (captured_at > 9000500000 OR (captured_at = 9000500000 AND id > 0)) "
      "ORDER BY captured_at ASC, id ASC LIMIT 50",
      -1, &st, nullptr);
  for (auto _ : state) benchmark::DoNotOptimize(stepAll(st));
  sqlite3_finalize(st);
}
BENCHMARK(BM_TimelinePage_Bare)->Unit(benchmark::kMicrosecond);

// The fixed cost of one read through the store's queue (its transaction, the statement's
// preparation, the row's decoding), against the same one-row statement stepped bare.
void BM_QueueRead_Store(benchmark::State& state) {
  auto& s = benchStore();
  for (auto _ : state) {
    benchmark::DoNotOptimize(s.dbQueue().read(
        [](platform::Database& db) { return db.fetchInt64("SELECT max(id) FROM sessions"); }));
  }
}
BENCHMARK(BM_QueueRead_Store)->Unit(benchmark::kMicrosecond);

void BM_QueueRead_Bare(benchmark::State& state) {
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(bareDatabase(), "SELECT max(id) FROM sessions", -1, &st, nullptr);
  for (auto _ : state) benchmark::DoNotOptimize(stepAll(st));
  sqlite3_finalize(st);
}
BENCHMARK(BM_QueueRead_Bare)->Unit(benchmark::kMicrosecond);

// Each iteration deletes the next 1,000 moments: the store from the front of the table, the bare
// statements from the middle, so that the two never meet.
void BM_DeleteMoments_Store(benchmark::State& state) {
  auto& s = benchStore();
  static int64_t next = 1;
  for (auto _ : state) {
    std::vector<int64_t> ids;
    for (int64_t i = 0; i < 1000; ++i) ids.push_back(next++);
    benchmark::DoNotOptimize(store::deleteSnapshots(s, ids).deleted);
  }
}
BENCHMARK(BM_DeleteMoments_Store)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_DeleteMoments_Bare(benchmark::State& state) {
  static int64_t next = kMoments / 2;
  sqlite3* db = bareDatabase();
  for (auto _ : state) {
    std::string list;
    for (int64_t i = 0; i < 1000; ++i) list += (i ? "," : "") + std::to_string(next++);
    exec(db, "BEGIN IMMEDIATE; DELETE FROM snapshots WHERE id IN (" + list + "); COMMIT");
  }
}
BENCHMARK(BM_DeleteMoments_Bare)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_EraseAllMemory(benchmark::State& state) {
  const std::string copy = benchDir() + "/entity-store-erase.sqlite";
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove(copy + "-wal");
    std::filesystem::remove(copy + "-shm");
    std::filesystem::copy_file(databasePath(), copy,
                               std::filesystem::copy_options::overwrite_existing);
    const double gigabytes = static_cast<double>(std::filesystem::file_size(copy)) / 1e9;
    auto s = store::TavrelStore::open(copy);
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(store::eraseAllMemory(*s, false));
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.counters["seconds_per_GB"] = seconds / gigabytes;
    state.counters["GB"] = gigabytes;
  }
}
BENCHMARK(BM_EraseAllMemory)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
