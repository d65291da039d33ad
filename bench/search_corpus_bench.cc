// The two programs behind bench/search_corpus.py, in one binary:
//
//   bench-search-corpus build DB       reads moments from standard input and inserts them
//                                      through the store's own record coding, in batches
//   bench-search-corpus bare DB EXPR [LIMIT]
//                                      runs the bare FTS5 statement that a search stands
//                                      beside ("MATCH ? ORDER BY bm25 LIMIT ?") and prints
//                                      its rows, as the sqlite3 shell would
//   bench-search-corpus hits DB QUERY [LIMIT] [statements]
//                                      runs the search as `tavrel search` does and prints
//                                      every field of every hit (the score in full), so that
//                                      two builds, or the two ways of counting, can be
//                                      compared on the same file
//
// The bare statement is run here rather than in the system's sqlite3 shell because the
// shell may be linked with an older SQLite than the programs; this binary uses the very
// same SQLite library as `tavrel`.
//
// Moments on standard input: fields separated by U+001F (captured_at, app bundle id, app
// name, window title, URL, domain, text), records ended by U+001E. An empty title, URL or
// domain is stored as NULL.
#include <sqlite3.h>

#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/record_statements.h"
#include "store/snapshots/passage_ranking.h"
#include "store/snapshots/snapshots.h"
#include "store/tavrel_store.h"

using namespace tavrel;

namespace {

std::vector<std::string> split(const std::string& s, char separator) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t at = s.find(separator, start);
    out.push_back(s.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return out;
    start = at + 1;
  }
}

std::optional<std::string> nonEmpty(std::string s) {
  if (s.empty()) return std::nullopt;
  return s;
}

int build(const std::string& path) {
  auto store = store::TavrelStore::open(path);
  std::string record;
  std::vector<store::SnapshotRecord> batch;
  int64_t total = 0;
  auto flush = [&] {
    store->dbQueue().write([&](platform::Database& db) {
      for (auto& r : batch) platform::insertRecord(db, r);
    });
    total += static_cast<int64_t>(batch.size());
    batch.clear();
    std::cerr << "\r" << total << " moments" << std::flush;
  };
  while (std::getline(std::cin, record, '\x1e')) {
    auto fields = split(record, '\x1f');
    if (fields.size() != 7) {
      std::cerr << "bad record with " << fields.size() << " fields\n";
      return 1;
    }
    store::SnapshotRecord::Init init;
    init.capturedAt = std::stoll(fields[0]);
    init.appBundleID = fields[1];
    init.appName = fields[2];
    init.windowTitle = nonEmpty(fields[3]);
    init.url = nonEmpty(fields[4]);
    init.domain = nonEmpty(fields[5]);
    init.text = fields[6];
    batch.push_back(store::SnapshotRecord::make(std::move(init)));
    if (batch.size() == 10'000) flush();
  }
  if (!batch.empty()) flush();
  store->close();
  std::cerr << "\n";
  return 0;
}

int bare(const std::string& path, const std::string& expression, int limit) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    std::cerr << sqlite3_errmsg(db) << "\n";
    return 1;
  }
  sqlite3_stmt* statement = nullptr;
  const char* sql =
      "SELECT rowid, bm25(snapshots_fts) FROM snapshots_fts WHERE snapshots_fts MATCH ? "
      "ORDER BY bm25(snapshots_fts) LIMIT ?";
  if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) {
    std::cerr << sqlite3_errmsg(db) << "\n";
    return 1;
  }
  sqlite3_bind_text(statement, 1, expression.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_int(statement, 2, limit);
  int rc;
  while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
    std::printf("%lld|%.17g\n", static_cast<long long>(sqlite3_column_int64(statement, 0)),
                sqlite3_column_double(statement, 1));
  }
  int status = rc == SQLITE_DONE ? 0 : 1;
  if (status) std::cerr << sqlite3_errmsg(db) << "\n";
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return status;
}

int hits(const std::string& path, const std::string& query, int64_t limit, bool statements) {
  auto store = store::TavrelStore::openReadOnly(path);
  auto mode =
      statements ? store::PassageRanking::Mode::statements : store::PassageRanking::Mode::tokens;
  for (const auto& h : store::search(*store, {.query = query, .limit = limit}, mode)) {
    std::printf(
        "%lld|%lld|%lld|%s|%s|%s|%s|%.17g|%d%d%d|%s\n", static_cast<long long>(h.snapshotID),
        static_cast<long long>(h.sessionID.value_or(-1)), static_cast<long long>(h.capturedAt),
        h.appName.c_str(), h.windowTitle.value_or("<none>").c_str(),
        h.url.value_or("<none>").c_str(), h.domain.value_or("<none>").c_str(), h.rank,
        h.matchedAllTerms, h.matchedTypedWords, h.agentAuthored, h.excerpt.c_str());
  }
  store->close();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  try {
    if (args.size() == 2 && args[0] == "build") return build(args[1]);
    if ((args.size() == 3 || args.size() == 4) && args[0] == "bare")
      return bare(args[1], args[2], args.size() == 4 ? std::stoi(args[3]) : 20);
    if (args.size() >= 3 && args.size() <= 5 && args[0] == "hits")
      return hits(args[1], args[2], args.size() >= 4 ? std::stoll(args[3]) : 20,
                  args.size() == 5 && args[4] == "statements");
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  std::cerr << "usage: bench-search-corpus build DB < moments\n"
               "       bench-search-corpus bare DB EXPRESSION [LIMIT]\n"
               "       bench-search-corpus hits DB QUERY [LIMIT] [statements]\n";
  return 2;
}
