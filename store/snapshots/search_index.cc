// The search's direct calls into SQLite and FTS5 (see search_index.h), and what the ranking
// reads from the index itself.
//
// Ranking from the index alone. The all-words pass's first statement ranks the matches by
// bm25 and by whether they match the words as typed without reading any moment: the typed
// test is the auxiliary function `tavrel_typed`, which asks FTS5 for the first instance of
// each typed phrase in the row being visited, instances FTS5 has already gathered for bm25.
// While it visits the rows, the same function tallies, per phrase, the rows it matches, and
// keeps each row's instance counts and the token counts of its title and URL (`PhraseRows`),
// so that the re-ranking can bound a long moment's best passage from the index alone.
//
// The index's statistics. BM25 over passages needs the number of moments, the average length
// of a moment in tokens and each phrase's document frequency. The token total is read from
// the "averages" record that FTS5 keeps for bm25 (row 1 of "snapshots_fts_data": the row
// count, then one token total per column, as SQLite varints), the sum the column vocabulary
// would add up without walking every term; the vocabulary serves only when the record cannot
// be read. A phrase of one whole token takes its document frequency from the row vocabulary
// (one row per token with the number of documents holding it), which `passageStats` opens on
// the connection; any other phrase is counted by a MATCH query.
//
// Offsets of matches in a stored moment come from highlight() with the control characters
// U+0002 and U+0003 as marks, counted in characters (grapheme clusters) with the marks left
// out.
#include "store/snapshots/search_index.h"

#include <string_view>
#include <unordered_map>

#include "platform/text.h"
#include "store/tavrel_store.h"

namespace tavrel::store {

using platform::Database;
using platform::DatabaseQueue;
using platform::DatabaseValue;
using platform::StatementArguments;

namespace search_detail {

namespace {

// The index's vocabulary, one row per token with the number of documents holding it.
const char* const kVocabularyRows = "snapshots_fts_passage_rows";

// tavrel_typed; see `PhraseRows`.
void typedFunction(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* context,
                   int count, sqlite3_value** values) {
  const int phrases = api->xPhraseCount(fts);
  if (count < 2 || sqlite3_value_int(values[0]) != phrases) {
    sqlite3_result_int(context, -1);
    return;
  }
  // Whether phrase i has a match in the row.
  auto present = [&](int phrase, bool& out) {
    Fts5PhraseIter iter;
    int column = -1, offset = -1;
    int rc = api->xPhraseFirst(fts, phrase, &iter, &column, &offset);
    out = column >= 0;
    return rc;
  };
  if (auto* tally =
          static_cast<PhraseRows*>(sqlite3_value_pointer(values[1], PhraseRows::kPointerType))) {
    if (tally->rows.size() != static_cast<size_t>(phrases)) {
      sqlite3_result_int(context, -1);
      return;
    }
    for (int i = 0; i < phrases; ++i) {
      bool match = false;
      if (int rc = present(i, match); rc != SQLITE_OK) {
        sqlite3_result_error_code(context, rc);
        return;
      }
      tally->rows[static_cast<size_t>(i)] += match;
    }
    const int64_t id = api->xRowid(fts);
    if (tally->recording && (tally->ids.size() >= PhraseRows::kRecordedRows ||
                             (!tally->ids.empty() && tally->ids.back() >= id))) {
      tally->recording = false;
      tally->flat = {};
      tally->ids = {};
    }
    if (tally->recording) {
      // The instances FTS5 has gathered for bm25, and the title's and URL's sizes.
      size_t base = tally->flat.size();
      tally->flat.resize(base + static_cast<size_t>(phrases) + 2, 0);
      int instances = 0, title = 0, url = 0;
      int rc = api->xInstCount(fts, &instances);
      for (int i = 0; rc == SQLITE_OK && i < instances; ++i) {
        int phrase = -1, column = -1, offset = -1;
        rc = api->xInst(fts, i, &phrase, &column, &offset);
        if (rc == SQLITE_OK && phrase >= 0 && phrase < phrases)
          ++tally->flat[base + static_cast<size_t>(phrase)];
      }
      if (rc == SQLITE_OK) rc = api->xColumnSize(fts, 1, &title);
      if (rc == SQLITE_OK) rc = api->xColumnSize(fts, 2, &url);
      if (rc != SQLITE_OK) {
        sqlite3_result_error_code(context, rc);
        return;
      }
      tally->flat[base + static_cast<size_t>(phrases)] = title;
      tally->flat[base + static_cast<size_t>(phrases) + 1] = url;
      tally->ids.push_back(id);
    }
  }
  for (int i = 2; i < count; ++i) {
    int phrase = sqlite3_value_int(values[i]);
    if (phrase < 0 || phrase >= phrases) {
      sqlite3_result_int(context, -1);
      return;
    }
    bool match = false;
    if (int rc = present(phrase, match); rc != SQLITE_OK) {
      sqlite3_result_error_code(context, rc);
      return;
    }
    if (!match) {
      sqlite3_result_int(context, 0);
      return;
    }
  }
  sqlite3_result_int(context, 1);
}

}  // namespace

fts5_api* fts5Api(Database& db) {
  fts5_api* api = nullptr;
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db.raw(), "SELECT fts5(?1)", -1, &statement, nullptr) != SQLITE_OK)
    return nullptr;
  sqlite3_bind_pointer(statement, 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
  sqlite3_step(statement);
  sqlite3_finalize(statement);
  return api;
}

bool registerTypedFunction(Database& db) {
  static char registered = 0;
  if (sqlite3_get_clientdata(db.raw(), "tavrel_typed")) return true;
  fts5_api* api = fts5Api(db);
  if (!api) return false;
  if (api->xCreateFunction(api, "tavrel_typed", nullptr, typedFunction, nullptr) != SQLITE_OK)
    return false;
  sqlite3_set_clientdata(db.raw(), "tavrel_typed", &registered, nullptr);
  return true;
}

std::optional<std::string> cachedString(Database& db, const std::string& sql,
                                        const StatementArguments& arguments) {
  auto& statement = db.cachedStatement(sql);
  statement.bind(arguments);
  std::optional<std::string> out;
  if (statement.step()) out = statement.row().getOptionalString(size_t{0});
  statement.reset();
  return out;
}

std::optional<int64_t> cachedInt64(Database& db, const std::string& sql) {
  auto& statement = db.cachedStatement(sql);
  statement.bind(StatementArguments{});
  std::optional<int64_t> out;
  if (statement.step()) out = statement.row().getOptionalInt64(size_t{0});
  statement.reset();
  return out;
}

void cachedRun(Database& db, const std::string& sql, const StatementArguments& arguments) {
  auto& statement = db.cachedStatement(sql);
  statement.bind(arguments);
  while (statement.step()) {
  }
  statement.reset();
}

std::unique_ptr<DatabaseQueue> makeScratchIndex() {
  auto queue =
      std::make_unique<DatabaseQueue>(":memory:", TavrelStore::ownedDatabaseConfiguration());
  queue->write([](Database& db) {
    db.execute(std::string("CREATE VIRTUAL TABLE tok USING fts5(text, window_title, url, "
                           "tokenize = '") +
               kTokenizer + "')");
    db.execute("CREATE VIRTUAL TABLE tok_inst USING fts5vocab('tok', 'instance')");
  });
  return queue;
}

std::optional<int64_t> vocabularyDocumentCount(Database& db, const std::string& token) {
  if (db.fetchInt64("SELECT count(*) FROM temp.sqlite_master WHERE name = ?",
                    {std::string(kVocabularyRows)})
          .value_or(0) == 0)
    return std::nullopt;
  auto& statement = db.cachedStatement(std::string("SELECT doc FROM temp.") + kVocabularyRows +
                                       " WHERE term = ?");
  statement.bind({token});
  int64_t n = statement.step() ? statement.row().getOptionalInt64("doc").value_or(0) : 0;
  statement.reset();
  return n;
}

int64_t matchingDocumentCount(Database& db, const std::string& phrase) {
  auto& statement =
      db.cachedStatement("SELECT count(*) AS n FROM snapshots_fts WHERE snapshots_fts MATCH ?");
  statement.bind({phrase});
  int64_t n = statement.step() ? statement.row().getOptionalInt64("n").value_or(0) : 0;
  statement.reset();
  return n;
}

namespace {

// Reads one SQLite varint (big-endian groups of 7 bits, the ninth byte whole).
bool readVarint(const std::string& bytes, size_t& pos, uint64_t& out) {
  uint64_t v = 0;
  for (int i = 0; i < 9; ++i) {
    if (pos >= bytes.size()) return false;
    auto b = static_cast<uint8_t>(bytes[pos++]);
    if (i == 8) {
      out = (v << 8) | b;
      return true;
    }
    v = (v << 7) | (b & 0x7f);
    if ((b & 0x80) == 0) {
      out = v;
      return true;
    }
  }
  return false;
}

// The number of token instances in all columns of the index, from the "averages" record
// that FTS5 keeps for bm25 (row 1 of its data table: the row count, then one token total
// per column). This is the sum the vocabulary table would add up, without walking every
// term of the index. None when the record cannot be read.
std::optional<int64_t> indexedTokenTotal(Database& db) {
  auto blob = db.fetchOne("SELECT block FROM snapshots_fts_data WHERE id = 1");
  if (!blob) return std::nullopt;
  auto bytes = blob->getOptionalBlob("block");
  if (!bytes) return std::nullopt;
  size_t pos = 0;
  uint64_t rows = 0;
  if (!readVarint(bytes->bytes, pos, rows)) return std::nullopt;
  uint64_t total = 0;
  for (int column = 0; column < 3; ++column) {
    uint64_t tokens = 0;
    if (!readVarint(bytes->bytes, pos, tokens)) return std::nullopt;
    total += tokens;
  }
  return static_cast<int64_t>(total);
}

}  // namespace

}  // namespace search_detail

PassageRank::Stats passageStats(TavrelStore& store) {
  return store.dbQueue().write([](Database& db) {
    PassageRank::Stats stats;
    stats.documentCount = db.fetchInt64("SELECT count(*) FROM snapshots").value_or(0);
    db.execute(std::string("CREATE VIRTUAL TABLE IF NOT EXISTS temp.") +
               search_detail::kVocabularyRows + " USING fts5vocab(main, snapshots_fts, row)");
    std::optional<int64_t> tokens = search_detail::indexedTokenTotal(db);
    if (!tokens) {
      db.execute(
          "CREATE VIRTUAL TABLE IF NOT EXISTS temp.snapshots_fts_passage_vocab USING "
          "fts5vocab(main, snapshots_fts, col)");
      tokens = db.fetchInt64("SELECT sum(cnt) FROM temp.snapshots_fts_passage_vocab").value_or(0);
    }
    stats.averageLength = stats.documentCount == 0 ? 0
                                                   : static_cast<double>(*tokens) /
                                                         static_cast<double>(stats.documentCount);
    return stats;
  });
}

std::optional<std::unordered_map<int64_t, IndexCounts>> indexCounts(TavrelStore& store,
                                                                    const std::string& expression,
                                                                    size_t phraseCount,
                                                                    size_t cap) {
  search_detail::PhraseRows tally;
  tally.rows.assign(phraseCount, 0);
  bool ok = store.dbQueue().read([&](Database& db) {
    if (!search_detail::registerTypedFunction(db)) return false;
    auto statement =
        db.prepare("SELECT tavrel_typed(snapshots_fts, " + std::to_string(phraseCount) +
                   ", ?) AS typed FROM snapshots_fts WHERE snapshots_fts MATCH ?");
    statement->bind({DatabaseValue{}, expression});
    sqlite3_bind_pointer(statement->raw(), 1, &tally, search_detail::PhraseRows::kPointerType,
                         nullptr);
    bool whole = true;
    while (statement->step()) whole = whole && statement->row().getInt64("typed") >= 0;
    statement->reset();
    return whole;
  });
  tally.complete = ok;
  if (!ok || !tally.recording || tally.ids.size() > cap) return std::nullopt;
  std::unordered_map<int64_t, IndexCounts> out;
  for (int64_t id : tally.ids) out[id] = *tally.countsOf(id);
  return out;
}

std::vector<int64_t> matchOffsets(TavrelStore& store, int64_t snapshotID,
                                  const std::string& expression) {
  auto text = store.dbQueue().read([&](Database& db) {
    return search_detail::cachedString(
        db,
        "SELECT highlight(snapshots_fts, 0, ?, ?) FROM snapshots_fts WHERE snapshots_fts MATCH ? "
        "AND rowid = ?",
        {std::string("\x02"), std::string("\x03"), expression, snapshotID});
  });
  std::vector<int64_t> offsets;
  if (!text) return offsets;
  int64_t counter = 0;
  for (std::string_view g : platform::graphemes(*text)) {
    if (g == "\x02") {
      offsets.push_back(counter);
    } else if (g != "\x03") {
      ++counter;
    }
  }
  return offsets;
}

}  // namespace tavrel::store
