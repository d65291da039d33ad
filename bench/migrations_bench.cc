// Runs every migration of the app database on a file that stopped after "v1" and holds a
// large history: 100,000 entities (with duplicate names for the merges), 1,000,000
// follow-ups (on 100,000 moments) and 100,000 chat turns of the pre-thread shape.
//
// The fixture is built once by the migrator itself (stopped after "v1") plus the chat table
// that "v19-chat" creates, then copied for each run, so only the migration is timed. Peak
// memory is the process's peak resident set during the migration alone (reset through
// /proc/self/clear_refs before it starts), reported as the counter "peak_rss_mb"; each
// migration that takes half a second or more is reported as "s_<identifier>" in seconds.
//
//   build/<dir>/bench/bench-migrations --benchmark_repetitions=1
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/database.h"
#include "store/schema/migrations.h"
#include "store/schema/migrator.h"

namespace {

namespace fs = std::filesystem;
using tavrel::platform::Database;
using tavrel::platform::DatabaseConfiguration;

constexpr int64_t kEntities = 100'000;
constexpr int64_t kMoments = 100'000;
constexpr int64_t kFollowups = 1'000'000;
constexpr int64_t kChatTurns = 100'000;

DatabaseConfiguration configuration() {
  DatabaseConfiguration c;
  c.foreignKeysEnabled = true;
  c.prepareDatabase.push_back([](Database& db) { db.execute("PRAGMA journal_mode = WAL"); });
  return c;
}

void buildFixture(const std::string& path) {
  Database db(path, configuration());
  tavrel::store::storeMigrator().migrate(db, "v1");
  // The chat table as a build that had only "v19-chat" made it (no threads yet).
  db.inTransaction([&] { tavrel::store::migrateV19Chat(db); });

  std::mt19937_64 random(42);
  db.inTransaction([&] {
    db.execute("INSERT INTO sessions (id, started_at, app_bundle_id, key) VALUES (1, 0, 'a', 'k')");
    auto& moment = db.cachedStatement(
        "INSERT INTO snapshots (id, session_id, captured_at, last_seen_at, duration_ms, "
        "app_bundle_id, app_name, window_title, url, text, text_hash) "
        "VALUES (?, 1, ?, ?, 1000, 'com.example.editor', 'Editor', ?, 'https://example.com', ?, "
        "?)");
    for (int64_t id = 1; id <= kMoments; ++id) {
      moment.bind({id, id * 1000, id * 1000, "Window " + std::to_string(id % 97),
                   "Notes about project " + std::to_string(id % 1000) + " and the weekly plan",
                   "hash" + std::to_string(id)});
      moment.run();
    }

    static const char* const kTypes[] = {"person", "project", "org", "tool", "topic"};
    auto& entity = db.cachedStatement(
        "INSERT INTO entities (id, type, canonical_name, aliases_json, first_seen_at, "
        "last_seen_at) VALUES (?, ?, ?, ?, ?, ?)");
    auto& mention = db.cachedStatement(
        "INSERT INTO entity_mentions (entity_id, snapshot_id, session_id, surface, weight) "
        "VALUES (?, ?, 1, ?, ?)");
    for (int64_t id = 1; id <= kEntities; ++id) {
      // Every 50th entity repeats an earlier name in upper case (same type): a merge in "v5".
      // Every 70th repeats it under another shared-key type: a merge in "v8".
      int64_t base = id;
      std::string type = kTypes[id % 5];
      std::string name = "Café Name " + std::to_string(id);
      if (id % 50 == 0) {
        base = id - 5;
        type = kTypes[base % 5];
        name = "CAFÉ NAME " + std::to_string(base);
      } else if (id % 70 == 0 && (id - 1) % 5 != 0) {
        base = id - 1;
        name = "café name " + std::to_string(base);
        type = kTypes[1 + (id % 4)];
      }
      entity.bind({id, type, name, "[\"" + name + " Ltd\"]", id, id + 100});
      entity.run();
      mention.bind({id, 1 + id % kMoments, name, (id % 3 == 0) ? 0.5 : 1.0});
      mention.run();
    }

    auto& followup = db.cachedStatement(
        "INSERT INTO followups (kind, text, owner, status, snapshot_id, created_at, updated_at) "
        "VALUES ('promise', ?, 'me', 'open', ?, ?, ?)");
    for (int64_t i = 1; i <= kFollowups; ++i) {
      followup.bind({"Send the report on item " + std::to_string(i % 5000) + " to Ann",
                     1 + i % kMoments, i, i});
      followup.run();
    }

    auto& turn = db.cachedStatement(
        "INSERT INTO chat_turns (role, text, created_at, archived) VALUES (?, ?, ?, ?)");
    int64_t at = 0;
    for (int64_t i = 0; i < kChatTurns; ++i) {
      at += static_cast<int64_t>(random() % 3'600'000);
      turn.bind({i % 2 == 0 ? "user" : "assistant", "turn " + std::to_string(i), at,
                 int64_t{i < kChatTurns * 9 / 10 ? 1 : 0}});
      turn.run();
    }
  });
  db.execute("PRAGMA wal_checkpoint(TRUNCATE)");
}

int64_t peakResidentKB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6));
  }
  return 0;
}

void resetPeakResident() { std::ofstream("/proc/self/clear_refs") << "5"; }

void BM_AllMigrationsOnALargeV1File(benchmark::State& state) {
  fs::path dir =
      fs::temp_directory_path() / ("tavrel-migrations-bench-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string fixture = (dir / "fixture.sqlite").string();
  const std::string work = (dir / "work.sqlite").string();
  buildFixture(fixture);

  // The store's migrations, each timed; the slow ones are reported as counters.
  std::vector<std::pair<std::string, double>> seconds;
  tavrel::store::DatabaseMigrator migrator;
  for (const auto& r : tavrel::store::migrationRegistrations()) {
    auto body = r.body;
    std::string id = r.identifier;
    migrator.registerMigration(id, [body, id, &seconds](Database& db) {
      auto start = std::chrono::steady_clock::now();
      body(db);
      seconds.emplace_back(
          id, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    });
  }

  for (auto _ : state) {
    state.PauseTiming();
    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(work + suffix);
    fs::copy_file(fixture, work);
    resetPeakResident();
    state.ResumeTiming();

    Database db(work, configuration());
    migrator.migrate(db);

    state.PauseTiming();
    state.counters["peak_rss_mb"] = static_cast<double>(peakResidentKB()) / 1024.0;
    for (const auto& [id, s] : seconds) {
      if (s >= 0.5) state.counters["s_" + id] = s;
    }
    // One whole-file foreign-key check, as the migrator runs once before the first migration
    // (after each one it checks only the tables the migration wrote and those that point at
    // them).
    auto checkStart = std::chrono::steady_clock::now();
    db.fetchOne("PRAGMA foreign_key_check");
    state.counters["s_fk_check"] =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - checkStart).count();
    state.counters["migrations"] =
        static_cast<double>(tavrel::store::storeMigrator().appliedIdentifiers(db).size());
    state.ResumeTiming();
  }
  fs::remove_all(dir);
}
BENCHMARK(BM_AllMigrationsOnALargeV1File)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
