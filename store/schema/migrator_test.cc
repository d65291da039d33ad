#include "store/schema/migrator.h"
#include "store/schema/columns.h"

#include <gtest/gtest.h>

#include <map>

#include "store/schema/migrations.h"
#include "store/schema/schema_test_support.h"

namespace tavrel::store {
namespace {

using platform::Database;
using platform::DatabaseError;
using testing::freshDatabase;

std::vector<std::string> registeredIdentifiers() {
  std::vector<std::string> out;
  for (const auto& r : migrationRegistrations()) out.push_back(r.identifier);
  return out;
}

std::vector<std::string> recordRows(Database& db) {
  std::vector<std::string> out;
  for (const auto& row : db.fetchAll("SELECT identifier FROM grdb_migrations ORDER BY rowid")) {
    out.push_back(row.getString("identifier"));
  }
  return out;
}

// The whole schema as text, to compare a database before and after a failed migration.
std::string schemaDump(Database& db) {
  std::string out;
  for (const auto& row : db.fetchAll("SELECT type, name, sql FROM sqlite_master ORDER BY name")) {
    out += row.getString("type") + " " + row.getString("name") + " " +
           row.getOptionalString("sql").value_or("") + "\n";
  }
  return out;
}

// The store's migrations, each wrapped to count how often it runs.
DatabaseMigrator countingMigrator(std::map<std::string, int>& runs) {
  DatabaseMigrator migrator;
  for (const auto& r : migrationRegistrations()) {
    MigrationBody body = r.body;
    std::string id = r.identifier;
    migrator.registerMigration(id, [body, id, &runs](Database& db) {
      ++runs[id];
      body(db);
    });
  }
  return migrator;
}

TEST(MigratorTest, RegistrationListHasTheSixtyEightIdentifiersInOrder) {
  std::vector<std::string> ids = storeMigrator().identifiers();
  ASSERT_EQ(ids.size(), 68u);
  EXPECT_EQ(ids.front(), "v1");
  // The places where registration runs against the numbering.
  auto at = [&](const std::string& id) {
    return std::find(ids.begin(), ids.end(), id) - ids.begin();
  };
  EXPECT_EQ(at("v20") + 1, at("v19-chat"));
  EXPECT_EQ(at("v32-memory-review") + 1, at("v31-app-events"));
  EXPECT_LT(at("v54-brief"), at("v52-attention-order"));
  EXPECT_EQ(ids.back(), "v57-work-person-rank");
}

TEST(MigratorTest, FreshDatabaseRecordsEveryIdentifierInRegistrationOrder) {
  auto db = freshDatabase();
  DatabaseMigrator migrator = storeMigrator();
  EXPECT_TRUE(migrator.hasPendingMigrations(*db));
  EXPECT_EQ(migrator.pendingIdentifiers(*db), registeredIdentifiers());
  EXPECT_FALSE(db->tableExists("grdb_migrations"));  // reading creates nothing

  migrator.migrate(*db);

  EXPECT_EQ(recordRows(*db), registeredIdentifiers());
  EXPECT_EQ(migrator.appliedIdentifiers(*db), registeredIdentifiers());
  EXPECT_EQ(migrator.appliedIdentifiers(*db).back(), "v57-work-person-rank");
  EXPECT_FALSE(migrator.hasPendingMigrations(*db));
  EXPECT_EQ(db->fetchInt64("PRAGMA foreign_keys"), 1);
  EXPECT_EQ(db->fetchOne("PRAGMA foreign_key_check"), std::nullopt);
}

TEST(MigratorTest, RecordTableHasOneTextKeyColumn) {
  auto db = testing::databaseMigratedThrough("v1");
  EXPECT_EQ(testing::describeColumns(*db, "grdb_migrations"),
            std::vector<std::string>{"identifier TEXT NOT NULL PK 1"});
}

TEST(MigratorTest, UpToDateDatabaseRunsNothing) {
  auto db = freshDatabase();
  storeMigrator().migrate(*db);
  std::map<std::string, int> runs;
  countingMigrator(runs).migrate(*db);
  EXPECT_TRUE(runs.empty());
}

TEST(MigratorTest, StopsAfterTheGivenIdentifier) {
  auto db = freshDatabase();
  DatabaseMigrator migrator = storeMigrator();
  migrator.migrate(*db, "v5");
  EXPECT_EQ(recordRows(*db), (std::vector<std::string>{"v1", "v2", "v3", "v4", "v5"}));
  EXPECT_EQ(migrator.pendingIdentifiers(*db).front(), "v6");
  EXPECT_THROW(migrator.migrate(*db, "v999"), std::invalid_argument);
}

TEST(MigratorTest, MissingEarlierIdentifierRunsAloneAtItsPlace) {
  auto db = freshDatabase();
  storeMigrator().migrate(*db);
  db->execute("DELETE FROM grdb_migrations WHERE identifier = 'v19-chat'");

  std::map<std::string, int> runs;
  DatabaseMigrator migrator = countingMigrator(runs);
  EXPECT_EQ(migrator.pendingIdentifiers(*db), std::vector<std::string>{"v19-chat"});
  migrator.migrate(*db);

  EXPECT_EQ(runs, (std::map<std::string, int>{{"v19-chat", 1}}));
  EXPECT_EQ(migrator.appliedIdentifiers(*db), registeredIdentifiers());
}

TEST(MigratorTest, IdentifiersOfANewerBuildAreKeptAndIgnored) {
  auto db = freshDatabase();
  storeMigrator().migrate(*db);
  db->execute("INSERT INTO grdb_migrations (identifier) VALUES ('v99-from-the-future')");

  DatabaseMigrator migrator = storeMigrator();
  EXPECT_FALSE(migrator.hasPendingMigrations(*db));
  EXPECT_NO_THROW(migrator.migrate(*db));
  EXPECT_EQ(migrator.appliedIdentifiers(*db), registeredIdentifiers());
  EXPECT_EQ(DatabaseMigrator::recordedIdentifiers(*db).count("v99-from-the-future"), 1u);
}

TEST(MigratorTest, FailedMigrationLeavesTheDatabaseAsItWas) {
  auto db = freshDatabase();
  DatabaseMigrator migrator;
  migrator.registerMigration("a", [](Database& db) { db.execute("CREATE TABLE t1 (x)"); });
  migrator.registerMigration("b", [](Database& db) {
    db.execute("CREATE TABLE t2 (x)");
    db.execute("INSERT INTO t1 (x) VALUES (1)");
    db.execute("INSERT INTO no_such_table (x) VALUES (1)");  // the third statement fails
  });
  migrator.registerMigration("c", [](Database& db) { db.execute("CREATE TABLE t3 (x)"); });
  migrator.migrate(*db, "a");
  std::string before = schemaDump(*db);

  EXPECT_THROW(migrator.migrate(*db), DatabaseError);

  EXPECT_EQ(schemaDump(*db), before);
  EXPECT_EQ(db->fetchInt64("SELECT COUNT(*) FROM t1"), 0);
  EXPECT_EQ(recordRows(*db), std::vector<std::string>{"a"});
  EXPECT_FALSE(db->tableExists("t3"));  // later migrations are not attempted
  EXPECT_FALSE(db->isInsideTransaction());
  EXPECT_EQ(db->fetchInt64("PRAGMA foreign_keys"), 1);  // enforcement restored
}

TEST(MigratorTest, ForeignKeysAreOffDuringABodyAndCheckedBeforeCommit) {
  auto db = freshDatabase();
  DatabaseMigrator migrator;
  migrator.registerMigration("schema", [](Database& db) {
    db.executeScript(
        "CREATE TABLE parent (id INTEGER PRIMARY KEY);"
        "CREATE TABLE child (id INTEGER PRIMARY KEY,"
        " parent_id INTEGER REFERENCES parent(id) ON DELETE CASCADE);"
        "INSERT INTO parent (id) VALUES (1), (2);"
        "INSERT INTO child (id, parent_id) VALUES (10, 1), (20, 2);");
  });
  // Re-pointing a child before deleting its parent is fine inside one migration, and the
  // delete does not cascade.
  migrator.registerMigration("repoint", [](Database& db) {
    db.execute("DELETE FROM parent WHERE id = 1");
    EXPECT_EQ(db.fetchInt64("SELECT COUNT(*) FROM child"), 2);
    db.execute("UPDATE child SET parent_id = 2 WHERE id = 10");
  });
  // A reference left dangling at the end fails the migration.
  migrator.registerMigration("dangle",
                             [](Database& db) { db.execute("DELETE FROM parent WHERE id = 2"); });
  EXPECT_THROW(migrator.migrate(*db), DatabaseError);
  EXPECT_EQ(recordRows(*db), (std::vector<std::string>{"schema", "repoint"}));
  EXPECT_EQ(db->fetchInt64("SELECT COUNT(*) FROM parent"), 1);
  EXPECT_EQ(db->fetchInt64("SELECT COUNT(*) FROM child WHERE parent_id = 2"), 2);
  EXPECT_EQ(db->fetchInt64("PRAGMA foreign_keys"), 1);
}

TEST(MigratorTest, ProbeOfAMissingTableFails) {
  auto db = freshDatabase();
  EXPECT_THROW(probeColumns(*db, "nothing_here"), DatabaseError);
  db->execute("CREATE TABLE t (a, b)");
  EXPECT_EQ(probeColumns(*db, "t"), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(hasColumn({"a", "b"}, "b"));
  EXPECT_FALSE(hasColumn({"a", "B"}, "b"));  // exact, case-sensitive
}

TEST(MigratorTest, RefusesToRunInsideATransaction) {
  auto db = freshDatabase();
  db->execute("BEGIN");
  EXPECT_THROW(storeMigrator().migrate(*db), DatabaseError);
  db->execute("ROLLBACK");
}

}  // namespace
}  // namespace tavrel::store
