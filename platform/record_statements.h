// Records and their tables: inserting, updating, deleting and fetching described records
// (platform/record.h) with statements built from their columns.
//
// Persistence is offered to records that declare `databaseTableName` and `primaryKey`
// (their key columns). A record whose row id is assigned by the insert declares
// `insertAssignsRowID = true`; the insert then takes the new row id into `id`, and a failed
// insert leaves `id` unchanged. Inserts and updates use the database's default conflict
// policy (ABORT): a constraint violation fails the statement with the database's error. An
// insert names every column the record has, the id included (NULL when absent, so that the
// database assigns the row id); a column the record lacks takes its table default.
//
//   JobRecord job{...};
//   insertRecord(db, job);                      // job.id is the new row id
//   auto jobs = fetchRecords<JobRecord>(db, "SELECT * FROM jobs WHERE state = ?", {"queued"});
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/database.h"
#include "platform/record.h"

namespace tavrel::platform {

// Quotes an identifier for SQL ("name", inner quotes doubled).
std::string quoteIdentifier(std::string_view name);

// "INSERT INTO <table> (<c1>, <c2>, ...) VALUES (?, ?, ...)" over the given columns.
std::string insertStatement(std::string_view table, const ColumnValues& columns);

// Inserts one row of the given columns and returns the new row id. Throws `DatabaseError`
// (for example on a constraint violation).
int64_t insertRow(Database& db, std::string_view table, const ColumnValues& columns);

// Updates every non-key column of the row addressed by the key columns. Returns whether a
// row was addressed. A key column holding NULL addresses no row.
bool updateRow(Database& db, std::string_view table, const ColumnValues& columns,
               const std::vector<std::string_view>& keyColumns);

// Deletes the row addressed by the key columns; returns whether a row was deleted.
bool deleteRow(Database& db, std::string_view table, const ColumnValues& columns,
               const std::vector<std::string_view>& keyColumns);

// Whether a row with the key columns' values exists.
bool rowExists(Database& db, std::string_view table, const ColumnValues& columns,
               const std::vector<std::string_view>& keyColumns);

template <class R>
concept PersistableRecord = requires {
  R::databaseTableName;
  R::primaryKey;
};

namespace statements_detail {
template <class R>
std::vector<std::string_view> keyColumns() {
  return std::vector<std::string_view>(R::primaryKey.begin(), R::primaryKey.end());
}
template <class R>
constexpr bool assignsRowID() {
  if constexpr (requires { R::insertAssignsRowID; }) {
    return R::insertAssignsRowID;
  } else {
    return false;
  }
}
}  // namespace statements_detail

// Inserts the record as a new row (conflict policy ABORT). A record whose row id is
// assigned by the insert takes the new row id into `id`; other records are left unchanged.
template <PersistableRecord R>
void insertRecord(Database& db, R& record) {
  int64_t rowID = insertRow(db, R::databaseTableName, record.columnValues());
  if constexpr (statements_detail::assignsRowID<R>()) record.id = rowID;
}

// Updates every column of the row addressed by the record's primary key. Returns false
// when no row has that key (the caller reports it).
template <PersistableRecord R>
bool updateRecord(Database& db, const R& record) {
  return updateRow(db, R::databaseTableName, record.columnValues(),
                   statements_detail::keyColumns<R>());
}

// Updates the record's row when one has its key, else inserts it.
template <PersistableRecord R>
void saveRecord(Database& db, R& record) {
  if (!updateRecord(db, record)) insertRecord(db, record);
}

// Deletes the row addressed by the record's primary key; returns whether one was deleted.
template <PersistableRecord R>
bool deleteRecord(Database& db, const R& record) {
  return deleteRow(db, R::databaseTableName, record.columnValues(),
                   statements_detail::keyColumns<R>());
}

template <PersistableRecord R>
bool recordExists(Database& db, const R& record) {
  return rowExists(db, R::databaseTableName, record.columnValues(),
                   statements_detail::keyColumns<R>());
}

namespace statements_detail {
// Records with a generated row coding read a stepping statement in place; others (hand-made
// `fromRow`) read a copied row.
template <class R>
concept ReadsStatements = requires(const Statement& statement, ColumnIndexes& columns) {
  {R::fromStatement(statement, columns)};
};
}  // namespace statements_detail

// Calls `visit(record)` for every row a statement returns, decoded as it is stepped. Throws
// `DecodingError` on the first row that does not decode. A row that a `.unknownSkipsRow()`
// member leaves out is skipped.
template <class R, class F>
void forEachRecord(Database& db, std::string_view sql, const StatementArguments& arguments,
                   F&& visit) {
  auto statement = db.prepare(sql);
  statement->bind(arguments);
  if constexpr (statements_detail::ReadsStatements<R>) {
    ColumnIndexes columns;
    if constexpr (leavesRowsOut<R>()) {
      while (statement->step()) {
        if (std::optional<R> record = R::fromKnownStatement(*statement, columns)) {
          visit(std::move(*record));
        }
      }
    } else {
      while (statement->step()) visit(R::fromStatement(*statement, columns));
    }
  } else {
    Row row;
    while (statement->step()) {
      statement->readRow(row);
      visit(R::fromRow(row));
    }
  }
  statement->reset();
}

// Every row a statement returns, decoded as it is stepped (rows left out as by
// `forEachRecord`). Throws `DecodingError` on the first row that does not decode.
template <class R>
std::vector<R> fetchRecords(Database& db, std::string_view sql,
                            const StatementArguments& arguments = {}) {
  std::vector<R> records;
  forEachRecord<R>(db, sql, arguments, [&](R&& record) { records.push_back(std::move(record)); });
  return records;
}

// The first row a statement returns, decoded; none when it returns no row, or a row that a
// `.unknownSkipsRow()` member leaves out.
template <class R>
std::optional<R> fetchRecord(Database& db, std::string_view sql,
                             const StatementArguments& arguments = {}) {
  auto statement = db.prepare(sql);
  statement->bind(arguments);
  if (!statement->step()) return std::nullopt;
  if constexpr (statements_detail::ReadsStatements<R>) {
    ColumnIndexes columns;
    if constexpr (leavesRowsOut<R>()) return R::fromKnownStatement(*statement, columns);
    return R::fromStatement(*statement, columns);
  } else {
    Row row;
    statement->readRow(row);
    return R::fromRow(row);
  }
}

}  // namespace tavrel::platform
