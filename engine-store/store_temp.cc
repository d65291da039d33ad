// The temporary union views and tombstone triggers of the connection.
#include "engine-store/store_temp.h"

#include "engine-store/store_schema.h"
#include "platform/record_statements.h"
#include "platform/text.h"

namespace tavrel::engine::StoreTemp {

namespace {

// held(prefix, list): tavrel_tomb_hit over each column, joined by " OR ".
std::string heldStoreTemp(const std::string& prefix,
                          const std::vector<std::pair<std::string, ContentKind>>& content) {
  std::vector<std::string> calls;
  for (const auto& [column, kind] : content) {
    calls.push_back("tavrel_tomb_hit(" + prefix + platform::quoteIdentifier(column) + ", " +
                    std::to_string(static_cast<int>(kind)) + ")");
  }
  return platform::join(calls, " OR ");
}

}  // namespace

std::vector<std::string> columns(platform::Database& db, const std::string& schema,
                                 const std::string& table) {
  std::vector<std::string> out;
  for (const platform::Row& row :
       db.fetchAll("PRAGMA " + schema + ".table_info(" + platform::quoteIdentifier(table) + ")")) {
    out.push_back(row.getString("name"));
  }
  return out;
}

std::set<std::string> keyColumns(platform::Database& db, const std::string& schema,
                                 const std::string& table) {
  std::set<std::string> out;
  for (const platform::Row& row :
       db.fetchAll("PRAGMA " + schema + ".table_info(" + platform::quoteIdentifier(table) + ")")) {
    if (row.getInt64("pk") >= 1) out.insert(row.getString("name"));
  }
  for (const platform::Row& index :
       db.fetchAll("PRAGMA " + schema + ".index_list(" + platform::quoteIdentifier(table) + ")")) {
    if (index.getInt64("unique") != 1) continue;
    for (const platform::Row& c :
         db.fetchAll("PRAGMA " + schema + ".index_info(" +
                     platform::quoteIdentifier(index.getString("name")) + ")")) {
      if (auto name = c.getOptionalString("name")) out.insert(*name);
    }
  }
  return out;
}

std::string view(platform::Database& db, const std::string& table,
                 const std::vector<std::string>& sources) {
  // 1. The newest month's columns.
  const std::vector<std::string> reference = columns(db, sources.back(), table);
  // 2, 3. One select per month, oldest first.
  std::vector<std::string> selects;
  for (const std::string& source : sources) {
    std::vector<std::string> present = columns(db, source, table);
    std::vector<std::string> list;
    for (const std::string& c : reference) {
      bool has = std::find(present.begin(), present.end(), c) != present.end();
      list.push_back(has ? platform::quoteIdentifier(c)
                         : "NULL AS " + platform::quoteIdentifier(c));
    }
    selects.push_back("SELECT " + platform::join(list, ", ") + " FROM " + source + "." +
                      platform::quoteIdentifier(table));
  }
  const std::string unionAll = platform::join(selects, " UNION ALL ");
  std::string head = "CREATE TEMP VIEW " + platform::quoteIdentifier(table) + " AS ";
  // 4. The overlays of memory.db.
  auto overlaid = [&](const std::string& column, const std::string& replacement,
                      const std::string& joinClause) {
    std::vector<std::string> list;
    for (const std::string& c : reference) {
      list.push_back(c == column ? replacement + " AS " + platform::quoteIdentifier(c)
                                 : "u." + platform::quoteIdentifier(c));
    }
    return head + "SELECT " + platform::join(list, ", ") + " FROM (" + unionAll +
           ") AS u LEFT JOIN " + joinClause;
  };
  if (table == "snapshots") {
    return overlaid("thing_id",
                    "CASE WHEN o.snapshot_id IS NULL THEN u.thing_id ELSE o.thing_id END",
                    "main.snapshot_things AS o ON o.snapshot_id=u.id");
  }
  if (table == "clicks" || table == "journal") {
    return overlaid(
        "derived", "CASE WHEN o.seq IS NULL THEN u.derived ELSE 1 END",
        "main.derived_rows AS o ON o.tbl='" + table + "' AND o.run_id=u.run_id AND o.seq=u.seq");
  }
  return head + unionAll;
}

std::vector<std::string> triggers(platform::Database& db, const std::string& schema) {
  std::vector<std::string> out;
  for (const platform::Row& row : db.fetchAll("SELECT name FROM " + schema +
                                              ".sqlite_master WHERE type='table' ORDER BY name")) {
    const std::string table = row.getString("name");
    // 2, 3. Declared tables with content columns present.
    const StoreSchema::Columns* declared = StoreSchema::columns(table);
    if (declared == nullptr) continue;
    std::vector<std::string> present = columns(db, schema, table);
    auto content = declared->content(std::set<std::string>(present.begin(), present.end()));
    if (content.empty()) continue;
    // 4.
    const std::string qualified = schema + "." + platform::quoteIdentifier(table);
    const std::string base = "tavrel_tomb_" + schema + "_" + table;
    // 5. Raw tables: the row is not written.
    if (StoreSchema::rawKey(table)) {
      for (auto [event, suffix] : {std::pair{"INSERT", "_bi"}, std::pair{"UPDATE", "_bu"}}) {
        out.push_back("CREATE TEMP TRIGGER " + platform::quoteIdentifier(base + suffix) +
                      " BEFORE " + event + " ON " + qualified + " WHEN " +
                      heldStoreTemp("new.", content) + " BEGIN SELECT RAISE(IGNORE); END");
      }
      continue;
    }
    // 6. Memory tables: delete on a key column, scrub the others.
    std::set<std::string> keys = keyColumns(db, schema, table);
    std::vector<std::pair<std::string, ContentKind>> keyContent;
    for (const auto& entry : content) {
      if (keys.count(entry.first)) keyContent.push_back(entry);
    }
    std::vector<std::string> body;
    if (!keyContent.empty()) {
      body.push_back("DELETE FROM " + platform::quoteIdentifier(table) +
                     " WHERE rowid=new.rowid AND (" + heldStoreTemp("", keyContent) + ");");
    }
    for (const auto& [column, kind] : content) {
      if (keys.count(column)) continue;
      const std::string k = std::to_string(static_cast<int>(kind));
      body.push_back("UPDATE " + platform::quoteIdentifier(table) + " SET " +
                     platform::quoteIdentifier(column) + "=tavrel_tomb_scrub(" +
                     platform::quoteIdentifier(column) + ", " + k +
                     ") WHERE rowid=new.rowid AND tavrel_tomb_hit(" +
                     platform::quoteIdentifier(column) + ", " + k + ");");
    }
    const std::string guard = StoreSchema::contentRowGuard(table, "new.");
    for (auto [event, suffix] : {std::pair{"INSERT", "_ai"}, std::pair{"UPDATE", "_au"}}) {
      out.push_back("CREATE TEMP TRIGGER " + platform::quoteIdentifier(base + suffix) + " AFTER " +
                    event + " ON " + qualified + " WHEN (" + heldStoreTemp("new.", content) + ")" +
                    guard + " BEGIN " + platform::join(body, " ") + " END");
    }
  }
  return out;
}

void drop(platform::Database& db) {
  std::vector<std::pair<std::string, std::string>> objects;
  for (const platform::Row& row :
       db.fetchAll("SELECT type, name FROM temp.sqlite_master WHERE type IN ('view', 'trigger')")) {
    objects.push_back({row.getString("type"), row.getString("name")});
  }
  for (const auto& [type, name] : objects) {
    if (type == "view" && (StoreSchema::rawKey(name) || name == "block_runs")) {
      db.execute("DROP VIEW IF EXISTS temp." + platform::quoteIdentifier(name));
    } else if (type == "trigger" && name.rfind("tavrel_tomb_", 0) == 0) {
      db.execute("DROP TRIGGER IF EXISTS temp." + platform::quoteIdentifier(name));
    }
  }
  db.clearSchemaCache();
}

void create(platform::Database& db, bool split, const std::vector<std::string>& rawSources,
            bool tombstones) {
  // 1. Union views.
  if (split && !rawSources.empty()) {
    for (const auto& [table, key] : StoreSchema::rawKeys()) {
      if (table == "block_marks") continue;
      db.executeScript(view(db, table, rawSources));
    }
    std::vector<std::string> withMarks;
    for (const std::string& s : rawSources) {
      if (!columns(db, s, "block_marks").empty()) withMarks.push_back(s);
    }
    if (!withMarks.empty()) {
      db.executeScript(view(db, "block_marks", withMarks));
      db.executeScript("CREATE TEMP VIEW block_runs AS " +
                       std::string(StoreSchema::blockRunsBody()));
    }
  }
  // 2. Tombstone triggers: main, then the raw sources oldest first.
  if (tombstones) {
    std::vector<std::string> schemas = {"main"};
    if (split) schemas.insert(schemas.end(), rawSources.begin(), rawSources.end());
    for (const std::string& schema : schemas) {
      for (const std::string& statement : triggers(db, schema)) db.executeScript(statement);
    }
  }
  // 3.
  db.clearSchemaCache();
}

}  // namespace tavrel::engine::StoreTemp
