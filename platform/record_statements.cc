#include "platform/record_statements.h"

namespace tavrel::platform {

std::string quoteIdentifier(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::string insertStatement(std::string_view table, const ColumnValues& columns) {
  std::string names;
  std::string marks;
  for (const auto& [column, value] : columns) {
    if (!names.empty()) {
      names += ", ";
      marks += ", ";
    }
    names += quoteIdentifier(column);
    marks += "?";
  }
  return "INSERT INTO " + quoteIdentifier(table) + " (" + names + ") VALUES (" + marks + ")";
}

int64_t insertRow(Database& db, std::string_view table, const ColumnValues& columns) {
  StatementArguments arguments;
  for (const auto& [column, value] : columns) arguments.append(value);
  db.execute(insertStatement(table, columns), arguments);
  return db.lastInsertedRowID();
}

namespace {

bool isKey(std::string_view column, const std::vector<std::string_view>& keyColumns) {
  for (std::string_view k : keyColumns) {
    if (k == column) return true;
  }
  return false;
}

// " WHERE k1 = ? AND k2 = ?" with the key values appended to `arguments`; none when a key
// value is NULL (such a key addresses no row).
std::optional<std::string> whereKey(const ColumnValues& columns,
                                    const std::vector<std::string_view>& keyColumns,
                                    StatementArguments& arguments) {
  std::string where;
  for (std::string_view key : keyColumns) {
    const DatabaseValue* value = nullptr;
    for (const auto& [column, v] : columns) {
      if (column == key) value = &v;
    }
    if (value == nullptr) {
      throw DatabaseError(21 /* SQLITE_MISUSE */, "record has no key column " + std::string(key));
    }
    if (std::holds_alternative<std::monostate>(*value)) return std::nullopt;
    where += where.empty() ? " WHERE " : " AND ";
    where += quoteIdentifier(key) + " = ?";
    arguments.append(*value);
  }
  return where;
}

}  // namespace

bool updateRow(Database& db, std::string_view table, const ColumnValues& columns,
               const std::vector<std::string_view>& keyColumns) {
  StatementArguments arguments;
  std::string assignments;
  for (const auto& [column, value] : columns) {
    if (isKey(column, keyColumns)) continue;
    if (!assignments.empty()) assignments += ", ";
    assignments += quoteIdentifier(column) + " = ?";
    arguments.append(value);
  }
  std::optional<std::string> where = whereKey(columns, keyColumns, arguments);
  if (!where) return false;
  if (assignments.empty()) return rowExists(db, table, columns, keyColumns);
  db.execute("UPDATE " + quoteIdentifier(table) + " SET " + assignments + *where, arguments);
  return db.changesCount() > 0;
}

bool deleteRow(Database& db, std::string_view table, const ColumnValues& columns,
               const std::vector<std::string_view>& keyColumns) {
  StatementArguments arguments;
  std::optional<std::string> where = whereKey(columns, keyColumns, arguments);
  if (!where) return false;
  db.execute("DELETE FROM " + quoteIdentifier(table) + *where, arguments);
  return db.changesCount() > 0;
}

bool rowExists(Database& db, std::string_view table, const ColumnValues& columns,
               const std::vector<std::string_view>& keyColumns) {
  StatementArguments arguments;
  std::optional<std::string> where = whereKey(columns, keyColumns, arguments);
  if (!where) return false;
  return db.fetchOne("SELECT 1 FROM " + quoteIdentifier(table) + *where, arguments).has_value();
}

}  // namespace tavrel::platform
