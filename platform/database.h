// A thin layer of our own over SQLite's C interface: connections, prepared statements,
// rows read by column name with typed getters that throw, and a serial queue that gives
// every access to one connection in turn, with read, write and non-transactional doors.
//
// There is no object mapping here: record types read and write their own columns.
//
//   DatabaseQueue queue("/path/tavrel.sqlite", DatabaseConfiguration{});
//   int64_t n = queue.read([](Database& db) {
//     return db.fetchOne("SELECT COUNT(*) AS n FROM snapshots")->getInt64("n");
//   });
//   queue.write([](Database& db) {
//     db.execute("UPDATE capture_state SET paused = ? WHERE id = 1", {1});
//   });
//
// Thread safety: a `Database` is used by one thread at a time; `DatabaseQueue` serialises
// every access from any thread. Accesses are not re-entrant: calling the queue from inside
// one of its own bodies throws instead of deadlocking.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "platform/platform_errors.h"

struct sqlite3;
struct sqlite3_stmt;

namespace tavrel::platform {

// A blob column value.
struct Blob {
  std::string bytes;
  bool operator==(const Blob&) const = default;
};

// One SQLite value: NULL, INTEGER, REAL, TEXT or BLOB.
using DatabaseValue = std::variant<std::monostate, int64_t, double, std::string, Blob>;
// The columns of a row in write order, with their values.
using ColumnValues = std::vector<std::pair<std::string_view, DatabaseValue>>;

// Arguments of a statement: positional ("?") in order.
class StatementArguments {
 public:
  StatementArguments() = default;
  StatementArguments(std::initializer_list<DatabaseValue> values) : values_(values) {}
  explicit StatementArguments(std::vector<DatabaseValue> values) : values_(std::move(values)) {}

  void append(DatabaseValue v) { values_.push_back(std::move(v)); }
  const std::vector<DatabaseValue>& values() const { return values_; }
  bool empty() const { return values_.empty(); }

 private:
  std::vector<DatabaseValue> values_;
};

// Helpers to make values from optional C++ values.
DatabaseValue dbValue(std::optional<int64_t> v);
DatabaseValue dbValue(std::optional<std::string> v);
DatabaseValue dbValue(std::optional<double> v);
inline DatabaseValue dbValue(bool v) { return int64_t{v ? 1 : 0}; }

// The ids as a statement's arguments, in order ("... WHERE id IN (?,?,?)"), after the
// values `before` ("... WHERE kind = ? AND id IN (?,?,?)").
StatementArguments idArguments(const std::vector<int64_t>& ids,
                               std::initializer_list<DatabaseValue> before = {});

// One column of a row as SQLite holds it, seen without copying: its storage class and its
// value. A text or blob views bytes owned by the statement (or the row) it was read from, valid
// until that statement steps, resets or is destroyed (or the row is read again).
//
// The typed reads follow one set of rules, the same as `Row`'s getters: a missing column throws
// `keyNotFound`, NULL in a required read `valueNotFound`, a value of another class
// `typeMismatch` (an INTEGER widens to a double; a whole REAL within 64 bits reads as an
// integer; a BLOB reads as text). Each names `column` in its error.
struct ColumnCell {
  enum class Kind : uint8_t { missing, null, integer, real, text, blob };
  Kind kind = Kind::missing;
  int64_t integer = 0;
  double real = 0;
  std::string_view bytes{};

  bool isMissing() const { return kind == Kind::missing; }
  bool isNull() const { return kind == Kind::null; }
  // None for NULL.
  std::optional<int64_t> optionalInt64(std::string_view column) const;
  std::optional<double> optionalDouble(std::string_view column) const;
  std::optional<std::string_view> optionalText(std::string_view column) const;
  int64_t int64(std::string_view column) const;
  double number(std::string_view column) const;
  std::string_view text(std::string_view column) const;
  // The value as an owned `DatabaseValue` (NULL for a missing column).
  DatabaseValue value() const;
};

// The column names of a statement's rows, shared by every row it yields, with their lookup
// by name prepared once: exact first, then ASCII-case-insensitive (as SQLite's names are);
// among equal names the first column wins.
class RowColumns {
 public:
  explicit RowColumns(std::vector<std::string> names);
  const std::vector<std::string>& names() const { return names_; }
  // The index of the column with that name; `npos` when there is none.
  size_t indexOf(std::string_view name) const;
  static constexpr size_t npos = static_cast<size_t>(-1);

 private:
  std::vector<std::string> names_;
  std::vector<uint32_t> byName_;        // column indexes ordered by name, then index
  std::vector<uint32_t> byFoldedName_;  // ordered by ASCII-lowercased name, then index
};

// Where each of a list of names is among the columns of a statement's rows: resolved for
// one set of column names (held here, so it cannot be mistaken for another) and again only
// when the statement's names change. Record decoding keeps one per statement it steps.
struct ColumnIndexes {
  std::shared_ptr<const RowColumns> columns;
  std::vector<size_t> of;  // RowColumns::npos for a name that is no column
};

// One fetched row. It owns its values, so it outlives the statement that produced it.
// Column lookup by name is exact first, then case-insensitive (as SQLite's names are).
class Row {
 public:
  Row() = default;
  Row(std::shared_ptr<const std::vector<std::string>> columns, std::vector<DatabaseValue> values);
  Row(std::shared_ptr<const RowColumns> columns, std::vector<DatabaseValue> values);

  size_t size() const { return values_.size(); }
  const std::vector<std::string>& columnNames() const;
  bool hasColumn(std::string_view name) const;
  // The value of a column; throws DecodingError when the row has no such column.
  const DatabaseValue& value(std::string_view name) const;
  const DatabaseValue& value(size_t index) const;
  bool isNull(std::string_view name) const;
  // A column as a cell viewing the row's own storage; `Kind::missing` when there is none.
  ColumnCell cell(std::string_view name) const;
  ColumnCell cell(size_t index) const;
  // The column names with their lookup; null for a row made without names.
  const RowColumns* rowColumns() const { return columns_.get(); }

  // Typed getters. The plain ones throw DecodingError on NULL or a wrong type; the
  // optional ones return none for NULL. Every getter throws for a missing column.
  int64_t getInt64(std::string_view name) const;
  std::optional<int64_t> getOptionalInt64(std::string_view name) const;
  double getDouble(std::string_view name) const;  // INTEGER values widen to double
  std::optional<double> getOptionalDouble(std::string_view name) const;
  std::string getString(std::string_view name) const;
  std::optional<std::string> getOptionalString(std::string_view name) const;
  bool getBool(std::string_view name) const;  // an integer, true when not zero
  std::optional<bool> getOptionalBool(std::string_view name) const;
  Blob getBlob(std::string_view name) const;
  std::optional<Blob> getOptionalBlob(std::string_view name) const;

  int64_t getInt64(size_t index) const;
  std::optional<int64_t> getOptionalInt64(size_t index) const;
  std::string getString(size_t index) const;
  std::optional<std::string> getOptionalString(size_t index) const;
  double getDouble(size_t index) const;

 private:
  friend class Statement;
  size_t indexOf(std::string_view name) const;
  std::shared_ptr<const RowColumns> columns_;
  std::vector<DatabaseValue> values_;
};

class Database;
struct StatementPool;

// A prepared statement. Made by `Database::prepare`; valid while its database is open.
class Statement {
 public:
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  const std::string& sql() const { return sql_; }
  // Resets the statement and binds positional arguments (their count must match).
  void bind(const StatementArguments& arguments);
  // Binds one value to a named parameter (":name", "@name", "$name") or index (1-based).
  void bind(std::string_view name, const DatabaseValue& value);
  void bind(int index, const DatabaseValue& value);
  void reset();
  // Steps once; returns false when done. Throws DatabaseError on failure.
  bool step();
  // The current row, after a `step()` that returned true.
  Row row() const;
  // Reads the current row into `row`, reusing its storage (a row read by this statement
  // before keeps its value slots and text buffers).
  void readRow(Row& row) const;
  // Column `index` of the current row, without copying (see `ColumnCell`); `Kind::missing`
  // past the last column.
  ColumnCell cell(size_t index) const;
  // The column names of the statement's rows, with their lookup.
  const std::shared_ptr<const RowColumns>& columns() const;
  int columnCount() const;
  // Runs to completion, discarding rows.
  void run();
  // Runs and collects every row.
  std::vector<Row> fetchAll();
  sqlite3_stmt* raw() const { return stmt_; }

 private:
  friend class Database;
  friend struct StatementPool;
  Statement(Database& db, sqlite3_stmt* stmt, std::string sql,
            std::shared_ptr<StatementPool> pool = nullptr,
            std::shared_ptr<const RowColumns> columns = nullptr);
  Database* db_;
  sqlite3_stmt* stmt_;
  std::string sql_;
  // Where the statement goes back when it is destroyed; none for one that is finalised.
  std::shared_ptr<StatementPool> pool_;
  mutable std::shared_ptr<const RowColumns> columns_;
  // The statement's recompilation count when `columns_` was read (a recompiled statement may
  // have other columns).
  mutable int columnsCompilation_ = 0;
};

enum class TransactionKind { deferred, immediate, exclusive };

// How a connection is opened and prepared.
struct DatabaseConfiguration {
  // Opens with SQLITE_OPEN_READONLY (the file must exist).
  bool readonly = false;
  // Creates the file when it does not exist (ignored when `readonly`).
  bool createIfMissing = true;
  // Busy time-out in milliseconds; 0 fails at once when another connection holds a lock.
  int busyTimeoutMs = 0;
  // PRAGMA foreign_keys on every connection.
  bool foreignKeysEnabled = true;
  // Suppresses the checkpoint that SQLite runs when the last connection closes.
  bool noCheckpointOnClose = false;
  // The transaction that `write` opens.
  TransactionKind defaultTransactionKind = TransactionKind::deferred;
  // A name for logs and errors.
  std::string label;
  // Run in order on every new connection, after the options above. A hook that throws
  // fails the opening.
  std::vector<std::function<void(class Database&)>> prepareDatabase;
};

// One SQLite connection.
class Database {
 public:
  // Opens `path` (":memory:" for a private in-memory database). Throws DatabaseError.
  Database(const std::string& path, const DatabaseConfiguration& configuration);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  const std::string& path() const { return path_; }
  const DatabaseConfiguration& configuration() const { return configuration_; }
  sqlite3* raw() const { return db_; }
  bool isOpen() const { return db_ != nullptr; }

  // Prepares a statement for one text (reset, unbound). A statement is compiled once per
  // connection: when it is destroyed it is reset and kept for its text, and the next
  // `prepare` of the same text takes it back instead of compiling again. Statements that
  // change the schema or attachments (CREATE, DROP, ALTER, ATTACH, DETACH) are never kept
  // and drop every kept one when they end, so that no statement outlives the names it was
  // compiled against. The number kept is bounded; the least recently used goes first.
  std::unique_ptr<Statement> prepare(std::string_view sql);
  Statement& cachedStatement(const std::string& sql);
  // Drops the cached statements (after ATTACH, DETACH or a change of temporary objects, so
  // that no cached statement outlives the schema it was prepared against).
  void clearSchemaCache();

  // Runs one statement with arguments, discarding rows.
  void execute(std::string_view sql, const StatementArguments& arguments = {});
  // Runs every statement of a text with no arguments (schema scripts).
  void executeScript(std::string_view sql);
  std::vector<Row> fetchAll(std::string_view sql, const StatementArguments& arguments = {});
  std::optional<Row> fetchOne(std::string_view sql, const StatementArguments& arguments = {});
  // The first column of the first row; none when there is no row or it is NULL.
  std::optional<int64_t> fetchInt64(std::string_view sql, const StatementArguments& arguments = {});
  std::optional<std::string> fetchString(std::string_view sql,
                                         const StatementArguments& arguments = {});
  // Calls `onRow` for each row as it is stepped, without collecting them.
  void forEachRow(std::string_view sql, const StatementArguments& arguments,
                  const std::function<void(const Statement&)>& onRow);

  int64_t lastInsertedRowID() const;
  // Rows changed by the most recent INSERT, UPDATE or DELETE.
  int64_t changesCount() const;
  bool isInsideTransaction() const;
  bool tableExists(std::string_view name);
  // Column names of a table, in order.
  std::vector<std::string> columnNames(std::string_view table);

  // Runs `body` in a transaction: committed when it returns, rolled back when it throws.
  void inTransaction(TransactionKind kind, const std::function<void()>& body);
  void inTransaction(const std::function<void()>& body) {
    inTransaction(configuration_.defaultTransactionKind, body);
  }
  // Runs `body` in a savepoint, released when it returns, rolled back when it throws.
  void inSavepoint(const std::function<void()>& body);

  // Closes the connection (finalising cached statements). Throws when SQLite refuses.
  void close();

  [[noreturn]] void throwError(int code, std::string_view sql = {}) const;

  // While writes are refused, a statement that would change the database fails when it is
  // first stepped, with SQLITE_READONLY ("attempt to write a readonly database"), before it
  // touches anything. Reads and transaction control still run. The refusal is a flag of
  // ours rather than PRAGMA query_only, because changing a pragma expires every prepared
  // statement of the connection and each would be compiled again.
  void setWritesRefused(bool refused) { writesRefused_ = refused; }
  bool writesRefused() const { return writesRefused_; }
  // Throws the refusal above when writes are refused and `stmt`, not yet started, would
  // write. For code that steps raw statements of this connection itself.
  void checkWriteAllowed(sqlite3_stmt* stmt, std::string_view sql) const;

 private:
  std::string path_;
  DatabaseConfiguration configuration_;
  sqlite3* db_ = nullptr;
  std::unordered_map<std::string, std::unique_ptr<Statement>> statementCache_;
  // Statements kept by `prepare` for their text; shared with the statements it hands out,
  // which may outlive the connection.
  std::shared_ptr<StatementPool> pool_;
  int savepointDepth_ = 0;
  bool writesRefused_ = false;
};

// The serialised door to one connection. Every body runs with exclusive use of the
// connection; bodies from several threads run one after another.
class DatabaseQueue {
 public:
  DatabaseQueue(const std::string& path, const DatabaseConfiguration& configuration);
  ~DatabaseQueue();
  DatabaseQueue(const DatabaseQueue&) = delete;
  DatabaseQueue& operator=(const DatabaseQueue&) = delete;

  const std::string& path() const { return path_; }
  const DatabaseConfiguration& configuration() const { return configuration_; }

  // A read inside one transaction with writes refused for its length
  // (`Database::setWritesRefused`); a connection opened read-only refuses them already.
  template <class F>
  auto read(F&& body) -> decltype(body(std::declval<Database&>()));
  // A write inside one transaction: committed when the body returns, rolled back when it
  // throws.
  template <class F>
  auto write(F&& body) -> decltype(body(std::declval<Database&>()));
  // A write access with no transaction around the body.
  template <class F>
  auto writeWithoutTransaction(F&& body) -> decltype(body(std::declval<Database&>()));
  // Raw serialised access: no transaction, writes allowed.
  template <class F>
  auto inDatabase(F&& body) -> decltype(body(std::declval<Database&>()));

  // Closes the connection; later accesses throw DatabaseError (SQLITE_MISUSE).
  void close();
  bool isClosed() const;

 private:
  enum class Door { read, write, plain };
  void run(Door door, const std::function<void(Database&)>& body);

  std::string path_;
  DatabaseConfiguration configuration_;
  mutable std::mutex mu_;
  std::unique_ptr<Database> db_;
};

// Implementation of the templates: the body's result is carried out of the type-erased run.
template <class F>
auto DatabaseQueue::read(F&& body) -> decltype(body(std::declval<Database&>())) {
  using R = decltype(body(std::declval<Database&>()));
  if constexpr (std::is_void_v<R>) {
    run(Door::read, [&](Database& db) { body(db); });
  } else {
    std::optional<R> result;
    run(Door::read, [&](Database& db) { result.emplace(body(db)); });
    return std::move(*result);
  }
}

template <class F>
auto DatabaseQueue::write(F&& body) -> decltype(body(std::declval<Database&>())) {
  using R = decltype(body(std::declval<Database&>()));
  if constexpr (std::is_void_v<R>) {
    run(Door::write, [&](Database& db) { body(db); });
  } else {
    std::optional<R> result;
    run(Door::write, [&](Database& db) { result.emplace(body(db)); });
    return std::move(*result);
  }
}

template <class F>
auto DatabaseQueue::writeWithoutTransaction(F&& body) -> decltype(body(std::declval<Database&>())) {
  return inDatabase(std::forward<F>(body));
}

template <class F>
auto DatabaseQueue::inDatabase(F&& body) -> decltype(body(std::declval<Database&>())) {
  using R = decltype(body(std::declval<Database&>()));
  if constexpr (std::is_void_v<R>) {
    run(Door::plain, [&](Database& db) { body(db); });
  } else {
    std::optional<R> result;
    run(Door::plain, [&](Database& db) { result.emplace(body(db)); });
    return std::move(*result);
  }
}

}  // namespace tavrel::platform
