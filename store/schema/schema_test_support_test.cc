// Implementation of schema_test_support.h (compiled into the test program only).
#include <algorithm>
#include <cstring>

#include "store/schema/schema_test_support.h"

namespace tavrel::store::testing {

namespace {
std::string collapse(std::string_view s) {
  std::string out;
  bool space = false;
  for (char c : s) {
    if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
      space = !out.empty();
      continue;
    }
    if (space) out.push_back(' ');
    space = false;
    out.push_back(c);
  }
  return out;
}
}  // namespace

std::vector<std::string> describeColumns(platform::Database& db, const std::string& table) {
  std::vector<std::string> out;
  for (const auto& row : db.fetchAll("SELECT * FROM pragma_table_info(?)", {table})) {
    std::string line = row.getString("name") + " " + row.getString("type");
    if (row.getInt64("notnull")) line += " NOT NULL";
    if (auto d = row.getOptionalString("dflt_value")) line += " DEFAULT " + *d;
    if (int64_t pk = row.getInt64("pk")) line += " PK " + std::to_string(pk);
    out.push_back(line);
  }
  return out;
}

std::vector<std::string> describeIndexes(platform::Database& db, const std::string& table) {
  std::vector<std::string> out;
  for (const auto& index : db.fetchAll("SELECT * FROM pragma_index_list(?)", {table})) {
    std::string name = index.getString("name");
    bool automatic = index.getString("origin") != "c";
    std::string line = automatic ? "(autoindex)" : name;
    if (!automatic && index.getInt64("unique")) line += " UNIQUE";
    line += "(";
    bool first = true;
    for (const auto& col :
         db.fetchAll("SELECT * FROM pragma_index_xinfo(?) WHERE key = 1", {name})) {
      if (!first) line += ", ";
      first = false;
      line += col.getOptionalString("name").value_or("<expr>");
      if (col.getInt64("desc")) line += " DESC";
      std::string coll = col.getOptionalString("coll").value_or("BINARY");
      if (coll != "BINARY") line += " COLLATE " + coll;
    }
    line += ")";
    if (index.getInt64("partial")) {
      std::string sql = normalizedSQL(db, name);
      auto where = sql.rfind(" WHERE ");
      line += sql.substr(where);
    }
    out.push_back(line);
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> describeForeignKeys(platform::Database& db, const std::string& table) {
  std::vector<std::string> out;
  for (const auto& fk :
       db.fetchAll("SELECT * FROM pragma_foreign_key_list(?) ORDER BY id, seq", {table})) {
    std::string line = fk.getString("from") + " -> " + fk.getString("table") + "(" +
                       fk.getOptionalString("to").value_or("") + ")";
    std::string onDelete = fk.getString("on_delete");
    if (onDelete != "NO ACTION") line += " ON DELETE " + onDelete;
    out.push_back(line);
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> schemaObjects(platform::Database& db, const std::string& type) {
  std::vector<std::string> out;
  for (const auto& row : db.fetchAll(
           "SELECT name, sql FROM sqlite_master WHERE type = ? AND name NOT LIKE 'sqlite_%' "
           "ORDER BY name",
           {type})) {
    std::string name = row.getString("name");
    // FTS5 shadow tables (_data, _idx, _docsize, _config, _content) go with their table.
    if (type == "table" && !row.getOptionalString("sql")->starts_with("CREATE VIRTUAL")) {
      bool shadow = false;
      for (const char* suffix : {"_data", "_idx", "_docsize", "_config", "_content"}) {
        std::string base = name.size() > strlen(suffix)
                               ? name.substr(0, name.size() - strlen(suffix))
                               : std::string();
        if (name.ends_with(suffix) && db.fetchOne("SELECT 1 FROM sqlite_master WHERE name = ? "
                                                  "AND sql LIKE 'CREATE VIRTUAL%'",
                                                  {base})) {
          shadow = true;
        }
      }
      if (shadow) continue;
    }
    out.push_back(name);
  }
  return out;
}

std::string normalizedSQL(platform::Database& db, const std::string& name) {
  return collapse(
      db.fetchString("SELECT sql FROM sqlite_master WHERE name = ?", {name}).value_or(""));
}

}  // namespace tavrel::store::testing
