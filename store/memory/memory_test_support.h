// Fixtures shared by the memory store's tests: sessions, snapshots, facts and follow-ups in
// a migrated in-memory store, and a dump of the whole database for atomicity checks.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include "platform/database.h"
#include "store/records/chronicle_records.h"
#include "store/records/fact_records.h"
#include "store/records/snapshot_records.h"
#include "store/snapshots/snapshots.h"
#include "store/tavrel_store.h"

namespace tavrel::store::memtest {

inline int64_t addSession(TavrelStore& store, int64_t startedAt = 1) {
  SessionRecord s;
  s.startedAt = startedAt;
  s.appBundleID = "com.example.mail";
  s.key = "k";
  return openSession(store, s);
}

inline int64_t addSnapshot(TavrelStore& store, std::optional<int64_t> sessionID,
                           const std::string& text, int64_t at = 1000) {
  return insertSnapshot(store, SnapshotRecord::make({.sessionID = sessionID,
                                                     .capturedAt = at,
                                                     .appBundleID = "com.example.mail",
                                                     .appName = "Mail",
                                                     .text = text}));
}

inline FactRecord makeFact(const std::string& key, std::optional<int64_t> sessionID = {},
                           FactState state = FactState::cold, int64_t at = 1000) {
  return FactRecord::make({.kind = FactKind::fact,
                           .origin = FactOrigin::screen,
                           .sessionID = sessionID,
                           .state = state,
                           .confidence = 0.9,
                           .servedBy = "decision",
                           .model = "m",
                           .textKey = key,
                           .createdAt = at});
}

inline FollowupRecord makeFollowup(const std::string& text, int64_t snapshotID, int64_t at = 1000) {
  return FollowupRecord::make({.kind = FollowupKind::todo,
                               .text = text,
                               .snapshotID = snapshotID,
                               .createdAt = at,
                               .updatedAt = at});
}

inline int64_t scalar(TavrelStore& store, const std::string& sql,
                      const platform::StatementArguments& arguments = {}) {
  return store.dbQueue().read(
      [&](platform::Database& db) { return db.fetchInt64(sql, arguments).value_or(-1); });
}

inline void exec(TavrelStore& store, const std::string& sql,
                 const platform::StatementArguments& arguments = {}) {
  store.dbQueue().write([&](platform::Database& db) { db.execute(sql, arguments); });
}

}  // namespace tavrel::store::memtest

namespace tavrel::store::memtest {

// The `.dump` of a database file by the system's sqlite3 shell, an independent reader.
inline std::string sqliteDump(const std::string& path) {
  std::string command = "sqlite3 -readonly '" + path + "' .dump 2>&1";
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

// The bytes of a database file that the store's read-write opening made and migrated, with
// its log checkpointed into it; made once per test program. Running every migration costs
// far more than a test's own work, so each new fixture file starts as a copy of these.
inline const std::string& migratedFileImage() {
  static std::once_flag once;
  static std::string image;
  std::call_once(once, [] {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("tavrel-template-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "tavrel.sqlite").string();
    {
      auto store = TavrelStore::open(path);
      store->dbQueue().writeWithoutTransaction(
          [](platform::Database& db) { db.execute("PRAGMA wal_checkpoint(TRUNCATE)"); });
      store->close();
    }
    TavrelStore::drainRetiredConnections(5, dir.string());
    std::ifstream in(path, std::ios::binary);
    image.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    if (image.empty()) throw std::runtime_error("cannot read the migrated template " + path);
  });
  return image;
}

// Writes a migrated database file at `path` (in an existing folder), as the store's opening
// leaves a new one.
inline void writeMigratedFile(const std::string& path) {
  const std::string& image = migratedFileImage();
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(image.data(), static_cast<std::streamsize>(image.size()));
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path);
  std::filesystem::permissions(
      path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// A store on a real file in a fresh folder, removed with the fixture. The file starts as a
// copy of a migrated one, so the opening finds nothing to migrate.
class FileStore {
 public:
  FileStore() {
    dir_ = std::filesystem::temp_directory_path() /
           ("tavrel-memory-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++));
    std::filesystem::create_directories(dir_);
    path_ = (dir_ / "tavrel.sqlite").string();
    writeMigratedFile(path_);
    store_ = TavrelStore::open(path_);
  }
  ~FileStore() {
    store_.reset();
    TavrelStore::drainRetiredConnections(5, dir_.string());
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  TavrelStore& operator*() { return *store_; }
  TavrelStore* operator->() { return store_.get(); }
  const std::string& path() const { return path_; }

  // Installs `trigger` (a CREATE TEMP TRIGGER that raises on the write's last statement),
  // runs `write` expecting it to fail, and checks that the file dumps byte for byte as before.
  void expectAtomic(const std::string& trigger, const std::function<void()>& write) {
    exec(*store_, "PRAGMA wal_checkpoint(TRUNCATE)");
    const std::string before = sqliteDump(path_);
    ASSERT_FALSE(before.empty());
    exec(*store_, trigger);
    EXPECT_ANY_THROW(write());
    exec(*store_, "DROP TRIGGER IF EXISTS temp.fail_last");
    EXPECT_EQ(sqliteDump(path_), before);
  }

 private:
  static int& counter() {
    static int n = 0;
    return n;
  }
  std::filesystem::path dir_;
  std::string path_;
  std::unique_ptr<TavrelStore> store_;
};

}  // namespace tavrel::store::memtest
