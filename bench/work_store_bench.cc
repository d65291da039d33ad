// The work list store's list orders, live rank, attention spend and promotion identity
// against the bare SQL of their reads on the same file: 100,000 work items with 1,000,000
// completion rows and 200,000 attention events; and the work order of 1,000 items.
//
//   bench-work-store [--benchmark_filter=...]
//
// The database is built once (through the store's migrations) into $TAVREL_BENCH_DIR (default
// /tmp/tavrel-bench) and reused by later runs. "Bare" runs the same statements through
// sqlite3 directly, stepping every row and reading every column, without the store's queue or
// record decoding. Titles are real words from the machine's dictionary.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <random>

#include "bench/bench_data.h"
#include "store/records/fact_key.h"
#include "store/records/snapshot_records.h"
#include "store/tavrel_store.h"
#include "store/work/work_attention.h"
#include "store/work/work_items.h"
#include "store/work/work_order.h"
#include "store/work/work_promotions.h"

using namespace tavrel;

namespace {

constexpr int64_t kItems = 100'000;
constexpr int64_t kCompletions = 1'000'000;
constexpr int64_t kEvents = 200'000;
constexpr int64_t kSnapshots = 5'000;
constexpr int64_t kDay = 86'400'000;
constexpr int64_t kNow = 1'741'305'600'000;  // the newest rows are a little older than this

using bench::benchDir;
std::string databasePath() { return benchDir() + "/work-store.sqlite"; }

std::vector<std::string> words() { return bench::dictionaryWords(); }

void buildDatabase() {
  std::filesystem::create_directories(benchDir());
  const std::string path = databasePath();
  if (std::filesystem::exists(path)) return;
  const std::string building = path + ".building";
  std::filesystem::remove(building);
  std::vector<std::string> vocabulary = words();
  std::mt19937_64 rng(11);
  std::uniform_int_distribution<size_t> word(0, vocabulary.size() - 1);
  auto sentence = [&](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += (i ? " " : "") + vocabulary[word(rng)];
    return s;
  };
  const char* states[] = {"queued", "queued", "queued",  "doing",    "waiting",
                          "done",   "done",   "dropped", "archived", "queued"};
  const char* kinds[] = {"deadline", "promise", "drift", "now", "pick", "done", "stale"};
  const char* decided[] = {"asked", "auto", "closed", "pending", "none"};
  {
    auto store = store::TavrelStore::open(building);
    store->dbQueue().write([&](platform::Database& db) {
      db.execute(
          "INSERT INTO sessions (started_at, ended_at, app_bundle_id, key) "
          "VALUES (1, 2, 'com.apple.mail', 'mail')");
      const char* apps[] = {"com.apple.mail", "com.tinyspeck.slackmacgap", "com.apple.Safari"};
      for (int64_t i = 0; i < kSnapshots; ++i) {
        std::string text = sentence(200);
        db.execute(
            "INSERT INTO snapshots (session_id, captured_at, last_seen_at, duration_ms, "
            "app_bundle_id, app_name, text, text_hash) VALUES (1, ?, ?, 0, ?, 'App', ?, ?)",
            {kNow - i * 60'000, kNow - i * 60'000, std::string(apps[i % 3]), text,
             store::TextHash::sha256(text)});
      }
      for (int64_t i = 0; i < kItems; ++i) {
        const std::string title = sentence(3 + static_cast<int>(i % 6));
        const bool promise = i % 2 == 0;
        std::optional<int64_t> followup;
        std::string key;
        if (promise) {
          const std::string textKey = store::FactKey::make(title) + " " + std::to_string(i);
          db.execute(
              "INSERT INTO followups (kind, text, text_key, status, snapshot_id, created_at, "
              "updated_at) VALUES ('commitment', ?, ?, 'open', ?, ?, ?)",
              {title, textKey, 1 + i % kSnapshots, kNow - i * 60'000, kNow - i * 60'000});
          followup = db.lastInsertedRowID();
          key = "followup:" + textKey;
        } else {
          key = (i % 4 == 1 ? "list:things:" : "manual:") + std::to_string(i);
        }
        const int64_t created = kNow - i * 60'000;
        const bool due = i % 3 == 0;
        db.execute(
            "INSERT INTO work_items (key, source_kind, source_id, title, state, priority, "
            "person_rank, scheduled_for, day_rank, due_at, counterpart_entity_id, created_at, "
            "updated_at, touched_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            {key, std::string(promise ? "followup" : (i % 4 == 1 ? "list" : "manual")),
             platform::dbValue(followup), title, std::string(states[i % 10]),
             static_cast<double>(i % 7) / 2.0,
             i % 50 == 0 ? platform::DatabaseValue(i) : platform::DatabaseValue(),
             i % 20 == 0 ? platform::DatabaseValue(std::string("2025-03-07"))
                         : platform::DatabaseValue(),
             i % 40 == 0 ? platform::DatabaseValue(i % 9) : platform::DatabaseValue(),
             due ? platform::DatabaseValue(created + (i % 11) * kDay) : platform::DatabaseValue(),
             i % 5 == 0 ? platform::DatabaseValue(1 + i % 300) : platform::DatabaseValue(), created,
             created, created + (i % 4 == 0 ? kDay : 0)});
      }
      for (int64_t i = 0; i < kCompletions; ++i) {
        db.execute(
            "INSERT INTO work_completions (work_item_id, confidence, rule, why, decided, outcome, "
            "at, evidence_class) VALUES (?, ?, 'verb', 'seen', ?, ?, ?, ?)",
            {1 + i % kItems, static_cast<double>(i % 100) / 100.0, std::string(decided[i % 5]),
             i % 3 == 0 ? platform::DatabaseValue(std::string("confirmed"))
                        : platform::DatabaseValue(),
             kNow - i * 6'000, std::string(i % 2 ? "screen_artifact" : "reply_sent")});
      }
      for (int64_t i = 0; i < kEvents; ++i) {
        db.execute(
            "INSERT INTO attention_events (at, kind, work_item_id, outcome) VALUES (?, ?, ?, ?)",
            {kNow - i * 30'000, std::string(kinds[i % 7]), 1 + (i * 7) % kItems,
             i % 2 ? platform::DatabaseValue(std::string("acted")) : platform::DatabaseValue()});
      }
    });
    store->close();
  }
  std::filesystem::rename(building, path);
}

store::TavrelStore& theStore() {
  static std::unique_ptr<store::TavrelStore> store = [] {
    buildDatabase();
    return store::TavrelStore::open(databasePath());
  }();
  return *store;
}

sqlite3* bare() {
  static sqlite3* db = [] {
    theStore();
    sqlite3* d = nullptr;
    sqlite3_open_v2(databasePath().c_str(), &d, SQLITE_OPEN_READWRITE, nullptr);
    return d;
  }();
  return db;
}

void bind(sqlite3_stmt* st, const std::vector<platform::DatabaseValue>& args) {
  for (size_t i = 0; i < args.size(); ++i) {
    const int at = static_cast<int>(i + 1);
    if (auto* v = std::get_if<int64_t>(&args[i])) sqlite3_bind_int64(st, at, *v);
    if (auto* s = std::get_if<std::string>(&args[i])) {
      sqlite3_bind_text(st, at, s->c_str(), static_cast<int>(s->size()), SQLITE_TRANSIENT);
    }
  }
}

int64_t stepAll(const char* sql, const std::vector<platform::DatabaseValue>& args = {}) {
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(bare(), sql, -1, &st, nullptr);
  bind(st, args);
  int64_t rows = 0;
  while (sqlite3_step(st) == SQLITE_ROW) {
    ++rows;
    for (int c = 0; c < sqlite3_column_count(st); ++c) {
      benchmark::DoNotOptimize(sqlite3_column_text(st, c));
    }
  }
  sqlite3_finalize(st);
  return rows;
}

// ---- The three list orders -----------------------------------------------------------------

void BM_ListByQuery(benchmark::State& state) {
  store::WorkQuery q;
  q.limit = 500;
  for (auto _ : state) benchmark::DoNotOptimize(store::workItems(theStore(), q));
}
void BM_ListByQueryBare(benchmark::State& state) {
  for (auto _ : state) {
    stepAll(
        "SELECT * FROM work_items WHERE state <> ? ORDER BY person_rank IS NULL, person_rank ASC, "
        "priority DESC, created_at DESC, id DESC LIMIT ?",
        {std::string("archived"), int64_t{500}});
  }
}

void BM_ListForDay(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        store::workItemsForDay(theStore(), "2025-03-07", kNow - 30 * kDay, kNow));
  }
}
void BM_ListForDayBare(benchmark::State& state) {
  for (auto _ : state) {
    stepAll(
        "SELECT * FROM work_items WHERE state IN ('queued', 'doing', 'waiting') "
        "AND (scheduled_for = ? OR (due_at IS NOT NULL AND due_at <= ?)) "
        "AND (snoozed_until IS NULL OR snoozed_until <= ?) "
        "ORDER BY (scheduled_for = ? AND day_rank IS NOT NULL) DESC, day_rank ASC, "
        "due_at IS NULL, due_at ASC, priority DESC, id ASC",
        {std::string("2025-03-07"), kNow - 30 * kDay, kNow, std::string("2025-03-07")});
  }
}

void BM_OpenByPrefix(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(store::openWorkItems(theStore(), "list:things:"));
}
void BM_OpenByPrefixBare(benchmark::State& state) {
  for (auto _ : state) {
    stepAll(
        "SELECT * FROM work_items WHERE state IN ('queued', 'doing', 'waiting') "
        "AND key LIKE ? ESCAPE '\\' ORDER BY id ASC",
        {std::string("list:things:%")});
  }
}

// ---- Live rank: a second run changes nothing, so every run does the same work --------------

void BM_RankOpenWorkItems(benchmark::State& state) {
  store::rankOpenWorkItems(theStore(), kNow);
  for (auto _ : state) benchmark::DoNotOptimize(store::rankOpenWorkItems(theStore(), kNow));
}
void BM_RankOpenWorkItemsBare(benchmark::State& state) {
  const std::string sql = "UPDATE work_items SET priority = " + store::liveRankSQL() +
                          "\nWHERE state IN ('queued', 'doing', 'waiting') AND priority IS NOT " +
                          store::liveRankSQL();
  for (auto _ : state) {
    sqlite3_exec(bare(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    stepAll(sql.c_str(), {kNow, kNow + kDay, kNow + 3 * kDay, kNow - kDay});
    sqlite3_exec(bare(), "COMMIT", nullptr, nullptr, nullptr);
  }
}

// ---- The budget's spend --------------------------------------------------------------------

void BM_AttentionSpend(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(store::attentionSpend(theStore(), store::AttentionKind::promise, kNow,
                                                   kNow - 12 * 3'600'000, 701));
  }
}
void BM_AttentionSpendBare(benchmark::State& state) {
  for (auto _ : state) {
    stepAll("SELECT COUNT(*) FROM attention_events WHERE at >= ?", {kNow - 12 * 3'600'000});
    stepAll("SELECT COUNT(*) FROM attention_events WHERE at >= ?", {kNow - 3'600'000});
    stepAll("SELECT MAX(at) FROM attention_events WHERE kind = ? AND work_item_id = ?",
            {std::string("promise"), int64_t{701}});
  }
}

// ---- Promotion identity over the open promise rows ----------------------------------------

store::WorkItemRecord identityProbe() {
  store::WorkItemRecord r;
  r.key = "followup:probe";
  r.title = "send the signed contract to the landlord";
  r.sourceKind = store::WorkSourceKind::followup;
  r.counterpartEntityID = 42;
  r.createdAt = r.updatedAt = r.touchedAt = kNow - 5 * kDay;
  return r;
}

void BM_PromotionIdentity(benchmark::State& state) {
  const store::WorkItemRecord probe = identityProbe();
  for (auto _ : state) {
    theStore().dbQueue().read(
        [&](platform::Database& db) { benchmark::DoNotOptimize(store::identify(db, probe)); });
  }
}
void BM_PromotionIdentityBare(benchmark::State& state) {
  const store::WorkItemRecord probe = identityProbe();
  for (auto _ : state) {
    stepAll(
        "SELECT w.id, w.title, w.state, w.counterpart_entity_id, w.created_at, w.touched_at, "
        "s.app_bundle_id AS app FROM work_items w "
        "LEFT JOIN followups f ON f.id = w.source_id AND 'followup:' || f.text_key = w.key "
        "LEFT JOIN snapshots s ON s.id = f.snapshot_id "
        "WHERE w.state IN ('queued', 'doing', 'waiting') AND w.key LIKE 'followup:%' "
        "AND w.key IS NOT ? ORDER BY w.id ASC",
        {probe.key});
    stepAll(
        "SELECT id, key, title, state FROM work_items WHERE counterpart_entity_id = ? "
        "AND created_at BETWEEN ? AND ? ORDER BY id ASC",
        {int64_t{42}, probe.createdAt - 3 * kDay, probe.createdAt + 3 * kDay});
  }
}

// ---- The work order of 1,000 items ---------------------------------------------------------

void BM_WorkOrder1000(benchmark::State& state) {
  std::vector<store::WorkOrder::Input> inputs;
  std::mt19937_64 rng(3);
  for (int64_t i = 1; i <= 1000; ++i) {
    store::WorkOrder::Input in;
    in.id = i;
    in.state = i % 9 == 0 ? store::WorkState::doing : store::WorkState::queued;
    in.createdAt = kNow - static_cast<int64_t>(rng() % (30 * kDay));
    in.touchedAt = in.createdAt;
    if (i % 3 == 0) in.dueAt = kNow + static_cast<int64_t>(rng() % (4 * kDay)) - kDay;
    if (i % 7 == 0) in.scheduledFor = "2025-03-07";
    if (i % 14 == 0) in.dayRank = i / 14;
    if (i % 11 == 0) in.partOfDay = store::WorkPartOfDay::afternoon;
    in.waitingOnYou = i % 13 == 0;
    inputs.push_back(in);
  }
  store::WorkOrder::Context context;
  context.now = kNow;
  context.today = "2025-03-07";
  context.endOfDay = kNow + kDay - 1;
  context.part = store::WorkPartOfDay::morning;
  context.nextPartAt = kNow + 4 * 3'600'000;
  context.arrangedAt = kNow - 3'600'000;
  for (auto _ : state) benchmark::DoNotOptimize(store::WorkOrder::order(inputs, context));
}

}  // namespace

BENCHMARK(BM_ListByQuery)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListByQueryBare)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListForDay)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListForDayBare)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenByPrefix)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenByPrefixBare)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RankOpenWorkItems)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RankOpenWorkItemsBare)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AttentionSpend)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AttentionSpendBare)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PromotionIdentity)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PromotionIdentityBare)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorkOrder1000)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
