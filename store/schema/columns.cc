#include "store/schema/columns.h"

#include <sqlite3.h>

#include <algorithm>
#include <stdexcept>

namespace tavrel::store {

using platform::Database;
using platform::DatabaseError;

std::vector<std::string> probeColumns(Database& db, std::string_view table) {
  std::vector<std::string> columns = db.columnNames(table);
  if (columns.empty()) {
    throw DatabaseError(SQLITE_ERROR, "no such table: " + std::string(table),
                        "PRAGMA table_info(" + std::string(table) + ")");
  }
  return columns;
}

bool hasColumn(const std::vector<std::string>& columns, std::string_view name) {
  return std::find(columns.begin(), columns.end(), name) != columns.end();
}

void addMissingColumns(Database& db, std::string_view table, std::span<const ColumnSpec> columns) {
  const std::vector<std::string> existing = probeColumns(db, table);
  for (const ColumnSpec& c : columns) {
    if (!hasColumn(existing, c.name)) {
      db.execute("ALTER TABLE " + std::string(table) + " ADD COLUMN " + c.name + " " +
                 c.declaration);
    }
  }
}

namespace {

using TextFunction = std::string (*)(std::string_view);

// What the SQL function calls; lives on the stack of withTextFunction while it is registered.
struct TextFunctionBinding {
  const char* name;
  TextFunction function;
};

void callTextFunction(sqlite3_context* context, int, sqlite3_value** arguments) {
  const auto* binding = static_cast<const TextFunctionBinding*>(sqlite3_user_data(context));
  if (sqlite3_value_type(arguments[0]) != SQLITE_TEXT) {
    const std::string message = std::string(binding->name) + ": not a text";
    sqlite3_result_error(context, message.c_str(), static_cast<int>(message.size()));
    return;
  }
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(arguments[0]));
  const auto size = static_cast<size_t>(sqlite3_value_bytes(arguments[0]));
  try {
    const std::string result = binding->function(std::string_view(text, size));
    sqlite3_result_text64(context, result.data(), result.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  } catch (const std::bad_alloc&) {
    sqlite3_result_error_nomem(context);
  } catch (const std::exception& e) {
    sqlite3_result_error(context, e.what(), -1);
  }
}

}  // namespace

void withTextFunction(Database& db, const char* name, TextFunction function,
                      const std::function<void()>& body) {
  constexpr int kFlags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_DIRECTONLY;
  TextFunctionBinding binding{name, function};
  int rc = sqlite3_create_function_v2(db.raw(), name, 1, kFlags, &binding, &callTextFunction,
                                      nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) db.throwError(rc);
  struct Removal {
    Database& db;
    const char* name;
    ~Removal() {
      sqlite3_create_function_v2(db.raw(), name, 1, kFlags, nullptr, nullptr, nullptr, nullptr,
                                 nullptr);
    }
  } removal{db, name};
  body();
}

}  // namespace tavrel::store
