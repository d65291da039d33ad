#include "platform/database.h"
#include "platform/record_statements.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <filesystem>
#include <thread>

namespace tavrel::platform {
namespace {

class DatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("tavrel-db-test-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    path_ = (dir_ / "t.sqlite").string();
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::filesystem::path dir_;
  std::string path_;
};

TEST_F(DatabaseTest, IDArguments) {
  EXPECT_EQ(idArguments({3, 1}).values(), (std::vector<DatabaseValue>{int64_t{3}, int64_t{1}}));
  EXPECT_EQ(idArguments({3}, {"x"}).values(),
            (std::vector<DatabaseValue>{std::string("x"), int64_t{3}}));
}

TEST_F(DatabaseTest, TypedGettersAndDecodingErrors) {
  Database db(path_, {});
  db.executeScript(
      "CREATE TABLE t(id INTEGER PRIMARY KEY, n INTEGER, r REAL, s TEXT, b BLOB, z);"
      "INSERT INTO t VALUES (1, 42, 2.5, 'héllo', x'00ff', NULL);");
  auto row = db.fetchOne("SELECT * FROM t");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->getInt64("n"), 42);
  EXPECT_EQ(row->getInt64("N"), 42) << "names match without regard to ASCII case";
  EXPECT_EQ(row->getDouble("r"), 2.5);
  EXPECT_EQ(row->getDouble("n"), 42.0);
  EXPECT_EQ(row->getString("s"), "héllo");
  EXPECT_EQ(row->getBlob("b").bytes, std::string("\x00\xff", 2));
  EXPECT_TRUE(row->getBool("n"));
  EXPECT_EQ(row->getOptionalInt64("z"), std::nullopt);
  EXPECT_EQ(row->getOptionalString("z"), std::nullopt);

  struct Case {
    const char* name;
    std::function<void()> read;
    const char* message;
  } cases[] = {
      {"null in required", [&] { row->getInt64("z"); },
       "could not decode column \"z\": unexpected NULL"},
      {"missing column", [&] { row->getString("nope"); },
       "could not decode column \"nope\": no such column in row"},
      {"text as integer", [&] { row->getInt64("s"); },
       "could not decode column \"s\": expected an integer, found TEXT"},
      {"real as integer", [&] { row->getInt64("r"); },
       "could not decode column \"r\": expected an integer, found REAL"},
      {"integer as text", [&] { row->getString("n"); },
       "could not decode column \"n\": expected a text, found INTEGER"},
  };
  for (const auto& c : cases) {
    try {
      c.read();
      ADD_FAILURE() << c.name << ": no error";
    } catch (const DecodingError& e) {
      EXPECT_EQ(e.description(), c.message) << c.name;
    }
  }
}

TEST_F(DatabaseTest, ColumnLookupPrefersExactNamesThenCaseThenTheFirstColumn) {
  Database db(path_, {});
  // Columns: 0 "a", 1 "A", 2 "Bc", 3 "bC", 4 "bc", 5 "a", 6 "é", 7 "É".
  auto row = db.fetchOne(
      "SELECT 0 AS a, 1 AS A, 2 AS Bc, 3 AS bC, 4 AS bc, 5 AS a, 6 AS \"é\", 7 AS \"É\"");
  ASSERT_TRUE(row);
  struct Case {
    const char* name;
    int64_t index;  // -1: no such column
  } cases[] = {
      {"a", 0}, {"A", 1}, {"bc", 4}, {"bC", 3},  {"Bc", 2}, {"BC", 2},
      {"é", 6}, {"É", 7}, {"", -1},  {"ab", -1}, {"b", -1},
  };
  for (const auto& c : cases) {
    if (c.index < 0) {
      EXPECT_FALSE(row->hasColumn(c.name)) << c.name;
      try {
        row->value(c.name);
        ADD_FAILURE() << c.name << ": no error";
      } catch (const DecodingError& e) {
        EXPECT_EQ(e.description(),
                  "could not decode column \"" + std::string(c.name) + "\": no such column in row");
      }
    } else {
      EXPECT_EQ(row->getInt64(c.name), c.index) << c.name;
    }
  }
}

struct StreamedValue {
  DatabaseValue value;
  static StreamedValue fromRow(const Row& row) {
    const auto* text = std::get_if<std::string>(&row.value("v"));
    if (text && *text == "bad") row.getInt64("v");
    return {row.value("v")};
  }
};

TEST_F(DatabaseTest, RecordsDecodeWhileSteppingAndAFailureLeavesNoStatementRunning) {
  Database db(path_, {});
  db.executeScript(
      "CREATE TABLE t(id INTEGER PRIMARY KEY, v);"
      "INSERT INTO t(v) VALUES ('a long text that needs its own buffer'), ('short'), (NULL),"
      " (x'0001'), (x''), (''), (7), (2.5), ('tail');");
  auto values = fetchRecords<StreamedValue>(db, "SELECT v FROM t ORDER BY id");
  std::vector<DatabaseValue> expected = {std::string("a long text that needs its own buffer"),
                                         std::string("short"),
                                         std::monostate{},
                                         Blob{std::string("\x00\x01", 2)},
                                         Blob{},
                                         std::string(),
                                         int64_t{7},
                                         2.5,
                                         std::string("tail")};
  ASSERT_EQ(values.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(values[i].value, expected[i]) << i;
  EXPECT_EQ(fetchRecord<StreamedValue>(db, "SELECT v FROM t WHERE id = ?", {2})->value,
            DatabaseValue(std::string("short")));
  EXPECT_FALSE(fetchRecord<StreamedValue>(db, "SELECT v FROM t WHERE id = 0"));

  db.execute("UPDATE t SET v = 'bad' WHERE id = 3");
  try {
    fetchRecords<StreamedValue>(db, "SELECT v FROM t ORDER BY id");
    ADD_FAILURE() << "no error";
  } catch (const DecodingError& e) {
    EXPECT_EQ(e.description(), "could not decode column \"v\": expected an integer, found TEXT");
  }
  // A statement left stepping would hold the table: dropping it would fail as locked.
  db.execute("DROP TABLE t");
  EXPECT_TRUE(db.columnNames("t").empty());
}

TEST_F(DatabaseTest, StatementErrorsCarrySQLAndCode) {
  Database db(path_, {});
  db.execute("CREATE TABLE t(id INTEGER PRIMARY KEY, k TEXT UNIQUE)");
  db.execute("INSERT INTO t(k) VALUES (?)", {std::string("a")});
  EXPECT_EQ(db.lastInsertedRowID(), 1);
  try {
    db.execute("INSERT INTO t(k) VALUES (?)", {std::string("a")});
    FAIL();
  } catch (const DatabaseError& e) {
    EXPECT_EQ(e.resultCode(), 19);
    EXPECT_EQ(e.sql(), "INSERT INTO t(k) VALUES (?)");
    EXPECT_NE(e.description().find("UNIQUE constraint failed: t.k"), std::string::npos);
  }
  EXPECT_THROW(db.execute("INSERT INTO t(k) VALUES (?)", {}), DatabaseError) << "argument count";
  EXPECT_THROW(db.execute("SELECT 1; SELECT 2"), DatabaseError) << "one statement only";
  EXPECT_THROW(db.execute("SELEC 1"), DatabaseError);
}

TEST_F(DatabaseTest, QueueReadRefusesWritesAndWriteRollsBackOnThrow) {
  DatabaseQueue queue(path_, {});
  queue.write([](Database& db) { db.execute("CREATE TABLE t(x INTEGER)"); });
  EXPECT_THROW(queue.read([](Database& db) { db.execute("INSERT INTO t VALUES (1)"); }),
               DatabaseError);
  // The read's query-only switch does not outlive it.
  queue.write([](Database& db) { db.execute("INSERT INTO t VALUES (1)"); });
  EXPECT_THROW(queue.write([](Database& db) {
    db.execute("INSERT INTO t VALUES (2)");
    throw std::runtime_error("body failed");
  }),
               std::runtime_error);
  int64_t n = queue.read([](Database& db) { return *db.fetchInt64("SELECT COUNT(*) FROM t"); });
  EXPECT_EQ(n, 1);
}

TEST_F(DatabaseTest, QueueReadRefusesEveryKindOfWriteAndChangesNothing) {
  DatabaseQueue queue(path_, {});
  queue.inDatabase([&](Database& db) {
    db.executeScript(
        "CREATE TABLE t(x INTEGER UNIQUE); INSERT INTO t VALUES (1), (2);"
        "CREATE TABLE log(x); CREATE TRIGGER t_gone AFTER DELETE ON t BEGIN "
        "INSERT INTO log VALUES (old.x); END;");
    db.execute("ATTACH DATABASE ? AS side", {(dir_ / "side.sqlite").string()});
    db.execute("CREATE TABLE side.s(y)");
  });
  auto state = [&] {
    return queue.inDatabase([](Database& db) {
      std::string s = std::to_string(*db.fetchInt64("PRAGMA user_version")) + "|";
      for (const char* q :
           {"SELECT group_concat(x) FROM t", "SELECT '' || count(*) FROM log",
            "SELECT '' || count(*) FROM side.s", "SELECT group_concat(name) FROM sqlite_master",
            "SELECT '' || count(*) FROM sqlite_temp_master"}) {
        s += db.fetchString(q).value_or("-") + "|";
      }
      return s;
    });
  };
  const std::string before = state();
  const char* writes[] = {
      "INSERT INTO t VALUES (3)",
      "INSERT OR IGNORE INTO t VALUES (1)",  // would change nothing, still a write
      "REPLACE INTO t VALUES (2)",
      "UPDATE t SET x = x + 10",
      "DELETE FROM t",  // its trigger would write too
      "INSERT INTO t VALUES (4) RETURNING x",
      "WITH n(v) AS (SELECT 5) INSERT INTO t SELECT v FROM n",
      "INSERT INTO side.s VALUES (1)",
      "CREATE TABLE u(y)",
      "CREATE TEMP TABLE tt(y)",
      "CREATE INDEX tx ON t(x)",
      "CREATE VIEW v AS SELECT 1",
      "ALTER TABLE t ADD COLUMN z",
      "DROP TABLE log",
      "PRAGMA user_version = 7",
      "ANALYZE",
  };
  for (const char* sql : writes) {
    for (bool script : {false, true}) {
      try {
        queue.read([&](Database& db) {
          if (script) {
            db.executeScript(std::string("SELECT 1; ") + sql);
          } else {
            db.fetchAll(sql);
          }
        });
        ADD_FAILURE() << sql << ": the read wrote";
      } catch (const DatabaseError& e) {
        EXPECT_EQ(e.resultCode(), 8) << sql;  // SQLITE_READONLY
        EXPECT_EQ(e.message(), "attempt to write a readonly database") << sql;
        EXPECT_NE(e.sql().find(sql), std::string::npos) << sql;
      }
    }
  }
  EXPECT_EQ(state(), before);

  // What a read may do: read, list a write's program, nest savepoints, set a
  // connection-only pragma, read the journal mode. Writes work again once the
  // read is over, even after a refused one.
  queue.read([](Database& db) {
    EXPECT_EQ(*db.fetchInt64("WITH n(v) AS (SELECT max(x) FROM t) SELECT v FROM n"), 2);
    EXPECT_FALSE(db.fetchAll("EXPLAIN INSERT INTO t VALUES (9)").empty());
    EXPECT_FALSE(db.fetchAll("EXPLAIN QUERY PLAN DELETE FROM t").empty());
    db.inSavepoint([&] { db.fetchAll("SELECT * FROM side.s"); });
    db.execute("PRAGMA cache_size = -4000");
    EXPECT_EQ(db.fetchString("PRAGMA journal_mode"), "delete");
  });
  EXPECT_EQ(state(), before);
  queue.write([](Database& db) { db.execute("INSERT INTO t VALUES (3)"); });
  queue.writeWithoutTransaction([](Database& db) { db.execute("INSERT INTO t VALUES (4)"); });
  EXPECT_EQ(
      queue.read([](Database& db) { return *db.fetchString("SELECT group_concat(x) FROM t"); }),
      "1,2,3,4");
}

TEST_F(DatabaseTest, QueueReadsKeepPreparedStatementsValid) {
  DatabaseQueue queue(path_, {});
  queue.write([](Database& db) { db.execute("CREATE TABLE t(x INTEGER)"); });
  const std::string select = "SELECT count(*) FROM t WHERE x > ?";
  sqlite3_stmt* kept = nullptr;
  for (int i = 0; i < 5; ++i) {
    int64_t n = queue.read([&](Database& db) {
      Statement& s = db.cachedStatement(select);
      kept = s.raw();
      s.bind({int64_t{0}});
      return s.fetchAll().at(0).getInt64(size_t{0});
    });
    EXPECT_EQ(n, i);
    queue.write([&](Database& db) { db.execute("INSERT INTO t VALUES (?)", {int64_t{i + 1}}); });
  }
  EXPECT_EQ(sqlite3_stmt_status(kept, SQLITE_STMTSTATUS_REPREPARE, 0), 0)
      << "a read or write door compiled the kept statement again";
}

TEST_F(DatabaseTest, PreparedStatementsAreKeptForTheirTextAndComeBackClean) {
  auto db = std::make_unique<Database>(path_, DatabaseConfiguration{});
  db->executeScript(
      "CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT);"
      "INSERT INTO t VALUES (1, 'one'), (2, 'two');");
  const std::string select = "SELECT v FROM t WHERE id = ?";
  sqlite3_stmt* first = nullptr;
  {
    auto s = db->prepare(select);
    first = s->raw();
    s->bind({int64_t{1}});
    ASSERT_TRUE(s->step());  // left on a row, with a value bound
  }
  {
    auto s = db->prepare(select);
    EXPECT_EQ(s->raw(), first) << "compiled again instead of kept";
    EXPECT_EQ(sqlite3_stmt_busy(s->raw()), 0) << "kept while stepping";
    EXPECT_FALSE(s->step()) << "an earlier binding survived (id = NULL matches no row)";
    // The same text twice at once: the second is compiled apart, both step.
    auto t = db->prepare(select);
    EXPECT_NE(t->raw(), s->raw());
    s->bind({int64_t{1}});
    t->bind({int64_t{2}});
    ASSERT_TRUE(s->step());
    ASSERT_TRUE(t->step());
    EXPECT_EQ(s->row().getString("v"), "one");
    EXPECT_EQ(t->row().getString("v"), "two");
  }
  // Many texts: the oldest kept ones give way, every statement still runs.
  for (int i = 0; i < 400; ++i) {
    EXPECT_EQ(db->fetchInt64("SELECT " + std::to_string(i) + " + id FROM t WHERE id = 1"), i + 1);
  }
  // Kept statements do not hold the connection open; one outliving it finalises itself.
  auto outliving = db->prepare(select);
  EXPECT_THROW(db->close(), DatabaseError) << "a statement in use must block closing";
  outliving.reset();
  EXPECT_NO_THROW(db->close());
  auto other = std::make_unique<Database>(path_, DatabaseConfiguration{});
  auto late = other->prepare(select);
  other.reset();
  late.reset();
}

// Statements kept for their text must not outlive the names they were compiled against.
TEST_F(DatabaseTest, KeptStatementsFollowSchemaAndAttachmentChanges) {
  Database db(path_, {});
  db.executeScript("CREATE TABLE t(a); INSERT INTO t VALUES (1);");
  const std::string read = "SELECT * FROM t";
  ASSERT_EQ(db.fetchInt64(read), 1);

  // A temporary table now shadows the main one for a freshly compiled text.
  db.execute("CREATE TEMP TABLE t(a)");
  db.execute("INSERT INTO temp.t VALUES (2)");
  EXPECT_EQ(db.fetchInt64(read), 2);
  db.execute("DROP TABLE temp.t");
  EXPECT_EQ(db.fetchInt64(read), 1);

  // An attached database's table is found once the name is free in main.
  const std::string attached = (dir_ / "other.sqlite").string();
  {
    Database other(attached, {});
    other.executeScript("CREATE TABLE u(x); INSERT INTO u VALUES (5);");
  }
  EXPECT_THROW(db.fetchInt64("SELECT x FROM u"), DatabaseError);
  db.execute("ATTACH DATABASE ? AS other", {attached});
  EXPECT_EQ(db.fetchInt64("SELECT x FROM u"), 5);
  db.execute("DETACH DATABASE other");
  EXPECT_THROW(db.fetchInt64("SELECT x FROM u"), DatabaseError);

  // Another connection adds a column: the kept statement is compiled again by SQLite, and
  // rows see the new column.
  {
    Database other(path_, {});
    other.execute("ALTER TABLE t ADD COLUMN b TEXT DEFAULT 'added'");
  }
  auto rows = db.fetchAll(read);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].columnNames(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(rows[0].getString("b"), "added");
}

TEST_F(DatabaseTest, QueueKeepsAConnectionThatIsQueryOnlyByItsOwnSetting) {
  DatabaseConfiguration config;
  config.prepareDatabase.push_back([](Database& db) { db.execute("PRAGMA query_only = 1"); });
  {
    DatabaseQueue setup(path_, {});
    setup.write([](Database& db) { db.execute("CREATE TABLE t(x)"); });
  }
  DatabaseQueue queue(path_, config);
  queue.read([](Database& db) { db.fetchAll("SELECT * FROM t"); });
  EXPECT_THROW(
      queue.writeWithoutTransaction([](Database& db) { db.execute("INSERT INTO t VALUES (1)"); }),
      DatabaseError);
}

TEST_F(DatabaseTest, QueueRefusesReentryAndUseAfterClose) {
  DatabaseQueue queue(path_, {});
  EXPECT_THROW(queue.read([&](Database&) { queue.read([](Database&) {}); }), DatabaseError);
  queue.close();
  EXPECT_TRUE(queue.isClosed());
  try {
    queue.read([](Database&) {});
    FAIL();
  } catch (const DatabaseError& e) {
    EXPECT_EQ(e.resultCode(), 21);  // SQLITE_MISUSE
  }
}

TEST_F(DatabaseTest, QueueSerialisesThreads) {
  DatabaseQueue queue(path_, {});
  queue.write([](Database& db) { db.execute("CREATE TABLE t(x INTEGER)"); });
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        queue.write([](Database& db) {
          int64_t n = *db.fetchInt64("SELECT COUNT(*) FROM t");
          db.execute("INSERT INTO t VALUES (?)", {n});
        });
      }
    });
  }
  for (auto& t : threads) t.join();
  // Every insert saw all earlier ones: the values are 0..199 without repeats.
  auto rows = queue.read([](Database& db) {
    return db.fetchAll("SELECT COUNT(DISTINCT x) AS d, MAX(x) AS m FROM t");
  });
  EXPECT_EQ(rows[0].getInt64("d"), 200);
  EXPECT_EQ(rows[0].getInt64("m"), 199);
}

TEST_F(DatabaseTest, OpeningAMissingFileReadOnlyFailsWithoutCreatingIt) {
  DatabaseConfiguration config;
  config.readonly = true;
  EXPECT_THROW(DatabaseQueue(path_, config), DatabaseError);
  EXPECT_FALSE(std::filesystem::exists(path_));
}

TEST_F(DatabaseTest, LinkedSQLiteHasTheFeaturesWeNeed) {
  Database db(":memory:", {});
  EXPECT_GE(*db.fetchInt64("SELECT sqlite_version() >= '3.46'"), 1);
  db.execute("CREATE VIRTUAL TABLE f USING fts5(body, tokenize = 'porter unicode61')");
  db.execute("CREATE VIRTUAL TABLE tok USING fts3tokenize(simple)");
  EXPECT_EQ(*db.fetchInt64("SELECT CAST(floor(2.7) AS INTEGER)"), 2);
  db.execute("INSERT INTO f(f, rank) VALUES ('secure-delete', 1)");
}

}  // namespace
}  // namespace tavrel::platform
