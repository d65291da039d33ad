#include "platform/migrator.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace tavrel::platform {
namespace {

std::unique_ptr<Database> enforcingDatabase() {
  DatabaseConfiguration config;
  config.foreignKeysEnabled = true;
  return std::make_unique<Database>(":memory:", config);
}

std::vector<std::string> recordRows(Database& db) {
  std::vector<std::string> out;
  for (const auto& row : db.fetchAll("SELECT identifier FROM grdb_migrations ORDER BY rowid")) {
    out.push_back(row.getString("identifier"));
  }
  return out;
}

std::string text(const DatabaseValue& value) {
  if (const auto* i = std::get_if<int64_t>(&value)) return std::to_string(*i);
  if (const auto* s = std::get_if<std::string>(&value)) return "'" + *s + "'";
  return std::holds_alternative<std::monostate>(value) ? "NULL" : "?";
}

// Every row of every table but the record (and the schema), to compare two files or a file
// before and after a failed migration.
std::string contentDump(Database& db) {
  std::string out;
  for (const auto& table : db.fetchAll("SELECT name, sql FROM sqlite_master WHERE type = 'table' "
                                       "AND name <> 'grdb_migrations' ORDER BY name")) {
    const std::string name = table.getString("name");
    out += name + ": " + table.getOptionalString("sql").value_or("") + "\n";
    for (const auto& row : db.fetchAll("SELECT * FROM \"" + name + "\" ORDER BY rowid")) {
      for (size_t i = 0; i < row.size(); ++i) out += " " + text(row.value(i));
      out += "\n";
    }
  }
  return out;
}

// Three tables in a chain (grandchild -> child -> parent) and a log whose trigger deletes a
// parent row, all consistent. `Parent` is declared in mixed case and referenced in upper
// case, as SQLite compares table names without case.
constexpr const char* kChainSchema = R"sql(
CREATE TABLE Parent (id INTEGER PRIMARY KEY, code TEXT NOT NULL UNIQUE);
CREATE TABLE child (id INTEGER PRIMARY KEY,
  parent_id INTEGER REFERENCES PARENT(id) ON DELETE CASCADE,
  parent_code TEXT REFERENCES parent(code));
CREATE TABLE grandchild (id INTEGER PRIMARY KEY, child_id INTEGER NOT NULL REFERENCES child(id));
CREATE TABLE unrelated (id INTEGER PRIMARY KEY, note TEXT);
CREATE TABLE purge_log (parent_id INTEGER);
CREATE TRIGGER purge_log_ai AFTER INSERT ON purge_log BEGIN
  DELETE FROM parent WHERE id = new.parent_id;
END;
INSERT INTO parent (id, code) VALUES (1, 'a'), (2, 'b'), (3, 'c');
INSERT INTO child (id, parent_id, parent_code) VALUES (10, 1, NULL), (20, 2, NULL), (30, NULL, 'c');
INSERT INTO grandchild (id, child_id) VALUES (100, 10), (200, 20);
INSERT INTO unrelated (id, note) VALUES (1, 'x');
)sql";

struct ViolationCase {
  const char* name;
  const char* body;    // the script of the failing migration
  const char* table;   // the table of the violating row
  const char* parent;  // the table it points at
};

TEST(MigratorTest, MigrationLeavingAViolationFailsAndRollsBack) {
  static const ViolationCase kCases[] = {
      {"a written row points at nothing", "INSERT INTO child (id, parent_id) VALUES (40, 9)",
       "child", "PARENT"},
      {"a deleted parent leaves an unwritten child dangling", "DELETE FROM parent WHERE id = 2",
       "child", "PARENT"},
      {"mixed-case names", "DELETE FROM PaReNt WHERE id = 1", "child", "PARENT"},
      {"an updated parent key", "UPDATE parent SET code = 'z' WHERE id = 3", "child", "parent"},
      {"a row two tables down", "DELETE FROM child WHERE id = 20", "grandchild", "child"},
      {"a trigger deletes the parent", "INSERT INTO purge_log (parent_id) VALUES (1)", "child",
       "PARENT"},
      {"the parent is dropped", "DROP TABLE child", "grandchild", "child"},
      {"the parent is rebuilt without a row",
       "DROP TRIGGER purge_log_ai;"
       "CREATE TABLE parent_new (id INTEGER PRIMARY KEY, code TEXT NOT NULL UNIQUE);"
       "INSERT INTO parent_new SELECT * FROM parent WHERE id <> 3;"
       "DROP TABLE parent; ALTER TABLE parent_new RENAME TO parent;",
       "child", "parent"},
      {"a new table renamed into place",
       "CREATE TABLE staged (id INTEGER PRIMARY KEY, parent_id INTEGER REFERENCES parent(id));"
       "INSERT INTO staged VALUES (1, 77); ALTER TABLE staged RENAME TO settled;",
       "settled", "parent"},
      {"a column added with a dangling default",
       "ALTER TABLE unrelated ADD COLUMN parent_id INTEGER REFERENCES parent(id) DEFAULT 5",
       "unrelated", "parent"},
  };
  for (const ViolationCase& c : kCases) {
    SCOPED_TRACE(c.name);
    auto db = enforcingDatabase();
    DatabaseMigrator migrator;
    migrator.registerMigration("chain", [](Database& db) { db.executeScript(kChainSchema); });
    migrator.registerMigration("harmless",
                               [](Database& db) { db.execute("UPDATE unrelated SET note = 'y'"); });
    migrator.registerMigration("breaks", [&](Database& db) { db.executeScript(c.body); });
    migrator.registerMigration("later", [](Database& db) { db.execute("CREATE TABLE t (x)"); });
    migrator.migrate(*db, "harmless");
    const std::string before = contentDump(*db);

    try {
      migrator.migrate(*db);
      ADD_FAILURE() << "the migration passed";
    } catch (const DatabaseError& e) {
      EXPECT_EQ(e.extendedResultCode(), SQLITE_CONSTRAINT_FOREIGNKEY);
      EXPECT_EQ(e.message(), std::string("FOREIGN KEY constraint failed: a row of ") + c.table +
                                 " refers to a missing row of " + c.parent +
                                 " after migration \"breaks\"");
    }
    EXPECT_EQ(contentDump(*db), before);
    EXPECT_EQ(recordRows(*db), (std::vector<std::string>{"chain", "harmless"}));
    EXPECT_FALSE(db->isInsideTransaction());
    EXPECT_EQ(db->fetchInt64("PRAGMA foreign_keys"), 1);
  }
}

// A cached statement compiled in one migration and run again in a later one still reports the
// table it writes there.
TEST(MigratorTest, CachedStatementReusedByALaterMigrationIsChecked) {
  auto db = enforcingDatabase();
  auto purge = [](Database& db, int64_t id) {
    auto& s = db.cachedStatement("DELETE FROM parent WHERE id = ?");
    s.bind({id});
    s.run();
  };
  DatabaseMigrator migrator;
  migrator.registerMigration("chain", [](Database& db) { db.executeScript(kChainSchema); });
  migrator.registerMigration("free", [&](Database& db) {
    db.execute("DELETE FROM child WHERE id = 30");
    purge(db, 3);
  });
  migrator.registerMigration("taken", [&](Database& db) { purge(db, 1); });
  EXPECT_THROW(migrator.migrate(*db), DatabaseError);
  EXPECT_EQ(recordRows(*db), (std::vector<std::string>{"chain", "free"}));
  EXPECT_EQ(db->fetchInt64("SELECT COUNT(*) FROM parent WHERE id = 1"), 1);
}

// A file that already holds a violation: each migration is checked whole until one leaves the
// file clean; from then on the quick check still catches a new violation.
TEST(MigratorTest, ViolationBeforeTheRunIsCheckedWholeUntilMended) {
  auto db = enforcingDatabase();
  db->executeScript(kChainSchema);
  db->execute("PRAGMA foreign_keys = OFF");
  db->execute("INSERT INTO grandchild (id, child_id) VALUES (300, 99)");
  db->execute("PRAGMA foreign_keys = ON");

  DatabaseMigrator migrator;
  migrator.registerMigration("unrelated",
                             [](Database& db) { db.execute("UPDATE unrelated SET note = 'y'"); });

  // The untouched table's violation fails a migration that wrote elsewhere.
  try {
    migrator.migrate(*db);
    ADD_FAILURE() << "the migration passed";
  } catch (const DatabaseError& e) {
    EXPECT_EQ(e.message(),
              "FOREIGN KEY constraint failed: a row of grandchild refers to a missing row of "
              "child after migration \"unrelated\"");
  }
  EXPECT_EQ(db->fetchString("SELECT note FROM unrelated"), "x");

  // A run that starts by mending it goes on, and still stops at the new violation.
  DatabaseMigrator mending;
  mending.registerMigration(
      "mend", [](Database& db) { db.execute("DELETE FROM grandchild WHERE id = 300"); });
  mending.registerMigration(
      "fine", [](Database& db) { db.execute("INSERT INTO child (id, parent_id) VALUES (50, 3)"); });
  mending.registerMigration("breaks",
                            [](Database& db) { db.execute("DELETE FROM child WHERE id = 10"); });
  EXPECT_THROW(mending.migrate(*db), DatabaseError);
  EXPECT_EQ(recordRows(*db), (std::vector<std::string>{"mend", "fine"}));
  EXPECT_EQ(db->fetchOne("PRAGMA foreign_key_check"), std::nullopt);
}

TEST(MigratorTest, WithoutEnforcementNothingIsChecked) {
  DatabaseConfiguration config;
  config.foreignKeysEnabled = false;
  Database db(":memory:", config);
  DatabaseMigrator migrator;
  migrator.registerMigration("chain", [](Database& db) { db.executeScript(kChainSchema); });
  migrator.registerMigration("dangle",
                             [](Database& db) { db.execute("DELETE FROM parent WHERE id = 1"); });
  EXPECT_NO_THROW(migrator.migrate(db));
  EXPECT_EQ(recordRows(db), (std::vector<std::string>{"chain", "dangle"}));
  EXPECT_EQ(db.fetchInt64("PRAGMA foreign_keys"), 0);
}

// Random migrations over a chain of tables: each is accepted exactly when the whole
// database holds no violation after it, which a plain transaction on a twin file decides.
TEST(MigratorTest, QuickCheckAgreesWithTheWholeCheck) {
  static const char* const kSteps[] = {
      "DELETE FROM parent WHERE id = %",
      "DELETE FROM child WHERE id = %",
      "UPDATE parent SET id = id + 100 WHERE id = %",
      "UPDATE child SET parent_id = % WHERE id = (SELECT MIN(id) FROM child)",
      "INSERT OR REPLACE INTO parent (id, code) VALUES (%, 'r%')",
      "INSERT INTO grandchild (child_id) VALUES (%)",
      "INSERT INTO purge_log (parent_id) VALUES (%)",
      "UPDATE unrelated SET note = '%'",
      "CREATE TABLE IF NOT EXISTS extra (p INTEGER REFERENCES child(id));"
      " INSERT INTO extra VALUES (%)",
      "CREATE TABLE child_new (id INTEGER PRIMARY KEY, parent_id INTEGER REFERENCES parent(id)"
      " ON DELETE CASCADE, parent_code TEXT REFERENCES parent(code));"
      " INSERT INTO child_new SELECT * FROM child WHERE id <> %;"
      " DROP TABLE child; ALTER TABLE child_new RENAME TO child",
  };
  std::mt19937 random(7);
  int accepted = 0, refused = 0;
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    auto db = enforcingDatabase();
    auto twin = enforcingDatabase();
    db->executeScript(kChainSchema);
    twin->executeScript(kChainSchema);
    twin->execute("PRAGMA foreign_keys = OFF");
    for (int step = 0; step < 4; ++step) {
      std::string script = kSteps[random() % std::size(kSteps)];
      static const char* const kValues[] = {"1", "2", "3", "10", "20", "30", "99"};
      const std::string value = kValues[random() % std::size(kValues)];
      for (size_t at; (at = script.find('%')) != std::string::npos;) script.replace(at, 1, value);

      twin->execute("BEGIN");
      bool twinFailed = false;
      try {
        twin->executeScript(script);
      } catch (const DatabaseError&) {
        twinFailed = true;  // e.g. a table that already exists
      }
      const bool violates = !twinFailed && twin->fetchOne("PRAGMA foreign_key_check").has_value();
      twin->execute(twinFailed || violates ? "ROLLBACK" : "COMMIT");

      DatabaseMigrator migrator;
      const std::string id = "m" + std::to_string(step);
      migrator.registerMigration(id, [&](Database& db) { db.executeScript(script); });
      bool failed = false;
      try {
        migrator.migrate(*db);
      } catch (const DatabaseError&) {
        failed = true;
      }
      EXPECT_EQ(failed, twinFailed || violates) << script;
      (failed ? refused : accepted)++;
      ASSERT_EQ(contentDump(*db), contentDump(*twin));
    }
  }
  // Both outcomes occur, so the comparison means something.
  EXPECT_GT(accepted, 0);
  EXPECT_GT(refused, 0);
}

}  // namespace
}  // namespace tavrel::platform
