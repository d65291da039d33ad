// The memory and label store's reads and upkeep writes against the bare SQL statements of the
// same work on the same file: 100,000 facts with 300,000 evidence spans, 100,000 follow-ups
// and 1,000,000 decision labels.
//
//   bench-memory-store [--benchmark_filter=...]
//
// The database is built once (through the store's migrations) into $TAVREL_BENCH_DIR (default
// /tmp/tavrel-bench) and reused by later runs. "Bare" runs the same statements through
// sqlite3 directly, stepping every row and reading every column, without the store's
// queue or record decoding.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <random>

#include "bench/bench_data.h"
#include "store/labels/decision_labels.h"
#include "store/labels/judge_queue.h"
#include "store/labels/label_statistics.h"
#include "store/labels/memory_candidates.h"
#include "store/memory/fact_review.h"
#include "store/memory/facts.h"
#include "store/memory/followup_sweep.h"
#include "store/memory/followups.h"
#include "store/memory/memory_health.h"
#include "store/records/fact_key.h"
#include "store/records/snapshot_records.h"
#include "store/tavrel_store.h"

using namespace tavrel;

namespace {

constexpr int64_t kFacts = 100'000;
constexpr int64_t kFollowups = 100'000;
constexpr int64_t kLabels = 1'000'000;
constexpr int64_t kSnapshots = 20'000;

using bench::benchDir;
std::string databasePath() { return benchDir() + "/memory-store.sqlite"; }

std::vector<std::string> words() { return bench::dictionaryWords(); }

void buildDatabase() {
  std::filesystem::create_directories(benchDir());
  const std::string path = databasePath();
  if (std::filesystem::exists(path)) return;
  const std::string building = path + ".building";
  std::filesystem::remove(building);
  std::vector<std::string> vocabulary = words();
  std::mt19937_64 rng(7);
  std::uniform_int_distribution<size_t> word(0, vocabulary.size() - 1);
  auto sentence = [&](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += (i ? " " : "") + vocabulary[word(rng)];
    return s;
  };
  const char* states[] = {"cold", "warm", "warm", "hot", "refused", "stale", "gone"};
  const char* roles[] = {"memory_select", "entity_admit", "followup_triage", "wiki_gate"};
  const char* verdicts[] = {"confirmed", "overruled", "cannot_tell"};
  {
    auto store = store::TavrelStore::open(building);
    store->dbQueue().write([&](platform::Database& db) {
      db.execute(
          "INSERT INTO sessions (started_at, ended_at, app_bundle_id, key) "
          "VALUES (1, 2, 'com.apple.mail', 'mail')");
      for (int64_t i = 0; i < kSnapshots; ++i) {
        std::string text = sentence(200);
        db.execute(
            "INSERT INTO snapshots (session_id, captured_at, last_seen_at, duration_ms, "
            "app_bundle_id, app_name, text, text_hash) VALUES (1, ?, ?, 0, 'com.apple.mail', "
            "'Mail', ?, ?)",
            {i, i, text, store::TextHash::sha256(text)});
      }
      for (int64_t i = 0; i < kFacts; ++i) {
        std::string key = sentence(4);
        db.execute(
            "INSERT INTO facts (kind, origin, session_id, state, confidence, seen_count, "
            "served_by, model, text_key, created_at, updated_at, last_seen_at, read_count) "
            "VALUES ('fact', 'screen', 1, ?, 0.8, 1, 'decision', 'm', ?, ?, ?, ?, ?)",
            {std::string(states[i % 7]), key, i * 1000, i * 1000, i * 1000, i % 5});
        int64_t fact = db.lastInsertedRowID();
        for (int k = 0; k < 3; ++k) {
          db.execute(
              "INSERT INTO fact_evidence (fact_id, snapshot_id, revision, text_hash, offset, "
              "length, added_at) SELECT ?, id, 1, text_hash, 0, 20, 1 FROM snapshots WHERE id = ?",
              {fact, 1 + (fact * 3 + k) % kSnapshots});
        }
      }
      for (int64_t i = 0; i < kFollowups; ++i) {
        std::string text = sentence(6);
        db.execute(
            "INSERT INTO followups (kind, text, status, snapshot_id, created_at, updated_at, "
            "text_key) VALUES ('todo', ?, ?, ?, ?, ?, ?)",
            {text, std::string(i % 3 ? "open" : "done"), 1 + i % kSnapshots, i, i,
             store::FactKey::make(text)});
      }
      for (int64_t i = 0; i < kLabels; ++i) {
        bool judged = i % 4 != 0;
        db.execute(
            "INSERT INTO decision_labels (role, question, kind, state_json, question_json, "
            "answer_json, confidence, served_by, model, judge_verdict, created_at) "
            "VALUES (?, 'q', 'noul', '{}', '{}', ?, ?, 'decision', 'm', ?, ?)",
            {std::string(roles[i % 4]),
             std::string(i % 2 ? R"({"noul":0.8})" : R"({"choice":"a"})"),
             static_cast<double>(i % 100) / 100.0,
             judged ? platform::DatabaseValue(std::string(verdicts[i % 3]))
                    : platform::DatabaseValue(),
             i});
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

// A second, plain connection for the bare statements.
sqlite3* bare() {
  static sqlite3* db = [] {
    theStore();
    sqlite3* d = nullptr;
    sqlite3_open_v2(databasePath().c_str(), &d, SQLITE_OPEN_READWRITE, nullptr);
    return d;
  }();
  return db;
}

// Steps every row of `sql`, reading every column; returns the rows.
int64_t stepAll(const char* sql, const std::vector<platform::DatabaseValue>& args = {}) {
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(bare(), sql, -1, &st, nullptr);
  for (size_t i = 0; i < args.size(); ++i) {
    int at = static_cast<int>(i + 1);
    if (auto* v = std::get_if<int64_t>(&args[i])) sqlite3_bind_int64(st, at, *v);
    if (auto* s = std::get_if<std::string>(&args[i])) {
      sqlite3_bind_text(st, at, s->c_str(), static_cast<int>(s->size()), SQLITE_TRANSIENT);
    }
  }
  int64_t rows = 0;
  std::vector<int64_t> ids;
  while (sqlite3_step(st) == SQLITE_ROW) {
    ++rows;
    for (int c = 0; c < sqlite3_column_count(st); ++c) {
      benchmark::DoNotOptimize(sqlite3_column_text(st, c));
    }
  }
  sqlite3_finalize(st);
  return rows;
}

// The bare form of a fact read: the facts, then each fact's evidence.
void bareFactsWithEvidence(const char* sql, const std::vector<platform::DatabaseValue>& args) {
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(bare(), sql, -1, &st, nullptr);
  for (size_t i = 0; i < args.size(); ++i) {
    if (auto* v = std::get_if<int64_t>(&args[i]))
      sqlite3_bind_int64(st, static_cast<int>(i + 1), *v);
    if (auto* s = std::get_if<std::string>(&args[i])) {
      sqlite3_bind_text(st, static_cast<int>(i + 1), s->c_str(), -1, SQLITE_TRANSIENT);
    }
  }
  std::vector<int64_t> ids;
  while (sqlite3_step(st) == SQLITE_ROW) {
    for (int c = 0; c < sqlite3_column_count(st); ++c) {
      benchmark::DoNotOptimize(sqlite3_column_text(st, c));
    }
    ids.push_back(sqlite3_column_int64(st, 0));
  }
  sqlite3_finalize(st);
  for (int64_t id : ids) {
    stepAll("SELECT * FROM fact_evidence WHERE fact_id = ? ORDER BY id ASC", {id});
  }
}

void BM_FactsByState(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(store::facts(theStore(), store::FactState::warm, std::nullopt, 200));
  }
}
void BM_FactsByStateBare(benchmark::State& state) {
  for (auto _ : state) {
    bareFactsWithEvidence(
        "SELECT * FROM facts WHERE state = ? ORDER BY last_seen_at DESC, id DESC LIMIT ?",
        {std::string("warm"), int64_t{200}});
  }
}

void BM_OpenFollowups(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(store::followups(theStore(), store::FollowupStatus::open, 200));
  }
}
void BM_OpenFollowupsBare(benchmark::State& state) {
  for (auto _ : state) {
    stepAll(
        "SELECT f.id, f.kind, f.text, f.owner, f.counterpart_entity_id, f.due_hint, f.status,\n"
        "  f.snapshot_id, f.created_at, f.updated_at, f.text_key, f.seen_count, f.fact_id,\n"
        "  f.due_at, f.due_precision, f.provenance, s.session_id AS session_id\n"
        "FROM followups f LEFT JOIN snapshots s ON s.id = f.snapshot_id\n"
        "WHERE f.status = ?\nORDER BY f.created_at DESC, f.id DESC LIMIT ?",
        {std::string("open"), int64_t{200}});
  }
}

void BM_DecisionLabelStats(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(store::decisionLabelStats(theStore()));
}
void BM_DecisionLabelStatsBare(benchmark::State& state) {
  for (auto _ : state) {
    stepAll(
        "SELECT role, kind, served_by,\n"
        "  CASE WHEN confidence IS NULL THEN NULL\n"
        "       WHEN confidence >= 0.9 THEN 0.9 WHEN confidence >= 0.8 THEN 0.8\n"
        "       WHEN confidence >= 0.7 THEN 0.7 WHEN confidence >= 0.6 THEN 0.6\n"
        "       ELSE 0.0 END AS bucket,\n"
        "  COUNT(*) AS total, COUNT(judge_verdict) AS judged,\n"
        "  SUM(judge_verdict = 'confirmed') AS confirmed,\n"
        "  SUM(judge_verdict = 'overruled') AS overruled,\n"
        "  SUM(judge_verdict = 'cannot_tell') AS cannot_tell\n"
        "FROM decision_labels WHERE state = 'fresh'\n"
        "GROUP BY role, kind, served_by, bucket\n"
        "ORDER BY role, kind, served_by, bucket");
  }
}

void BM_JudgeQueue(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(store::unjudgedDecisionLabels(theStore(), "entity_admit", 200, {}));
    benchmark::DoNotOptimize(store::unjudgedDecisionRoles(theStore(), {{"entity_admit", 3}}));
  }
}
void BM_JudgeQueueBare(benchmark::State& state) {
  for (auto _ : state) {
    stepAll(
        "SELECT * FROM decision_labels\n"
        "WHERE role = ? AND judge_verdict IS NULL AND state = 'fresh' AND batch_id IS NULL\n"
        "AND label_source <> 'replay'\nORDER BY created_at ASC, id ASC LIMIT ?",
        {std::string("entity_admit"), int64_t{200}});
    stepAll(
        "SELECT l.role AS role, COUNT(*) AS n, MIN(l.created_at) AS oldest\n"
        "FROM decision_labels l LEFT JOIN decision_batches b ON b.id = l.batch_id\n"
        "WHERE l.judge_verdict IS NULL AND l.state = 'fresh' AND l.label_source <> 'replay'\n"
        "AND (l.batch_id IS NULL OR b.state = 'fresh')\n"
        "AND (CASE l.role WHEN ? THEN (COALESCE(l.batch_id, l.id) - 1) % ? ELSE 0 END) = 0\n"
        "GROUP BY l.role ORDER BY oldest ASC",
        {std::string("entity_admit"), int64_t{3}});
  }
}

const std::vector<std::string>& queryWords() {
  static const std::vector<std::string> w = [] {
    std::vector<std::string> all = words();
    return std::vector<std::string>{all[all.size() / 3], all[all.size() / 2]};
  }();
  return w;
}

void BM_MemoryCandidates(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(store::memoryCandidates(theStore(), queryWords(), 20));
  }
}
void BM_MemoryCandidatesBare(benchmark::State& state) {
  std::vector<platform::DatabaseValue> args;
  for (const std::string& w : queryWords()) args.push_back(store::containsPattern(w));
  args.push_back(int64_t{20});
  for (auto _ : state) {
    bareFactsWithEvidence(
        "SELECT * FROM facts WHERE state IN ('hot', 'warm') AND merged_into IS NULL\n"
        "AND (text_key LIKE ? ESCAPE '\\' OR text_key LIKE ? ESCAPE '\\')\n"
        "ORDER BY last_seen_at DESC, id DESC LIMIT ?",
        args);
    stepAll(
        "SELECT * FROM followups WHERE status = 'open'\n"
        "AND (LOWER(text) LIKE ? ESCAPE '\\' OR LOWER(text) LIKE ? ESCAPE '\\')\n"
        "ORDER BY updated_at DESC, id DESC LIMIT ?",
        args);
  }
}

void BM_StickFactsPlan(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(store::stickFacts(theStore(), 1, true));
}
void BM_StickFactsPlanBare(benchmark::State& state) {
  for (auto _ : state) {
    stepAll(
        "SELECT id, kind, text_key, state, created_at FROM facts\n"
        "WHERE state IN ('warm', 'hot', 'cold') AND text_key <> ''\n"
        "ORDER BY kind, text_key, created_at, id");
  }
}

// Cooling with a cut-off far in the past moves nothing, so every run does the same work.
void BM_CoolFacts(benchmark::State& state) {
  store::MemoryReviewPolicy policy;
  for (auto _ : state) {
    benchmark::DoNotOptimize(store::coolFacts(theStore(), 0, policy, false));
  }
}
void BM_CoolFactsBare(benchmark::State& state) {
  const int64_t day = 86'400'000;
  for (auto _ : state) {
    sqlite3_exec(bare(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    auto run = [&](const char* sql, std::vector<platform::DatabaseValue> a) { stepAll(sql, a); };
    run("DELETE FROM fact_evidence WHERE fact_id IN (SELECT id FROM facts WHERE state IN "
        "('refused', 'stale') AND updated_at < ?)",
        {-14 * day});
    run("UPDATE facts SET state = 'gone', text_key = '', updated_at = ? WHERE state IN "
        "('refused', 'stale') AND updated_at < ?",
        {int64_t{0}, -14 * day});
    run("UPDATE facts SET state = 'stale', updated_at = ? WHERE state = 'cold' AND "
        "MAX(last_seen_at, COALESCE(last_read_at, 0)) < ?",
        {int64_t{0}, -30 * day});
    run("UPDATE facts SET state = 'cold', updated_at = ? WHERE state = 'warm' AND "
        "MAX(last_seen_at, COALESCE(last_read_at, 0)) < ?",
        {int64_t{0}, -7 * day});
    run("UPDATE facts SET state = 'warm', updated_at = ? WHERE state = 'hot' AND "
        "MAX(last_seen_at, COALESCE(last_read_at, 0)) < ?",
        {int64_t{0}, -7 * day});
    run("UPDATE facts SET state = 'hot', updated_at = ? WHERE state = 'warm' AND read_count >= ? "
        "AND COALESCE(last_read_at, 0) >= ?",
        {int64_t{0}, int64_t{1000}, -7 * day});
    sqlite3_exec(bare(), "COMMIT", nullptr, nullptr, nullptr);
  }
}

}  // namespace

void BM_FollowupsForSweep(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(store::followupsForSweep(theStore(), 500));
}
void BM_FollowupsForSweepBare(benchmark::State& state) {
  for (auto _ : state) {
    stepAll(
        "SELECT f.id, f.kind, f.text, f.owner, f.due_hint, f.snapshot_id, f.fact_id,\n"
        "  f.created_at, f.dismiss_reason, f.provenance, s.session_id AS session_id\n"
        "FROM followups f LEFT JOIN snapshots s ON s.id = f.snapshot_id\n"
        "WHERE f.status IN ('open', 'possibly_done')\n"
        "ORDER BY f.created_at DESC, f.id DESC LIMIT ?",
        {int64_t{500}});
  }
}

// The memory doctor's report: twenty counting statements over the whole file.
void BM_MemoryHealth(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(store::memoryHealth(theStore(), 100'000'000, std::nullopt));
  }
}
void BM_MemoryHealthBare(benchmark::State& state) {
  const char* statements[] = {
      "SELECT * FROM memory_reviews ORDER BY started_at DESC, id DESC LIMIT 1",
      "PRAGMA page_size",
      "PRAGMA page_count",
      "SELECT canonical_name, aliases_json FROM entities WHERE is_self = 1 LIMIT 1",
      "SELECT COUNT(*) FROM snapshots",
      "SELECT digest_state, COUNT(*) FROM sessions GROUP BY 1",
      "SELECT state, COUNT(*) FROM facts GROUP BY 1",
      "SELECT kind, COUNT(*) FROM facts WHERE state IN ('warm','hot','cold') GROUP BY 1",
      "SELECT COALESCE(SUM(n - 1), 0) FROM (SELECT COUNT(*) AS n FROM facts WHERE state IN "
      "('warm','hot','cold') AND text_key <> '' GROUP BY kind, text_key HAVING COUNT(*) > 1)",
      "SELECT COUNT(*) FROM facts f WHERE f.state IN ('warm','hot','cold') AND NOT EXISTS "
      "(SELECT 1 FROM fact_evidence e WHERE e.fact_id = f.id)",
      "SELECT COALESCE(policy_version, '(none)'), COUNT(*) FROM facts WHERE state IN "
      "('warm','hot','cold') GROUP BY 1",
      "SELECT status, COUNT(*) FROM followups GROUP BY 1",
      "SELECT COUNT(*) FROM followups f WHERE f.status = 'open' AND f.snapshot_id IS NOT NULL "
      "AND NOT EXISTS (SELECT 1 FROM snapshots s WHERE s.id = f.snapshot_id)",
      "SELECT COUNT(*) FROM entities",
      "SELECT tier, COUNT(*) FROM entities GROUP BY 1",
      "SELECT COUNT(*) FROM entities e WHERE e.last_seen_at < 97408000000 AND NOT EXISTS (SELECT "
      "1 FROM fact_links l JOIN facts f ON f.id = l.fact_id WHERE l.entity_id = e.id AND f.state "
      "IN ('warm','hot'))",
      "SELECT COUNT(*) FROM entities WHERE page_md IS NOT NULL AND page_md <> ''",
      "SELECT COUNT(*) FROM entities WHERE page_md IS NOT NULL AND page_md <> '' AND "
      "page_built_at < 99395200000",
      "SELECT COUNT(*) FROM decision_labels WHERE state = 'fresh'",
      "SELECT COUNT(*) FROM decision_labels WHERE state = 'fresh' AND judge_verdict IS NULL AND "
      "label_source <> 'replay'",
      "SELECT label_source, COUNT(*) FROM memory_gold_labels GROUP BY 1",
  };
  for (auto _ : state) {
    for (const char* sql : statements) stepAll(sql);
  }
}

BENCHMARK(BM_FactsByState)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FactsByStateBare)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenFollowups)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenFollowupsBare)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecisionLabelStats)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecisionLabelStatsBare)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JudgeQueue)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JudgeQueueBare)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemoryCandidates)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemoryCandidatesBare)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StickFactsPlan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StickFactsPlanBare)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CoolFacts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CoolFactsBare)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FollowupsForSweep)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FollowupsForSweepBare)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemoryHealth)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemoryHealthBare)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
