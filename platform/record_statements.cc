#include "store/row_coding.h"

#include <cmath>

namespace tavrel::store {

std::string RecordDecodingError::description() const {
  if (codingPath_.empty()) return message_;
  std::string path;
  for (const std::string& key : codingPath_) {
    if (!path.empty()) path += ".";
    path += key;
  }
  return message_ + " (at " + path + ")";
}

namespace coding_detail {

[[noreturn]] void throwJSON(RecordDecodingError::Kind kind, std::string_view key,
                            std::string message) {
  throw RecordDecodingError(kind, {std::string(key)}, std::move(message));
}

namespace {
[[noreturn]] void mismatch(std::string_view key, std::string_view expected) {
  throwJSON(RecordDecodingError::Kind::typeMismatch, key,
            "Expected to decode " + std::string(expected) + " but found another value.");
}
}  // namespace

int64_t jsonInteger(const json::Value& v, std::string_view key) {
  if (v.type() == json::Type::integer) return v.asInteger();
  if (v.type() == json::Type::number) {
    // A number written with a fraction or exponent is accepted when it is a whole value
    // within 64 bits.
    double d = v.asDouble();
    if (std::isfinite(d) && std::trunc(d) == d && d >= -9223372036854775808.0 &&
        d < 9223372036854775808.0) {
      return static_cast<int64_t>(d);
    }
    throwJSON(RecordDecodingError::Kind::dataCorrupted, key,
              "Parsed JSON number does not fit in Int64.");
  }
  mismatch(key, "Int64");
}

double jsonDouble(const json::Value& v, std::string_view key) {
  if (v.isNumber()) return v.asDouble();
  mismatch(key, "Double");
}

std::string jsonString(const json::Value& v, std::string_view key) {
  if (v.isString()) return v.asString();
  mismatch(key, "String");
}

bool jsonBool(const json::Value& v, std::string_view key) {
  if (v.isBool()) return v.asBool();
  mismatch(key, "Bool");
}

}  // namespace coding_detail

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

int64_t insertRow(platform::Database& db, std::string_view table, const ColumnValues& columns) {
  platform::StatementArguments arguments;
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
                                    platform::StatementArguments& arguments) {
  std::string where;
  for (std::string_view key : keyColumns) {
    const platform::DatabaseValue* value = nullptr;
    for (const auto& [column, v] : columns) {
      if (column == key) value = &v;
    }
    if (value == nullptr) {
      throw platform::DatabaseError(21 /* SQLITE_MISUSE */,
                                    "record has no key column " + std::string(key));
    }
    if (std::holds_alternative<std::monostate>(*value)) return std::nullopt;
    where += where.empty() ? " WHERE " : " AND ";
    where += quoteIdentifier(key) + " = ?";
    arguments.append(*value);
  }
  return where;
}

}  // namespace

bool updateRow(platform::Database& db, std::string_view table, const ColumnValues& columns,
               const std::vector<std::string_view>& keyColumns) {
  platform::StatementArguments arguments;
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

bool deleteRow(platform::Database& db, std::string_view table, const ColumnValues& columns,
               const std::vector<std::string_view>& keyColumns) {
  platform::StatementArguments arguments;
  std::optional<std::string> where = whereKey(columns, keyColumns, arguments);
  if (!where) return false;
  db.execute("DELETE FROM " + quoteIdentifier(table) + *where, arguments);
  return db.changesCount() > 0;
}

bool rowExists(platform::Database& db, std::string_view table, const ColumnValues& columns,
               const std::vector<std::string_view>& keyColumns) {
  platform::StatementArguments arguments;
  std::optional<std::string> where = whereKey(columns, keyColumns, arguments);
  if (!where) return false;
  return db.fetchOne("SELECT 1 FROM " + quoteIdentifier(table) + *where, arguments).has_value();
}

}  // namespace tavrel::store
