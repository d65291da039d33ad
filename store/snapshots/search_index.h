// The search's direct calls into SQLite and FTS5, beneath the store's statements: the
// auxiliary function that ranks matches from the index alone, the fts5_api, the one-row
// statements of the connection's cache, and the scratch tables that give one moment or one
// passage the index's columns and tokenizer.
//
// Internal to the search (store/snapshots/search.cc, passage_ranking.cc, passage_tokens.cc,
// search_excerpts.cc); what the ranking reads from the index for its callers is declared in
// store/snapshots/passage_ranking.h (`passageStats`, `indexCounts`, `matchOffsets`).
#pragma once

#include <sqlite3.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/database.h"
#include "store/snapshots/passage_ranking.h"

namespace tavrel::store::search_detail {

// The tokenizer of "snapshots_fts", which every scratch table repeats.
inline constexpr const char* kTokenizer = "porter unicode61 remove_diacritics 2";

// What the ranking statement gathers while it visits every matching row: per phrase, the
// number of rows in which the phrase has a match (of a one-term expression, the phrase's
// document frequency); and, while the matches are few, each row's `IndexCounts`.
//
// It is bound as a pointer to the auxiliary function `tavrel_typed(snapshots_fts, n, rows,
// p...)`, which the search registers on its connection (`registerTypedFunction`): -1 when the
// expression does not have n phrases; otherwise 1 when every phrase p has a match in the row
// (in any column), else 0. Given the phrase of each term's typed form, it tells whether the
// row also matches the words as typed, from the instances FTS5 has already read for the row
// for bm25. `rows` is NULL or a bound `PhraseRows` whose counts grow by the phrases that match
// in the row.
struct PhraseRows {
  static constexpr const char* kPointerType = "tavrel_phrase_rows";
  // Beyond this many matching rows the counts per row are dropped: with that many
  // matches the query's words are common, and no passage can be ruled out by its counts.
  static constexpr size_t kRecordedRows = 32768;
  std::vector<int64_t> rows;
  bool complete = false;
  bool recording = true;
  // The recorded rows' ids, ascending (FTS5 visits the matches in rowid order; counts stop
  // being kept if it ever does not), and per row the instances of each phrase, then the
  // title's and URL's tokens.
  std::vector<int64_t> ids;
  std::vector<int32_t> flat;

  std::optional<IndexCounts> countsOf(int64_t id) const {
    if (!complete || !recording) return std::nullopt;
    auto it = std::lower_bound(ids.begin(), ids.end(), id);
    if (it == ids.end() || *it != id) return std::nullopt;
    const size_t stride = rows.size() + 2;
    const int32_t* p = flat.data() + static_cast<size_t>(it - ids.begin()) * stride;
    IndexCounts c;
    c.instances.assign(p, p + rows.size());
    c.titleAndURLTokens = int64_t{p[rows.size()]} + p[rows.size() + 1];
    return c;
  }
};

// Registers tavrel_typed on the connection once (marked in the connection's client data);
// false when FTS5 will not take it.
bool registerTypedFunction(platform::Database& db);

// `reorderByBestPassage` for the search, with the index's counts of the candidates that the
// pass gathered (`index`, or null): with them, only the first `shown` hits are returned, and
// only the candidates that can be among them are scored (passage_ranking.cc).
std::vector<SearchHit> reorder(
    TavrelStore& store, const std::vector<std::pair<SearchHit, std::optional<std::string>>>& rows,
    PassageRanking& ranking, size_t shown, const PhraseRows* index);

// The connection's fts5_api; null when SQLite will not give it.
fts5_api* fts5Api(platform::Database& db);

// One-row fetches and writes through the connection's statement cache: the same few
// statements run for every passage, window and excerpt of a search.
std::optional<std::string> cachedString(platform::Database& db, const std::string& sql,
                                        const platform::StatementArguments& arguments = {});
std::optional<int64_t> cachedInt64(platform::Database& db, const std::string& sql);
void cachedRun(platform::Database& db, const std::string& sql,
               const platform::StatementArguments& arguments = {});

// A private in-memory connection with the scratch table "tok" (the index's three columns and
// tokenizer) and its instance vocabulary "tok_inst".
std::unique_ptr<platform::DatabaseQueue> makeScratchIndex();

// The number of indexed moments that hold `token` (a whole token as the index keeps it), from
// the index's vocabulary when `passageStats` has opened it on the connection; none when it
// has not.
std::optional<int64_t> vocabularyDocumentCount(platform::Database& db, const std::string& token);
// The number of indexed moments that match the FTS5 phrase `phrase`, counted by a query.
int64_t matchingDocumentCount(platform::Database& db, const std::string& phrase);

}  // namespace tavrel::store::search_detail
