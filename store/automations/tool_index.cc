#include "store/automations/tool_index.h"

#include <algorithm>

#include "platform/record_coding.h"
#include "platform/record_statements.h"
#include "platform/text.h"
#include "store/snapshots/fts_query.h"

namespace tavrel::store {

using platform::Database;
using platform::StatementArguments;

namespace {

std::vector<ComposioToolIndexRecord> matchTools(TavrelStore& store, const std::string& expression,
                                                const std::optional<std::string>& toolkit,
                                                bool readsOnly, bool writesOnly, int64_t limit) {
  std::string sql =
      "SELECT i.* FROM composio_tool_index_fts f\n"
      "JOIN composio_tool_index i ON i.rowid = f.rowid\n"
      "WHERE composio_tool_index_fts MATCH ?";
  StatementArguments args;
  args.append(expression);
  if (toolkit) {
    sql += " AND f.toolkit = ?";
    args.append(platform::lowercased(*toolkit));
  }
  if (readsOnly) {
    sql += " AND i.is_mutating = 0";
  } else if (writesOnly) {
    sql += " AND i.is_mutating = 1";
  }
  sql +=
      "\nORDER BY bm25(composio_tool_index_fts, 6.0, 0.2, 4.0, 1.0, 1.0), i.slug\n"
      "LIMIT ?";
  args.append(limit);
  return store.dbQueue().read(
      [&](Database& db) { return platform::fetchRecords<ComposioToolIndexRecord>(db, sql, args); });
}

}  // namespace

void replaceComposioToolIndex(TavrelStore& store, const std::string& toolkit,
                              const std::vector<ComposioToolIndexRecord>& records) {
  const std::string kit = platform::lowercased(toolkit);
  store.dbQueue().write([&](Database& db) {
    db.execute("DELETE FROM composio_tool_index WHERE toolkit = ?", {kit});
    for (const ComposioToolIndexRecord& r : records) {
      db.execute(
          "INSERT INTO composio_tool_index (slug, toolkit, name, description, when_to_use, "
          "is_mutating, refreshed_at) VALUES (?, ?, ?, ?, ?, ?, ?)",
          {r.slug, kit, r.name, r.description, r.whenToUse, int64_t{r.isMutating ? 1 : 0},
           r.refreshedAt});
    }
  });
}

std::vector<std::string> composioToolkits(TavrelStore& store) {
  return store.dbQueue().read([&](Database& db) {
    std::vector<std::string> out;
    for (const platform::Row& row :
         db.fetchAll("SELECT DISTINCT toolkit FROM composio_tool_index ORDER BY toolkit")) {
      out.push_back(row.getString(0));
    }
    return out;
  });
}

std::optional<ComposioToolIndexRecord> composioTool(TavrelStore& store, const std::string& slug) {
  return store.dbQueue().read([&](Database& db) {
    return platform::fetchRecord<ComposioToolIndexRecord>(
        db, "SELECT * FROM composio_tool_index WHERE slug = ?", {slug});
  });
}

std::vector<ComposioToolIndexRecord> composioToolIndex(TavrelStore& store,
                                                       const std::optional<std::string>& toolkit) {
  return store.dbQueue().read([&](Database& db) {
    std::string sql = "SELECT * FROM composio_tool_index";
    StatementArguments args;
    if (toolkit) {
      sql += " WHERE toolkit = ?";
      args.append(platform::lowercased(*toolkit));
    }
    sql += " ORDER BY toolkit, slug";
    return platform::fetchRecords<ComposioToolIndexRecord>(db, sql, args);
  });
}

std::vector<ComposioToolIndexRecord> searchComposioTools(TavrelStore& store,
                                                         const std::string& query,
                                                         const std::optional<std::string>& toolkit,
                                                         bool readsOnly, bool writesOnly,
                                                         int64_t limit) {
  const int64_t effective = std::clamp<int64_t>(limit, 1, 100);
  const std::vector<std::string> terms = FTSQuery::terms(query, false, false);
  if (std::optional<std::string> all = FTSQuery::expression(terms, FTSQuery::Combination::all)) {
    std::vector<ComposioToolIndexRecord> found =
        matchTools(store, *all, toolkit, readsOnly, writesOnly, effective);
    if (!found.empty()) return found;
  }
  std::optional<std::string> any = FTSQuery::expression(terms, FTSQuery::Combination::any);
  if (!any) return {};
  return matchTools(store, *any, toolkit, readsOnly, writesOnly, effective);
}

TAVREL_DEFINE_STORED_RECORD(ComposioToolIndexRecord)

}  // namespace tavrel::store
