// Excerpts: the text shown under a hit, with its matches between « and » and its cuts marked
// with …, always cut by FTS5's own snippet() (at most 24 tokens, from the column with the
// best matches).
//
// The search never asks the index for a snippet in its ranking statement: snippet() there
// would tokenize every matching moment, not only those shown. Instead an excerpt is cut for a
// hit that is shown, from a scratch FTS5 table (a private in-memory connection, the index's
// tokenizer) that holds only the one row: snippet() reads nothing but the row's own columns
// and the expression's matches in them, so the row alone gives what the index would give. A
// hit scored by its best passage gets the snippet of that passage for any of the terms; any
// other hit, the snippet of its moment's text, title and URL for the pass's expression.
#include <memory>
#include <string>

#include "store/snapshots/passage_ranking.h"
#include "store/snapshots/search_index.h"

namespace tavrel::store {

std::string PassageRanking::excerpt(const std::string& window) {
  auto expression = FTSQuery::expression(terms_, FTSQuery::Combination::any);
  if (!expression) return window;
  // One scratch table serves every excerpt of the search: the snippet of row 1 depends only
  // on that row's text and the expression.
  if (!excerpts_) {
    excerpts_ = std::make_unique<platform::DatabaseQueue>(
        ":memory:", TavrelStore::ownedDatabaseConfiguration());
    excerpts_->write([](platform::Database& db) {
      db.execute(std::string("CREATE VIRTUAL TABLE ex USING fts5(text, tokenize = '") +
                 search_detail::kTokenizer + "')");
    });
  }
  auto snippet = excerpts_->write([&](platform::Database& db) {
    search_detail::cachedRun(db, "DELETE FROM ex");
    search_detail::cachedRun(db, "INSERT INTO ex(rowid, text) VALUES (1, ?)", {window});
    return search_detail::cachedString(
        db, "SELECT snippet(ex, 0, '«', '»', '…', 24) FROM ex WHERE ex MATCH ? AND rowid = 1",
        {*expression});
  });
  return snippet ? *snippet : window;
}

std::string PassageRanking::rowExcerpt(const std::string& expression,
                                       const std::optional<std::string>& text,
                                       const std::optional<std::string>& title,
                                       const std::optional<std::string>& url) {
  // snippet() reads only the row's own columns and the expression's matches in them, so the
  // row alone in a table with the index's columns and tokenizer gives the index's snippet.
  if (!scratch_) scratch_ = search_detail::makeScratchIndex();
  return scratch_
      ->write([&](platform::Database& db) {
        search_detail::cachedRun(db, "DELETE FROM tok");
        search_detail::cachedRun(
            db, "INSERT INTO tok(rowid, text, window_title, url) VALUES (1, ?, ?, ?)",
            {platform::dbValue(text), platform::dbValue(title), platform::dbValue(url)});
        return search_detail::cachedString(
            db,
            "SELECT snippet(tok, -1, '«', '»', '…', 24) FROM tok WHERE tok MATCH ? AND rowid = 1",
            {expression});
      })
      .value_or("");
}

}  // namespace tavrel::store
