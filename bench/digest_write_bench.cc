// The digest's write path against its physical limits:
// - PackCalls: `FactWriter::calls` packing 200 lines of 600 characters (the machine's own
//   documentation) under the default budgets, against SerialiseChunks: building and
//   measuring each final call's request JSON once, the least any packing must do. Packing
//   keeps a running size, so the two stay within a small factor (no quadratic rebuild).
// - WriteSession: one session's `FactWriter::write` on a real database file with a client
//   that answers at once (every line labelled, decisions recorded, facts replaced), against
//   BareWriteSQL: the same batch, labels, delete and fact and evidence rows written with
//   prepared statements on a bare SQLite connection in one transaction.
//
//   bench-digest-write [--benchmark_filter=...]
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_data.h"
#include "memory/digest/fact_writer.h"
#include "memory/digest/fact_writer_test_support.h"
#include "memory/digest/memory_select.h"
#include "store/snapshots/snapshots.h"
#include "store/tavrel_store.h"

using namespace tavrel;
using namespace tavrel::memory;

namespace {

std::vector<IndexedLine> longLines(size_t count, size_t chars) {
  const std::vector<std::string> docs = bench::documentationLines();
  std::vector<IndexedLine> out;
  size_t next = 0;
  for (size_t i = 0; i < count; ++i) {
    std::string text;
    while (text.size() < chars) text += docs[next++ % docs.size()] + " ";
    text.resize(chars);
    IndexedLine line;
    line.n = static_cast<int64_t>(i + 1);
    line.snapshotID = 1 + static_cast<int64_t>(i / 20);
    line.text = std::move(text);
    out.push_back(std::move(line));
  }
  return out;
}

void PackCalls(benchmark::State& state) {
  const std::vector<IndexedLine> lines = longLines(200, 600);
  MemoryConfig config;
  size_t calls = 0;
  for (auto _ : state) {
    std::vector<FactWriter::Call> packed = FactWriter::calls(
        "com.apple.Safari", "Documentation", store::SessionKind::screen, "", lines, {}, config);
    calls = packed.size();
    benchmark::DoNotOptimize(packed);
  }
  state.counters["calls"] = static_cast<double>(calls);
}
BENCHMARK(PackCalls)->Unit(benchmark::kMillisecond);

void SerialiseChunks(benchmark::State& state) {
  const std::vector<IndexedLine> lines = longLines(200, 600);
  MemoryConfig config;
  const std::vector<FactWriter::Call> packed = FactWriter::calls(
      "com.apple.Safari", "Documentation", store::SessionKind::screen, "", lines, {}, config);
  for (auto _ : state) {
    int64_t units = 0;
    for (const FactWriter::Call& call : packed) {
      llm::JSONValue s = FactWriter::state("com.apple.Safari", "Documentation",
                                           "a window the person was using", "", call.asked);
      units += FactWriter::utf16Length(MemorySelect::request(s, call.asked).json().jsonText());
    }
    benchmark::DoNotOptimize(units);
  }
  state.counters["calls"] = static_cast<double>(packed.size());
}
BENCHMARK(SerialiseChunks)->Unit(benchmark::kMillisecond);

// A session of one capture of 60 documentation lines on a fresh database file.
struct WriteFixture {
  std::string path;
  std::unique_ptr<store::TavrelStore> store;
  store::SessionRecord session;
  std::vector<store::SnapshotRecord> snapshots;

  explicit WriteFixture(const std::string& name) {
    const std::filesystem::path dir = std::filesystem::path(bench::benchDir()) / name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    path = (dir / "tavrel.sqlite").string();
    store = store::TavrelStore::open(path);
    store::SessionRecord s;
    s.startedAt = 1000;
    s.appBundleID = "com.apple.TextEdit.bench";
    s.key = "bench";
    const int64_t id = store::openSession(*store, s);
    std::string text;
    const std::vector<std::string> docs = bench::documentationLines();
    for (size_t i = 0; i < 60; ++i) text += docs[(i * 7) % docs.size()] + "\n";
    store::insertSnapshot(*store, store::SnapshotRecord::make({.sessionID = id,
                                                               .capturedAt = 2000,
                                                               .appBundleID = s.appBundleID,
                                                               .appName = "Bench",
                                                               .text = text}));
    session = *store::session(*store, id);
    snapshots = store::snapshotsInSession(*store, id);
  }
  void forgetDecisions() {
    store->dbQueue().write([](platform::Database& db) {
      db.execute("DELETE FROM decision_labels");
      db.execute("DELETE FROM decision_batches");
    });
  }
};

void WriteSession(benchmark::State& state) {
  WriteFixture f("digest-write");
  testing::ScriptedSelectClient client;
  client.rules = {{"the", "fact", 0.8}, {"a", "task_mine", 0.8}};
  MemoryConfig config;
  FollowupRules rules;
  FactWriter writer(*f.store, client, config, rules);
  FactWriter::Outcome out;
  for (auto _ : state) {
    state.PauseTiming();
    f.forgetDecisions();
    state.ResumeTiming();
    out = writer.write(f.session, f.snapshots, {}, "", 10'000);
  }
  state.counters["labels"] = static_cast<double>(out.labelsWritten);
  state.counters["facts"] = static_cast<double>(out.factsWritten);
}
BENCHMARK(WriteSession)->Unit(benchmark::kMillisecond);

void BareWriteSQL(benchmark::State& state) {
  // The same counts as one written session: 60 labels in one batch, facts as written.
  WriteFixture f("digest-write-bare");
  testing::ScriptedSelectClient client;
  client.rules = {{"the", "fact", 0.8}, {"a", "task_mine", 0.8}};
  MemoryConfig config;
  FollowupRules rules;
  const FactWriter::Outcome out =
      FactWriter(*f.store, client, config, rules).write(f.session, f.snapshots, {}, "", 10'000);
  const int64_t sessionID = *f.session.id;
  const int64_t snapshotID = *f.snapshots.front().id;
  f.store.reset();

  sqlite3* db = nullptr;
  sqlite3_open(f.path.c_str(), &db);
  bench::exec(db, "PRAGMA foreign_keys = ON");
  auto prepare = [&](const char* sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK)
      throw std::runtime_error(sqlite3_errmsg(db));
    return s;
  };
  sqlite3_stmt* batch = prepare(
      "INSERT INTO decision_batches(role, session_id, state_json, meta_json, source_ids, state, "
      "created_at) VALUES ('memory_select', ?1, '{}', '{}', '[1]', 'fresh', 1)");
  sqlite3_stmt* label = prepare(
      "INSERT INTO decision_labels(role, question, kind, target_table, target_id, state_json, "
      "question_json, source_ids, answer_json, confidence, served_by, model, applied, state, "
      "created_at, batch_id, label_source, policy_version) VALUES ('memory_select', ?1, "
      "'choice', 'sessions', ?2, '', ?3, '[1]', ?4, 0.8, 'decision', 'm', 1, 'fresh', 1, ?5, "
      "'model', 'ms-0')");
  sqlite3_stmt* remove = prepare("DELETE FROM facts WHERE session_id = ?1");
  sqlite3_stmt* fact = prepare(
      "INSERT INTO facts(kind, origin, session_id, state, confidence, seen_count, served_by, "
      "model, text_key, created_at, updated_at, last_seen_at, read_count) VALUES ('fact', "
      "'app', ?1, 'warm', 0.8, 1, 'decision', 'm', ?2, 1, 1, 1, 0)");
  sqlite3_stmt* evidence = prepare(
      "INSERT INTO fact_evidence(fact_id, snapshot_id, revision, text_hash, offset, length, "
      "added_at) VALUES (?1, ?2, 1, 'h', ?3, 40, 1)");
  const std::string questionJSON = MemorySelect::question().json().jsonText();
  const std::string answerJSON = testing::choiceAnswer("fact", 0.8).json().jsonText();
  auto run = [](sqlite3_stmt* s) {
    sqlite3_step(s);
    sqlite3_reset(s);
  };
  for (auto _ : state) {
    bench::exec(db, "BEGIN IMMEDIATE");
    sqlite3_bind_int64(batch, 1, sessionID);
    run(batch);
    const int64_t batchID = sqlite3_last_insert_rowid(db);
    for (int64_t i = 0; i < out.labelsWritten; ++i) {
      const std::string question = "line_" + std::to_string(i + 1);
      sqlite3_bind_text(label, 1, question.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int64(label, 2, sessionID);
      sqlite3_bind_text(label, 3, questionJSON.c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_text(label, 4, answerJSON.c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_int64(label, 5, batchID);
      run(label);
    }
    sqlite3_bind_int64(remove, 1, sessionID);
    run(remove);
    for (int64_t i = 0; i < out.factsWritten; ++i) {
      const std::string key = "key " + std::to_string(i);
      sqlite3_bind_int64(fact, 1, sessionID);
      sqlite3_bind_text(fact, 2, key.c_str(), -1, SQLITE_TRANSIENT);
      run(fact);
      sqlite3_bind_int64(evidence, 1, sqlite3_last_insert_rowid(db));
      sqlite3_bind_int64(evidence, 2, snapshotID);
      sqlite3_bind_int64(evidence, 3, i * 41);
      run(evidence);
    }
    bench::exec(db, "COMMIT");
    state.PauseTiming();
    bench::exec(db, "DELETE FROM decision_labels; DELETE FROM decision_batches");
    state.ResumeTiming();
  }
  for (sqlite3_stmt* s : {batch, label, remove, fact, evidence}) sqlite3_finalize(s);
  sqlite3_close(db);
  state.counters["labels"] = static_cast<double>(out.labelsWritten);
  state.counters["facts"] = static_cast<double>(out.factsWritten);
}
BENCHMARK(BareWriteSQL)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
