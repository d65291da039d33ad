#include "platform/migrator.h"

#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "platform/record_statements.h"

namespace tavrel::platform {

namespace {

// A table of one schema ("main", "temp", or an attached one), its name folded to ASCII
// lower case as SQLite compares table names.
using TableKey = std::pair<std::string, std::string>;

std::string foldedName(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// What a migration may have done to one table's foreign keys.
struct TableWrites {
  // Its own rows or foreign keys may have changed: the table itself is checked.
  bool asChild = false;
  // Rows that others point at may be gone or changed: the tables that point at it are checked.
  bool asParent = false;
  // Changed only by ALTER TABLE: whether it was a plain ADD COLUMN is decided afterwards.
  bool altered = false;
  // Columns set by UPDATE statements ("ROWID" for the row id): how they count is decided
  // afterwards, from the table's foreign keys and indexes.
  std::set<std::string> updatedColumns;
};
using WriteMap = std::map<TableKey, TableWrites>;

// Collects, through SQLite's authorizer, what the statements prepared on a connection may
// write, table by table. The authorizer runs when a statement is compiled, once for each
// table and each updated column it touches, including the statements of the triggers it
// fires; setting it expires every statement prepared before, so cached statements are
// compiled (and reported) again before they next run. Statements compiled but never run
// only make the set larger.
//
// How each action counts (a violation is a row whose key finds no parent row):
//   INSERT          both sides (an OR REPLACE may delete rows that others point at)
//   DELETE          parent side (a deleted row can only have been pointed at)
//   UPDATE of c     decided by the columns, see `classifyUpdates`
//   CREATE TABLE    both sides (a new table, or one created as a copy)
//   DROP TABLE      parent side
//   ALTER TABLE     both sides, unless it only added a column without a foreign key
//   DROP INDEX      parent side (a parent key needs its unique index)
//   CREATE INDEX    nothing: it changes no row and can only mend a missing parent index
class WrittenTables {
 public:
  explicit WrittenTables(Database& db) : db_(db) {
    sqlite3_set_authorizer(db_.raw(), &WrittenTables::authorize, this);
  }
  ~WrittenTables() { sqlite3_set_authorizer(db_.raw(), nullptr, nullptr); }
  WrittenTables(const WrittenTables&) = delete;
  WrittenTables& operator=(const WrittenTables&) = delete;

  // Starts a new collection: forgets the tables reported so far and expires every prepared
  // statement again, so that a statement compiled before (a cached one) reports its tables
  // anew when it next runs.
  void restart() {
    writes_.clear();
    sqlite3_set_authorizer(db_.raw(), &WrittenTables::authorize, this);
  }
  // The tables reported since `restart`.
  const WriteMap& writes() const { return writes_; }

 private:
  static int authorize(void* self, int action, const char* a1, const char* a2, const char* schema,
                       const char*) {
    auto& writes = static_cast<WrittenTables*>(self)->writes_;
    auto entry = [&](const char* table) -> TableWrites& {
      return writes[TableKey{schema ? schema : "main", foldedName(table ? table : "")}];
    };
    switch (action) {
      case SQLITE_INSERT:
      case SQLITE_CREATE_TABLE:
      case SQLITE_CREATE_TEMP_TABLE: {
        TableWrites& w = entry(a1);
        w.asChild = w.asParent = true;
        break;
      }
      case SQLITE_DELETE:
      case SQLITE_DROP_TABLE:
      case SQLITE_DROP_TEMP_TABLE:
        entry(a1).asParent = true;
        break;
      case SQLITE_UPDATE:
        entry(a1).updatedColumns.insert(foldedName(a2 ? a2 : ""));
        break;
      case SQLITE_ALTER_TABLE:  // a1 is the schema, a2 the table (its old name on a rename)
        entry(a2).altered = true;
        break;
      case SQLITE_DROP_INDEX:
      case SQLITE_DROP_TEMP_INDEX:
        entry(a2).asParent = true;
        break;
      default:
        break;
    }
    return SQLITE_OK;
  }

  Database& db_;
  WriteMap writes_;
};

// Occurrences of `word` in `text`, ignoring ASCII case.
size_t countWord(std::string_view text, std::string_view word) {
  const std::string folded = foldedName(text);
  size_t n = 0;
  for (size_t at = folded.find(word); at != std::string::npos; at = folded.find(word, at + 1)) ++n;
  return n;
}

// Whether `after` is `before` with one piece of text inserted that adds no foreign key and no
// key: what "ALTER TABLE t ADD COLUMN c ..." does to a table's CREATE text when the column
// has no REFERENCES clause. Such a change rewrites no row and no key.
bool onlyAddsAPlainColumn(std::string_view before, std::string_view after) {
  if (after.size() <= before.size()) return false;
  size_t prefix = 0;
  while (prefix < before.size() && before[prefix] == after[prefix]) ++prefix;
  const std::string_view rest = before.substr(prefix);
  if (after.substr(after.size() - rest.size()) != rest) return false;
  for (std::string_view word : {"references", "unique", "primary", "foreign"}) {
    if (countWord(after, word) != countWord(before, word)) return false;
  }
  return true;
}

// The schemas of the connection ("main", "temp" and the attached ones).
std::vector<std::string> schemaNames(Database& db) {
  std::vector<std::string> out;
  for (const auto& row : db.fetchAll("PRAGMA database_list")) out.push_back(row.getString("name"));
  return out;
}

// Every table of every schema with the text that defines it, to find the tables whose
// definition a migration changed (the new name of a renamed table among them).
std::map<TableKey, std::string> tableDefinitions(Database& db) {
  std::map<TableKey, std::string> out;
  for (const std::string& schema : schemaNames(db)) {
    for (const auto& row : db.fetchAll("SELECT name, sql FROM " + quoteIdentifier(schema) +
                                       ".sqlite_schema WHERE type = 'table'")) {
      out.emplace(TableKey{schema, foldedName(row.getString("name"))},
                  row.getOptionalString("sql").value_or(""));
    }
  }
  return out;
}

// The first violation of one check, as the migration's error.
[[noreturn]] void throwViolation(const Row& violation, const std::string& identifier) {
  std::string table = violation.getOptionalString(size_t{0}).value_or("?");
  std::string parent = violation.getOptionalString(size_t{2}).value_or("?");
  throw DatabaseError(SQLITE_CONSTRAINT_FOREIGNKEY, "FOREIGN KEY constraint failed: a row of " +
                                                        table + " refers to a missing row of " +
                                                        parent + " after migration \"" +
                                                        identifier + "\"");
}

// "PRAGMA foreign_key_check" over the whole database; throws the first violation.
void checkWholeDatabase(Database& db, const std::string& identifier) {
  if (auto violation = db.fetchOne("PRAGMA foreign_key_check")) {
    throwViolation(*violation, identifier);
  }
}

// Decides which sides of a table its UPDATE statements touched. Its own side counts when a
// foreign key column was set; the parent side when a column of its primary key or of any
// index was set (a parent key is one of them, and only a key can make OR REPLACE delete a
// row), or when it has an index on an expression or a partial index. A column that the
// table does not name ("ROWID") counts for both.
void classifyUpdates(Database& db, const TableKey& table, TableWrites& writes) {
  const std::string schema = quoteIdentifier(table.first);
  const std::string name = quoteIdentifier(table.second);
  std::set<std::string> known, foreign, keyed;
  bool everyColumnIsKeyed = false;
  for (const auto& row : db.fetchAll("PRAGMA " + schema + ".table_info(" + name + ")")) {
    const std::string column = foldedName(row.getString("name"));
    known.insert(column);
    if (row.getInt64("pk") > 0) keyed.insert(column);
  }
  for (const auto& row : db.fetchAll("PRAGMA " + schema + ".foreign_key_list(" + name + ")")) {
    foreign.insert(foldedName(row.getString("from")));
  }
  for (const auto& index : db.fetchAll("PRAGMA " + schema + ".index_list(" + name + ")")) {
    if (index.getInt64("partial") != 0) everyColumnIsKeyed = true;
    for (const auto& column : db.fetchAll("PRAGMA " + schema + ".index_xinfo(" +
                                          quoteIdentifier(index.getString("name")) + ")")) {
      if (column.getInt64("key") == 0) continue;
      if (column.getInt64("cid") == -2) everyColumnIsKeyed = true;
      if (auto n = column.getOptionalString("name")) keyed.insert(foldedName(*n));
    }
  }
  for (const std::string& column : writes.updatedColumns) {
    const bool unknown = !known.count(column);
    if (unknown || foreign.count(column)) writes.asChild = true;
    if (unknown || everyColumnIsKeyed || keyed.count(column)) writes.asParent = true;
  }
}

// Checks what a migration may have broken, from what it wrote (`writes`) and the table
// definitions before and after it: each table whose own side counts, and each table whose
// foreign keys name a table whose parent side counts, with "PRAGMA foreign_key_check(t)".
// A table whose definition changed counts for both sides, unless ALTER TABLE only added a
// column without a key. Throws the first violation.
void checkChangedTables(Database& db, WriteMap writes,
                        const std::map<TableKey, std::string>& definitionsBefore,
                        const std::map<TableKey, std::string>& definitionsAfter,
                        const std::string& identifier) {
  for (const auto& [table, sql] : definitionsAfter) {
    auto before = definitionsBefore.find(table);
    if (before != definitionsBefore.end() && before->second == sql) continue;
    TableWrites& w = writes[table];
    if (!(w.altered && before != definitionsBefore.end() &&
          onlyAddsAPlainColumn(before->second, sql))) {
      w.asChild = w.asParent = true;
    }
  }
  for (auto& [table, w] : writes) {
    if (!definitionsAfter.count(table)) {
      // Gone (dropped, or renamed away): whatever still names it points at nothing.
      w.asParent = true;
      continue;
    }
    auto before = definitionsBefore.find(table);
    if (w.altered && (before == definitionsBefore.end() ||
                      !onlyAddsAPlainColumn(before->second, definitionsAfter.at(table)))) {
      w.asChild = w.asParent = true;
    }
    if (!w.updatedColumns.empty() && !(w.asChild && w.asParent)) classifyUpdates(db, table, w);
  }
  auto counts = [&](const TableKey& table, bool TableWrites::*side) {
    auto it = writes.find(table);
    return it != writes.end() && it->second.*side;
  };

  std::set<TableKey> toCheck;
  for (const std::string& schema : schemaNames(db)) {
    // Each table of the schema with the tables its foreign keys name (none: one NULL row).
    const std::string sql = "SELECT m.name AS child, f.\"table\" AS parent FROM " +
                            quoteIdentifier(schema) +
                            ".sqlite_schema AS m LEFT JOIN pragma_foreign_key_list(m.name, ?) AS f"
                            " WHERE m.type = 'table'";
    for (const auto& row : db.fetchAll(sql, {schema})) {
      TableKey child{schema, foldedName(row.getString("child"))};
      auto parent = row.getOptionalString("parent");
      if (counts(child, &TableWrites::asChild) ||
          (parent && counts(TableKey{schema, foldedName(*parent)}, &TableWrites::asParent))) {
        toCheck.insert(std::move(child));
      }
    }
  }
  for (const auto& [schema, table] : toCheck) {
    if (auto violation = db.fetchOne("PRAGMA " + quoteIdentifier(schema) + ".foreign_key_check(" +
                                     quoteIdentifier(table) + ")")) {
      throwViolation(*violation, identifier);
    }
  }
}

}  // namespace

// What one application of the migrator carries from one migration to the next.
struct DatabaseMigrator::RunState {
  // Collects written tables while enforcement is on; made at the first such migration.
  std::unique_ptr<WrittenTables> written;
  // Whether the database is known to hold no foreign-key violation (a whole check passed).
  bool clean = false;
};

void DatabaseMigrator::registerMigration(std::string identifier, Body body) {
  for (const auto& m : migrations_) {
    if (m.identifier == identifier) {
      throw std::invalid_argument("migration \"" + identifier + "\" is already registered");
    }
  }
  migrations_.push_back({std::move(identifier), std::move(body)});
}

std::vector<std::string> DatabaseMigrator::identifiers() const {
  std::vector<std::string> out;
  for (const auto& m : migrations_) out.push_back(m.identifier);
  return out;
}

std::set<std::string> DatabaseMigrator::recordedIdentifiers(Database& db) {
  std::set<std::string> out;
  if (!db.tableExists(kRecordTable)) return out;
  for (const auto& row : db.fetchAll(std::string("SELECT identifier FROM ") + kRecordTable)) {
    out.insert(row.getString("identifier"));
  }
  return out;
}

std::vector<std::string> DatabaseMigrator::appliedIdentifiers(Database& db) const {
  std::set<std::string> recorded = recordedIdentifiers(db);
  std::vector<std::string> out;
  for (const auto& m : migrations_) {
    if (recorded.count(m.identifier)) out.push_back(m.identifier);
  }
  return out;
}

std::vector<std::string> DatabaseMigrator::pendingIdentifiers(Database& db) const {
  std::set<std::string> recorded = recordedIdentifiers(db);
  std::vector<std::string> out;
  for (const auto& m : migrations_) {
    if (!recorded.count(m.identifier)) out.push_back(m.identifier);
  }
  return out;
}

bool DatabaseMigrator::hasPendingMigrations(Database& db) const {
  return !pendingIdentifiers(db).empty();
}

void DatabaseMigrator::migrate(Database& db) const {
  if (migrations_.empty()) return;
  migrate(db, migrations_.back().identifier);
}

void DatabaseMigrator::migrate(DatabaseQueue& queue) const {
  queue.inDatabase([&](Database& db) { migrate(db); });
}

void DatabaseMigrator::migrate(Database& db, std::string_view lastIdentifier) const {
  auto last = std::find_if(migrations_.begin(), migrations_.end(),
                           [&](const Migration& m) { return m.identifier == lastIdentifier; });
  if (last == migrations_.end()) {
    throw std::invalid_argument("migration \"" + std::string(lastIdentifier) +
                                "\" is not registered");
  }
  if (db.isInsideTransaction()) {
    throw DatabaseError(SQLITE_MISUSE, "migrations cannot run inside a transaction");
  }
  db.execute(std::string("CREATE TABLE IF NOT EXISTS ") + kRecordTable +
             " (identifier TEXT NOT NULL PRIMARY KEY)");
  std::set<std::string> recorded = recordedIdentifiers(db);
  RunState run;
  for (auto it = migrations_.begin(); it != last + 1; ++it) {
    if (recorded.count(it->identifier)) continue;
    runOne(db, *it, run);
  }
}

// Runs one migration in its own immediate transaction:
//   1. Reads "PRAGMA foreign_keys" and switches enforcement off when it is on (the pragma
//      does nothing inside a transaction, so this comes first).
//   2. Begins the transaction. With enforcement on and the database not yet known clean,
//      checks the whole database first; a violation (or a check that cannot run) is not yet
//      a failure, since the body may mend it.
//   3. Runs the body and records the identifier.
//   4. With enforcement on, verifies the foreign keys: the changed tables and the tables that
//      point at them when the database was clean before, else the whole database. A
//      violation throws, which rolls the transaction back.
//   5. Commits, then switches enforcement back on; a failure restores it too.
void DatabaseMigrator::runOne(Database& db, const Migration& migration, RunState& run) const {
  const bool enforced = db.fetchInt64("PRAGMA foreign_keys").value_or(0) != 0;
  if (enforced) db.execute("PRAGMA foreign_keys = OFF");
  try {
    db.inTransaction(TransactionKind::immediate, [&] {
      std::map<TableKey, std::string> definitionsBefore;
      if (enforced) {
        if (!run.clean) {
          try {
            run.clean = !db.fetchOne("PRAGMA foreign_key_check").has_value();
          } catch (const DatabaseError&) {
            run.clean = false;  // e.g. a foreign key whose parent has no unique key
          }
        }
        if (run.clean) {
          definitionsBefore = tableDefinitions(db);
          if (!run.written) run.written = std::make_unique<WrittenTables>(db);
          run.written->restart();
        }
      }
      migration.body(db);
      db.execute(std::string("INSERT INTO ") + kRecordTable + " (identifier) VALUES (?)",
                 {migration.identifier});
      if (!enforced) return;
      if (!run.clean) {
        checkWholeDatabase(db, migration.identifier);
        return;  // clean from here on, once this migration commits
      }
      checkChangedTables(db, run.written->writes(), definitionsBefore, tableDefinitions(db),
                         migration.identifier);
    });
  } catch (...) {
    if (enforced) {
      try {
        db.execute("PRAGMA foreign_keys = ON");
      } catch (...) {
      }
    }
    throw;
  }
  // A migration that ran unchecked may have left a violation for the next one to meet.
  run.clean = enforced;
  if (enforced) db.execute("PRAGMA foreign_keys = ON");
}

}  // namespace tavrel::platform
