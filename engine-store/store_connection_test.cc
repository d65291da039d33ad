// The connection: layouts and their files, month rolls at the engine day, older months,
// the month helpers, the schema, the temporary views, and odd files met on opening.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>

#include "engine-store/engine_store_test_support.h"
#include "engine-store/store_access.h"
#include "engine-store/store_schema.h"
#include "platform/files.h"
#include "store/ownership/write_lease_test_support.h"

namespace tavrel::engine {
namespace {

using testing::TempDir;
using testing::TestClock;

std::shared_ptr<TestClock> clockAtStoreConnection(int y, int m, int d, int h, int min,
                                                  const char* zone = "Europe/Berlin") {
  auto c = std::make_shared<TestClock>(0, zone);
  c->set(testing::localTime(*c, y, m, d, h, min));
  return c;
}

// type|name|tbl_name|sql of every schema object of a file, ordered, as the system shell-free
// reader sees it.
std::string masterDump(const std::string& path) {
  platform::DatabaseConfiguration c;
  c.readonly = true;
  platform::Database db(path, c);
  std::string out;
  for (const platform::Row& row :
       db.fetchAll("SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY type, name")) {
    out += row.getString("type") + "|" + row.getString("name") + "|" + row.getString("tbl_name") +
           "|" + row.getOptionalString("sql").value_or("") + "\n";
  }
  return out;
}

std::string golden(const std::string& name) {
  std::ifstream in(std::string(TAVREL_SOURCE_DIR) + "/tests/fixtures/engine-store/" + name);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(StoreConnection, MonthHelpers) {
  struct {
    const char* text;
    bool month;
  } months[] = {{"2024-12", true},  {"0000-01", true},
                {"2024-13", false}, {"2024-00", false},
                {"2024-1", false},  {"2024/12", false},
                {"24-12-1", false}, {"\uff12\uff10\uff12\uff14-12", false}};
  for (auto m : months) EXPECT_EQ(StoreConnection::isMonth(m.text), m.month) << m.text;
  EXPECT_EQ(StoreConnection::previousMonth("2024-03"), "2024-02");
  EXPECT_EQ(StoreConnection::previousMonth("2026-01"), "2025-12");
  EXPECT_EQ(StoreConnection::previousMonth("0999-01"), "0998-12");
  EXPECT_EQ(StoreConnection::previousMonth("2024"), "2024");
  for (const char* v : {"3.42.0", "3.45", "4.0.0", "3.46.1"}) {
    EXPECT_TRUE(StoreConnection::atLeast(v, {3, 42, 0})) << v;
  }
  for (const char* v : {"3.41.2", "3", "", "x.y"})
    EXPECT_FALSE(StoreConnection::atLeast(v, {3, 42, 0})) << v;
}

TEST(StoreConnection, SplitOpeningCreatesTheCurrentMonth) {
  TempDir dir;
  const std::string folder = dir / "engine";
  EngineStore store(EngineStoreLayout::split(folder), clockAtStoreConnection(2026, 3, 15, 12, 0),
                    "", {});
  EXPECT_EQ(testing::mode(folder), 0700);
  EXPECT_EQ(testing::mode(folder + "/raw"), 0700);
  EXPECT_EQ(testing::mode(folder + "/memory.db"), 0600);
  EXPECT_EQ(testing::mode(folder + "/raw/raw-2026-03.db"), 0600);
  EXPECT_EQ(store.rawMonth(), "2026-03");
  EXPECT_EQ(store.rawSchemas(), std::vector<std::string>{"raw"});
  EXPECT_EQ(store.connection().attachedFiles(),
            (std::vector<std::pair<std::string, std::string>>{{"main", "memory.db"},
                                                              {"raw", "raw/raw-2026-03.db"}}));
  store.close();
}

TEST(StoreConnection, RollsAtFourOnTheFirst) {
  TempDir dir;
  auto clock = clockAtStoreConnection(2026, 1, 31, 23, 0);
  EngineStore store(EngineStoreLayout::split(dir / "e"), clock, "", {});
  EXPECT_EQ(store.rawMonth(), "2026-01");
  struct Step {
    int day, hour, minute;
    bool rolls;
    const char* month;
    std::vector<std::string> schemas;
  } steps[] = {
      {1, 3, 59, false, "2026-01", {"raw"}},
      {1, 4, 0, true, "2026-02", {"raw", "rawprev"}},
      {1, 4, 1, false, "2026-02", {"raw", "rawprev"}},
  };
  for (const Step& s : steps) {
    clock->set(testing::localTime(*clock, 2026, 2, s.day, s.hour, s.minute));
    EXPECT_EQ(store.rollRawMonth(), s.rolls) << s.hour << ":" << s.minute;
    EXPECT_EQ(store.rawMonth(), s.month);
    EXPECT_EQ(store.rawSchemas(), s.schemas);
  }
  store.close();
  // January's previous month is December of the year before.
  TempDir other;
  EngineStore january(EngineStoreLayout::split(other / "e"),
                      clockAtStoreConnection(2025, 12, 10, 9, 0), "", {});
  january.close();
  EngineStore reopened(EngineStoreLayout::split(other / "e"),
                       clockAtStoreConnection(2026, 1, 10, 9, 0), "", {});
  EXPECT_EQ(reopened.connection().rawprevMonth(), "2025-12");
  reopened.close();
}

TEST(StoreConnection, WriteRollsReadDoesNot) {
  TempDir dir;
  auto clock = clockAtStoreConnection(2026, 4, 30, 12, 0);
  EngineStore store(EngineStoreLayout::split(dir / "e"), clock, "", {});
  clock->set(testing::localTime(*clock, 2026, 5, 1, 4, 0));
  EXPECT_EQ(store.read([](const EngineReader& r) { return r.raw().sources; }),
            std::vector<std::string>{"raw"});
  EXPECT_EQ(store.rawMonth(), "2026-04");
  store.write([](const EngineWriter& w) {
    EXPECT_EQ(w.raw().target, "raw");
    EXPECT_EQ(w.raw().sources, (std::vector<std::string>{"rawprev", "raw"}));
  });
  EXPECT_EQ(store.rawMonth(), "2026-05");
  store.close();
}

TEST(StoreConnection, ReadOnlyOpening) {
  TempDir dir;
  EngineStoreOptions ro;
  ro.readOnly = true;
  auto clock = clockAtStoreConnection(2026, 6, 2, 12, 0);
  struct {
    EngineStoreLayout layout;
    std::string error;
  } refusals[] = {
      {EngineStoreLayout::inMemory(), "read-only store: an in-memory store has nothing to read"},
      {EngineStoreLayout::singleFile(dir / "missing.db"), "no such file: " + (dir / "missing.db")},
      {EngineStoreLayout::split(dir / "empty"), "no such file: " + (dir / "empty") + "/memory.db"},
  };
  for (const auto& r : refusals) {
    try {
      EngineStore store(r.layout, clock, "", ro);
      ADD_FAILURE() << r.error;
    } catch (const EngineStoreError& e) {
      EXPECT_EQ(e.description(), r.error);
    }
  }
  EXPECT_FALSE(platform::fileExists(dir / "missing.db"));
  // A read-only split store whose months are missing attaches nothing but remembers the month.
  {
    EngineStore made(EngineStoreLayout::split(dir / "e"), clock, "", {});
    made.close();
  }
  ::unlink((dir / "e/raw/raw-2026-06.db").c_str());
  EngineStore store(EngineStoreLayout::split(dir / "e"), clock, "", ro);
  EXPECT_TRUE(store.rawSchemas().empty());
  EXPECT_EQ(store.connection().readFor(), "2026-06");
  EXPECT_FALSE(store.rollRawMonth());
  EXPECT_THROW(store.write([](const EngineWriter&) {}), EngineStoreError);
  EXPECT_THROW(store.checkpoint(CheckpointMode::passive), EngineStoreError);
  EXPECT_THROW(store.forget("secret"), EngineStoreError);
  EXPECT_EQ(store.read([](const EngineReader& r) {
    return r.fetchOne("SELECT value FROM meta WHERE key='said_masked'")->string("value");
  }),
            "1");
  store.close();
}

TEST(StoreConnection, OlderMonthsAndListing) {
  TempDir dir;
  auto clock = clockAtStoreConnection(2026, 3, 10, 12, 0);
  const std::string folder = dir / "e";
  {
    EngineStore s(EngineStoreLayout::split(folder), clockAtStoreConnection(2025, 11, 5, 12, 0), "",
                  {});
    s.close();
  }
  EngineStore store(EngineStoreLayout::split(folder), clock, "", {});
  for (const char* stray : {"raw-2026-3.db", "raw-2026-13.db", "raw-2026-03.db-wal", "notes.txt"}) {
    std::ofstream(folder + "/raw/" + stray) << "x";
  }
  EXPECT_EQ(store.rawMonthsOnDisk(), (std::vector<std::string>{"2025-11", "2026-03"}));
  EXPECT_FALSE(store.attachRawMonth("2026-03"));
  EXPECT_FALSE(store.attachRawMonth("2026-3"));
  EXPECT_THROW(store.attachRawMonth("2025-09"), EngineStoreError);
  EXPECT_EQ(store.rawSchemas(), std::vector<std::string>{"raw"});
  EXPECT_TRUE(store.attachRawMonth("2025-11"));
  EXPECT_FALSE(store.attachRawMonth("2025-11"));
  EXPECT_EQ(store.rawSchemas(), (std::vector<std::string>{"raw", "raw_2025_11"}));
  EXPECT_TRUE(store.detachRawMonth("2025-11"));
  EXPECT_FALSE(store.detachRawMonth("2025-11"));
  std::vector<std::string> visited;
  store.visitRawMonths([&](const StoreIdentifier& s) { visited.push_back(s.name()); });
  EXPECT_EQ(visited, (std::vector<std::string>{"raw_2025_11", "raw"}));
  EXPECT_EQ(store.rawSchemas(), std::vector<std::string>{"raw"});
  store.close();

  EngineStore single(EngineStoreLayout::singleFile(dir / "one.db"), clock, "", {});
  visited.clear();
  single.visitRawMonths([&](const StoreIdentifier& s) { visited.push_back(s.name()); });
  EXPECT_EQ(visited, std::vector<std::string>{"main"});
  single.close();
}

TEST(StoreConnection, AttachLimit) {
  TempDir dir;
  const std::string folder = dir / "e";
  for (int m = 1; m <= 11; ++m) {
    EngineStore s(EngineStoreLayout::split(folder), clockAtStoreConnection(2025, m, 10, 12, 0), "",
                  {});
    s.close();
  }
  EngineStore store(EngineStoreLayout::split(folder), clockAtStoreConnection(2025, 11, 10, 12, 0),
                    "", {});
  store.read([](const EngineReader& r) { sqlite3_limit(r.db().raw(), SQLITE_LIMIT_ATTACHED, 10); });
  bool ran = false;
  try {
    store.withAllRawMonths([&] { ran = true; });
    ADD_FAILURE() << "no capacity error";
  } catch (const RawMonthCapacityError& e) {
    EXPECT_EQ(e.required(), 11);
    EXPECT_EQ(e.limit(), 10);
    EXPECT_EQ(e.description(),
              "Nothing was deleted. This account has 11 raw months; this SQLite build allows 10 "
              "attached databases. This erase requires a supported larger-history deletion path. "
              "Keep your memory files and contact support; preview and export remain available.");
  }
  EXPECT_FALSE(ran);
  store.read(
      [](const EngineReader& r) { sqlite3_limit(r.db().raw(), SQLITE_LIMIT_ATTACHED, 125); });
  store.withAllRawMonths([&] {
    ran = true;
    EXPECT_EQ(store.connection().rawSchemas().size(), 11u);
  });
  EXPECT_TRUE(ran);
  EXPECT_EQ(store.rawSchemas(), (std::vector<std::string>{"raw", "rawprev"}));
  store.close();
}

TEST(StoreConnection, TransitionRestoresAfterAFailingBody) {
  TempDir dir;
  const std::string folder = dir / "e";
  {
    EngineStore s(EngineStoreLayout::split(folder), clockAtStoreConnection(2025, 9, 10, 12, 0), "",
                  {});
    s.close();
  }
  EngineStore store(EngineStoreLayout::split(folder), clockAtStoreConnection(2025, 12, 10, 12, 0),
                    "", {});
  StoreConnection& c = store.connection();
  EXPECT_THROW(c.transition(false, {*c.rawPath("2025-09")},
                            [&] {
                              c.queue().access([&](platform::Database& db) {
                                StoreConnection::attach(db, *c.rawPath("2025-09"), "raw_2025_09");
                              });
                              throw std::runtime_error("body failed");
                            }),
               std::runtime_error);
  EXPECT_FALSE(c.isInvalidated());
  EXPECT_EQ(c.attachedFiles().size(), 2u);
  EXPECT_NO_THROW(store.write([](const EngineWriter& w) { w.metaSet("k", "v"); }));
  store.close();
}

TEST(StoreSchema, MigrationsGiveTheFileFormat) {
  TempDir dir;
  auto clock = clockAtStoreConnection(2026, 2, 10, 12, 0);
  {
    EngineStore s(EngineStoreLayout::split(dir / "e"), clock, "", {});
    s.close();
  }
  {
    EngineStore s(EngineStoreLayout::singleFile(dir / "one.db"), clock, "", {});
    s.close();
  }
  EXPECT_EQ(masterDump(dir / "e/memory.db"), golden("memory-schema.txt"));
  EXPECT_EQ(masterDump(dir / "e/raw/raw-2026-02.db"), golden("raw-schema.txt"));
  EXPECT_EQ(masterDump(dir / "one.db"), golden("single-schema.txt"));

  // Step-wise: a file migrated one migration at a time ends in the same format.
  platform::DatabaseConfiguration config;
  config.foreignKeysEnabled = false;
  {
    platform::Database db(dir / "step.db", config);
    auto raw = StoreSchema::rawMigrator();
    for (const std::string& id : StoreSchema::rawMigrationIdentifiers()) raw.migrate(db, id);
    auto memory = StoreSchema::memoryMigrator();
    for (const std::string& id : StoreSchema::memoryMigrationIdentifiers()) memory.migrate(db, id);
  }
  EXPECT_EQ(masterDump(dir / "step.db"), golden("single-schema.txt"));
  EXPECT_EQ(StoreSchema::declaredTableCount(), 48u);
  EXPECT_EQ(StoreSchema::rawKey("snapshots"), std::vector<std::string>{"id"});
  EXPECT_FALSE(StoreSchema::rawKey("tasks"));
  EXPECT_FALSE(StoreSchema::rawKey("Snapshots"));
  EXPECT_EQ(StoreSchema::contentRowGuard("meta", "new."),
            " AND new.\"key\" NOT IN ('resume_runs')");
  EXPECT_EQ(StoreSchema::contentRowGuard("things", "new."), "");
  auto content = StoreSchema::columns("snapshots")
                     ->content({"app_name", "title", "url", "doc_path", "focus_label",
                                "selection_text", "id"});
  EXPECT_EQ(content.size(), 6u);
}

TEST(StoreSchema, PellSpendMeters) {
  TempDir dir;
  EngineStore store(EngineStoreLayout::singleFile(dir / "one.db"),
                    clockAtStoreConnection(2026, 2, 10, 12, 0), "", {});
  store.write([](const EngineWriter& w) {
    w.execute(
        "INSERT INTO decisions(t, cost_usd) VALUES(1, 0), (2, 0.25), (3, NULL), (4, -1), "
        "('x', '0.5')");
  });
  auto rows = store.read([](const EngineReader& r) {
    return r.fetchAll("SELECT t, cost_usd FROM pell_spend ORDER BY id");
  });
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].double_("cost_usd"), 0.25);
  EXPECT_TRUE(rows[1].isNull("cost_usd"));
  EXPECT_TRUE(rows[3].isNull("t"));
  EXPECT_THROW(store.write([](const EngineWriter& w) {
    w.execute("INSERT INTO pell_spend_state(id) VALUES(2)");
  }),
               platform::DatabaseError);
  store.close();
}

TEST(StoreConnection, OddFilesAreRefusedAndLeftAsTheyWere) {
  TempDir dir;
  auto clock = clockAtStoreConnection(2026, 2, 10, 12, 0);
  ::mkfifo((dir / "fifo.db").c_str(), 0600);
  ::mkdir((dir / "folder.db").c_str(), 0700);
  ::symlink((dir / "nowhere.db").c_str(), (dir / "dangling.db").c_str());
  std::ofstream(dir / "foreign.db") << "this is not a database, only text that is long enough";
  {
    platform::Database wrong(dir / "rollback.db", {});
    wrong.execute("CREATE TABLE t(x)");
  }
  {
    EngineStore good(EngineStoreLayout::singleFile(dir / "truncated.db"), clock, "", {});
    good.close();
  }
  ::truncate((dir / "truncated.db").c_str(), 1000);
  for (const char* name :
       {"fifo.db", "folder.db", "dangling.db", "foreign.db", "truncated.db", "rollback.db"}) {
    std::string path = dir / name;
    struct stat before {};
    ::lstat(path.c_str(), &before);
    EXPECT_ANY_THROW({
      EngineStore s(EngineStoreLayout::singleFile(path), clock, "", {});
      s.close();
    }) << name;
    struct stat after {};
    ::lstat(path.c_str(), &after);
    EXPECT_EQ(before.st_mode, after.st_mode) << name;
    EXPECT_EQ(before.st_size, after.st_size) << name;
  }
  EXPECT_FALSE(platform::fileExists(dir / "nowhere.db"));
  // Read-only openings read regular files only: a FIFO or a device would block or lie.
  EngineStoreOptions ro;
  ro.readOnly = true;
  for (const std::string& path : {dir / "fifo.db", std::string("/dev/null"), dir / "folder.db"}) {
    EXPECT_THROW(EngineStore(EngineStoreLayout::singleFile(path), clock, "", ro), EngineStoreError)
        << path;
  }
}

}  // namespace
}  // namespace tavrel::engine

namespace tavrel::engine {
namespace {

// Closing while another process holds a file's lock: the close fails at once with the
// lock's text, the owner stays pending at the coordinator and closes by itself once the lock
// is free; a new store on the same files opens after that.
TEST(StoreRetirement, CloseWhileAnotherProcessHoldsAFile) {
  TempDir dir;
  const std::string folder = dir / "e";
  auto clock = clockAtStoreConnection(2026, 3, 10, 12, 0);
  auto store = std::make_unique<EngineStore>(EngineStoreLayout::split(folder), clock, "",
                                             EngineStoreOptions{});
  store->write([](const EngineWriter& w) { w.metaSet("k", "v"); });
  store::testing::LeaseHolderProcess holder({"hold", folder + "/raw/raw-2026-03.db"});
  ASSERT_EQ(holder.readLine(), "held");
  try {
    store->close();
    ADD_FAILURE() << "closed while another process holds a file";
  } catch (const store::StoreOwnershipError& e) {
    EXPECT_EQ(e.reason(), "another Tavrel write or checkpoint is still running; try again");
  }
  EXPECT_THROW(store->read([](const EngineReader&) {}), StoreCheckpointFailure);
  auto ticket = EngineStore::pendingRetirement(EngineStoreLayout::split(folder));
  EXPECT_FALSE(ticket->isClosed());
  // A new writer of the same files fails at once while the old owner is still closing.
  EXPECT_ANY_THROW(EngineStore(EngineStoreLayout::split(folder), clock, "", {}));
  holder.stop();
  EXPECT_EQ(holder.readLine(), "released");
  holder.wait();
  EXPECT_NO_THROW(ticket->wait(10));
  EXPECT_TRUE(ticket->isClosed());
  EngineStore reopened(EngineStoreLayout::split(folder), clock, "", {});
  EXPECT_EQ(reopened.read([](const EngineReader& r) { return r.metaGet("k")->string(); }), "v");
  reopened.close();
  store.reset();
}

// beginRetirement: the store refuses work at once and its ticket completes when the
// coordinator has closed it.
TEST(StoreRetirement, BeginRetirementTicket) {
  TempDir dir;
  EngineStore store(EngineStoreLayout::singleFile(dir / "one.db"),
                    clockAtStoreConnection(2026, 3, 10, 12, 0), "", {});
  auto ticket = store.beginRetirement();
  EXPECT_THROW(store.write([](const EngineWriter&) {}), StoreCheckpointFailure);
  EXPECT_NO_THROW(ticket->wait(10));
  EXPECT_TRUE(ticket->isClosed());
  EXPECT_THROW(EngineStore::pendingRetirement(EngineStoreLayout::inMemory())->wait(0),
               StoreCheckpointFailure);
}

TEST(StoreAccess, AScriptInsideAReadHasItsWritesRefused) {
  TempDir dir;
  platform::DatabaseQueue queue(dir / "s.db", {});
  queue.write([](platform::Database& db) { db.execute("CREATE TABLE t(x)"); });
  try {
    queue.read([](platform::Database& db) {
      StoreAccess::execute(db, "SELECT 1; INSERT INTO t VALUES(?)", {StoreValue(int64_t{1})});
    });
    ADD_FAILURE() << "the read wrote";
  } catch (const platform::DatabaseError& e) {
    EXPECT_EQ(e.resultCode(), SQLITE_READONLY);
    EXPECT_EQ(e.sql(), " INSERT INTO t VALUES(?)");
  }
  queue.write([](platform::Database& db) {
    StoreAccess::execute(db, "INSERT INTO t VALUES(?)", {StoreValue(int64_t{2})});
  });
  EXPECT_EQ(
      queue.read([](platform::Database& db) { return *db.fetchInt64("SELECT sum(x) FROM t"); }), 2);
}

}  // namespace
}  // namespace tavrel::engine
