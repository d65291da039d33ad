#include "store/calls/documents.h"

#include <algorithm>

#include "platform/like_pattern.h"
#include "platform/record_coding.h"
#include "platform/record_statements.h"
#include "platform/text.h"

namespace tavrel::store {

TAVREL_DEFINE_STORED_RECORD(DocumentRecord)

using platform::Database;
using platform::Row;

namespace {

// A LIKE pattern matching `text` literally anywhere, with "\" as the escape character.
std::string containsPattern(std::string_view text) {
  std::string out = "%";
  for (char c : text) {
    if (c == '\\' || c == '%' || c == '_') out += '\\';
    out += c;
  }
  out += '%';
  return out;
}

}  // namespace

DocumentRecord DocumentRecord::make(int64_t id, int64_t createdAt, std::string title,
                                    std::string format, std::string path, std::string displayPath,
                                    int64_t bytes, DocumentSource source) {
  DocumentRecord r;
  r.id = id;
  r.createdAt = createdAt;
  r.title = std::move(title);
  r.format = std::move(format);
  r.path = std::move(path);
  r.displayPath = std::move(displayPath);
  r.bytes = bytes;
  r.source = std::string(enumText(source));
  return r;
}

DocumentSource DocumentRecord::sourceValue() const {
  return source == "task" ? DocumentSource::task : DocumentSource::assistant;
}

int64_t recordDocument(TavrelStore& store, const DocumentRecord& d) {
  return store.dbQueue().write([&](Database& db) {
    db.execute(
        "INSERT INTO documents (created_at, title, format, path, display_path, bytes, source)\n"
        "VALUES (?, ?, ?, ?, ?, ?, ?)",
        {d.createdAt, d.title, d.format, d.path, d.displayPath, d.bytes, d.source});
    return db.lastInsertedRowID();
  });
}

std::vector<DocumentRecord> documents(TavrelStore& store, int64_t limit,
                                      const DocumentFilter& filter, const PathExists& exists) {
  std::vector<std::string> conditions;
  platform::StatementArguments arguments;
  if (filter.format) {
    conditions.push_back("format = ?");
    arguments.append(platform::lowercased(*filter.format));
  }
  std::optional<std::string> pattern;
  if (filter.search) {
    const std::string text = platform::trimmed(*filter.search, platform::TrimSet::whitespaces);
    if (!text.empty()) {
      pattern = containsPattern(text);
      conditions.push_back("(title LIKE ? ESCAPE '\\' OR display_path LIKE ? ESCAPE '\\')");
      arguments.append(*pattern);
      arguments.append(*pattern);
    }
  }
  if (filter.since) {
    conditions.push_back("created_at >= ?");
    arguments.append(*filter.since);
  }
  std::string sql = "SELECT * FROM documents";
  for (size_t i = 0; i < conditions.size(); ++i) {
    sql += i == 0 ? " WHERE " : " AND ";
    sql += conditions[i];
  }
  const int64_t effective = std::max<int64_t>(limit, 1);
  sql += " ORDER BY created_at DESC LIMIT ?";
  arguments.append(filter.onlyExisting ? effective * 4 : effective);
  std::vector<DocumentRecord> rows =
      store.dbQueue().read([&](Database& db) -> std::vector<DocumentRecord> {
        // A search text too long for a LIKE pattern matches nothing.
        if (pattern && !platform::likePatternFits(db, *pattern)) return {};
        return platform::fetchRecords<DocumentRecord>(db, sql, arguments);
      });
  if (!filter.onlyExisting) return rows;
  std::vector<DocumentRecord> kept;
  for (DocumentRecord& row : rows) {
    if (static_cast<int64_t>(kept.size()) == effective) break;
    if (exists(row.path)) kept.push_back(std::move(row));
  }
  return kept;
}

std::vector<std::pair<std::string, int64_t>> documentFormatCounts(TavrelStore& store) {
  return store.dbQueue().read([&](Database& db) {
    std::vector<std::pair<std::string, int64_t>> out;
    for (const Row& row : db.fetchAll("SELECT format, COUNT(*) AS n FROM documents\n"
                                      "GROUP BY format ORDER BY n DESC, format ASC")) {
      out.emplace_back(row.getString("format"), row.getInt64("n"));
    }
    return out;
  });
}

int64_t documentCount(TavrelStore& store) {
  return store.dbQueue().read(
      [&](Database& db) { return db.fetchInt64("SELECT COUNT(*) FROM documents").value_or(0); });
}

int64_t forgetMissingDocuments(TavrelStore& store, const PathExists& exists) {
  std::vector<DocumentRecord> rows = store.dbQueue().read([&](Database& db) {
    return platform::fetchRecords<DocumentRecord>(db, "SELECT * FROM documents");
  });
  std::vector<int64_t> gone;
  for (const DocumentRecord& row : rows) {
    if (!exists(row.path)) gone.push_back(row.id);
  }
  if (gone.empty()) return 0;
  std::string sql = "DELETE FROM documents WHERE id IN (";
  platform::StatementArguments arguments;
  for (size_t i = 0; i < gone.size(); ++i) {
    sql += i == 0 ? "?" : ",?";
    arguments.append(gone[i]);
  }
  sql += ")";
  store.dbQueue().write([&](Database& db) { db.execute(sql, arguments); });
  return static_cast<int64_t>(gone.size());
}

bool forgetDocument(TavrelStore& store, int64_t id) {
  return store.dbQueue().write([&](Database& db) {
    db.execute("DELETE FROM documents WHERE id = ?", {id});
    return db.changesCount() > 0;
  });
}

std::vector<DocumentRecord> exportDocuments(TavrelStore& store) {
  return store.dbQueue().read([&](Database& db) {
    return platform::fetchRecords<DocumentRecord>(db, "SELECT * FROM documents ORDER BY id ASC");
  });
}

int64_t pruneDocuments(TavrelStore& store, int64_t before) {
  return store.dbQueue().write([&](Database& db) {
    const int64_t n =
        db.fetchInt64("SELECT COUNT(*) FROM documents WHERE created_at < ?", {before}).value_or(0);
    db.execute("DELETE FROM documents WHERE created_at < ?", {before});
    return n;
  });
}

}  // namespace tavrel::store
