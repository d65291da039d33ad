#include "store/secure_forgetting.h"

#include <cctype>
#include <exception>

#include "platform/byte_scan.h"
#include "platform/platform_errors.h"
#include "platform/record_statements.h"

namespace tavrel::store {

using platform::Database;

namespace {

bool isNameByte(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

std::string trimmedSQL(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

// A value as written in a module argument, without its quotes ('x', "x", `x`, [x]).
std::string unquotedSQL(const std::string& v) {
  if (v.size() >= 2) {
    const char open = v.front(), close = v.back();
    if ((open == '\'' || open == '"' || open == '`') && close == open) {
      std::string out;
      for (size_t i = 1; i + 1 < v.size(); ++i) {
        out += v[i];
        if (v[i] == open && i + 2 < v.size() && v[i + 1] == open) ++i;  // doubled quote
      }
      return out;
    }
    if (open == '[' && close == ']') return v.substr(1, v.size() - 2);
  }
  return v;
}

// The module arguments between the outer parentheses, split at the commas that stand outside
// quotes and inner parentheses.
std::vector<std::string> moduleArguments(std::string_view sql, size_t open) {
  std::vector<std::string> out;
  std::string current;
  int depth = 0;
  char quote = 0;
  for (size_t i = open + 1; i < sql.size(); ++i) {
    const char c = sql[i];
    if (quote != 0) {
      current += c;
      if (c == quote) quote = 0;  // a doubled quote closes and reopens: same text
      continue;
    }
    if (c == '\'' || c == '"' || c == '`') {
      quote = c;
    } else if (c == '[') {
      quote = ']';
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      if (depth == 0) break;
      --depth;
    } else if (c == ',' && depth == 0) {
      out.push_back(trimmedSQL(current));
      current.clear();
      continue;
    }
    current += c;
  }
  if (!trimmedSQL(current).empty()) out.push_back(trimmedSQL(current));
  return out;
}

// The row of "PRAGMA wal_checkpoint(TRUNCATE)" is (busy, log, checkpointed): busy is 1 when
// readers or a writer kept it from copying every frame and emptying the log.
bool truncatingCheckpointFinished(Database& db) {
  auto row = db.fetchOne("PRAGMA wal_checkpoint(TRUNCATE)");
  return !row || row->getOptionalInt64(size_t{0}).value_or(0) == 0;
}

}  // namespace

std::optional<FullTextTable> parseFullTextTable(const std::string& name, const std::string& sql) {
  // "CREATE VIRTUAL TABLE <name> USING <module>(<arguments>)"; the name may be quoted, and
  // may be the word "using" itself.
  size_t using_ = std::string_view::npos;
  char quote = 0;
  for (size_t at = 0; at < sql.size() && using_ == std::string_view::npos; ++at) {
    const char c = sql[at];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"' || c == '`') {
      quote = c;
    } else if (c == '[') {
      quote = ']';
    } else if ((at == 0 || !isNameByte(sql[at - 1])) && at + 5 <= sql.size() &&
               platform::equalsASCIICaseless(std::string_view(sql).substr(at, 5), "using") &&
               (at + 5 == sql.size() || !isNameByte(sql[at + 5]))) {
      using_ = at;
    }
  }
  if (using_ == std::string_view::npos) return std::nullopt;
  size_t i = using_ + 5;
  while (i < sql.size() && std::isspace(static_cast<unsigned char>(sql[i]))) ++i;
  std::string module;
  while (i < sql.size() && isNameByte(sql[i])) {
    module += static_cast<char>(std::tolower(static_cast<unsigned char>(sql[i])));
    ++i;
  }
  if (module != "fts3" && module != "fts4" && module != "fts5") return std::nullopt;
  FullTextTable table{name, module, FullTextTable::Content::own};
  while (i < sql.size() && std::isspace(static_cast<unsigned char>(sql[i]))) ++i;
  if (i >= sql.size() || sql[i] != '(') return table;
  for (const std::string& argument : moduleArguments(sql, i)) {
    const size_t eq = argument.find('=');
    if (eq == std::string::npos) continue;
    if (!platform::equalsASCIICaseless(unquotedSQL(trimmedSQL(argument.substr(0, eq))),
                                       "content")) {
      continue;
    }
    table.content = unquotedSQL(trimmedSQL(argument.substr(eq + 1))).empty()
                        ? FullTextTable::Content::none
                        : FullTextTable::Content::external;
  }
  return table;
}

std::vector<FullTextTable> fullTextTables(Database& db) {
  std::vector<FullTextTable> out;
  for (const platform::Row& row :
       db.fetchAll("SELECT name, sql FROM sqlite_master WHERE type = 'table' AND sql LIKE "
                   "'CREATE VIRTUAL TABLE%' ORDER BY name")) {
    if (auto table = parseFullTextTable(row.getString(size_t{0}),
                                        row.getOptionalString(size_t{1}).value_or(""))) {
      out.push_back(std::move(*table));
    }
  }
  return out;
}

void secureFullTextDeletes(Database& db) {
  for (const FullTextTable& table : fullTextTables(db)) {
    if (table.module != "fts5") continue;
    const std::string name = platform::quoteIdentifier(table.name);
    const auto current =
        db.fetchInt64("SELECT v FROM " + platform::quoteIdentifier(table.name + "_config") +
                      " WHERE k = 'secure-delete'");
    if (current.value_or(0) == 1) continue;
    db.execute("INSERT INTO " + name + "(" + name + ", rank) VALUES ('secure-delete', 1)");
  }
}

void eraseWithFullTextIndexes(Database& db, const std::function<void()>& deletes) {
  const std::vector<FullTextTable> tables = fullTextTables(db);
  for (const FullTextTable& table : tables) {
    if (table.module != "fts5") continue;
    const std::string name = platform::quoteIdentifier(table.name);
    db.execute("INSERT INTO " + name + "(" + name + ", rank) VALUES ('secure-delete', 0)");
  }
  deletes();
  for (const FullTextTable& table : tables) {
    const std::string name = platform::quoteIdentifier(table.name);
    const char* command = table.content == FullTextTable::Content::none ? "optimize" : "rebuild";
    db.execute("INSERT INTO " + name + "(" + name + ") VALUES ('" + command + "')");
  }
  secureFullTextDeletes(db);
}

CompactionOutcome compactAfterForgetting(TavrelStore& store, bool rebuildFile) {
  CompactionOutcome outcome;
  auto attempt = [&](const auto& body) {
    try {
      body();
    } catch (const Error& e) {
      if (!outcome.compactionFailed) outcome.compactionError = e.description();
      outcome.compactionFailed = true;
    } catch (const std::exception& e) {
      if (!outcome.compactionFailed) outcome.compactionError = e.what();
      outcome.compactionFailed = true;
    }
  };
  // A VACUUM that fails still leaves the checkpoint to do: the pages freed by the forgetting
  // were zeroed, and the old images in the log must still go.
  if (rebuildFile) {
    attempt([&] {
      store.dbQueue().writeWithoutTransaction([](Database& db) { db.execute("VACUUM"); });
    });
  }
  attempt([&] {
    if (!store.dbQueue().writeWithoutTransaction(truncatingCheckpointFinished) &&
        !outcome.compactionFailed) {
      outcome.compactionFailed = true;
      outcome.compactionError = kCompactionHeldUp;
    }
  });
  if (outcome.compactionFailed) {
    TavrelStore::storeLog().error("forgetting committed, compaction did not finish: " +
                                  outcome.compactionError);
  }
  return outcome;
}

bool finishInterruptedCompaction(Database& db) {
  try {
    // Readers are not waited for: the opening must not stall behind a long read, and the
    // next forget tries again.
    const int64_t timeout = db.fetchInt64("PRAGMA busy_timeout").value_or(0);
    db.execute("PRAGMA busy_timeout = 0");
    bool finished = false;
    try {
      finished = truncatingCheckpointFinished(db);
    } catch (...) {
      db.execute("PRAGMA busy_timeout = " + std::to_string(timeout));
      throw;
    }
    db.execute("PRAGMA busy_timeout = " + std::to_string(timeout));
    return finished;
  } catch (const std::exception& e) {
    TavrelStore::storeLog().debug(std::string("checkpoint at opening did not finish: ") + e.what());
    return false;
  }
}

}  // namespace tavrel::store
