// Full-text search over captured moments.
//
// `search` finds moments whose text, window title or URL match a typed query through the
// FTS5 table "snapshots_fts". Hits come best first: moments that match the words as typed
// before moments that match only widened forms (Russian word forms, English cut-offs,
// grouped numbers), then by bm25 relevance (lower is better), then newest first. Long texts
// (over 1600 characters) among the first 400 candidates are scored again by their best
// passage of at most 800 characters, with BM25 against the whole index, and get an excerpt
// cut from that passage. On request, a search that found little is widened to moments that
// match any one of the words.
//
// Where the time goes, and how it is kept near the bare FTS5 query's: the all-words pass
// first ranks the matches from the index alone (bm25 and a typed-words flag computed by a
// small FTS5 auxiliary function, with a top-N sort) and reads only the moments kept; long
// texts are tokenized once, in memory, with the index's own tokenizer, and every window is
// counted from those tokens; while the matches are few, the index's counts of each give a
// floor under its best passage score, and only the candidates whose floor can still reach
// the page are scored; excerpts are cut only for the hits shown.
//
//   auto hits = search(store, {.query = "invoice march", .limit = 20});
//
// The pieces: search.cc runs the passes; passage_ranking.h scores long moments by their best
// passages and re-ranks the hits; passage_tokens.h counts a long text's matches in memory;
// search_index.h holds the direct SQLite and FTS5 calls (the ranking's auxiliary function,
// the index's statistics and vocabulary); search_excerpts.cc cuts the excerpts; fts_query.h
// turns the typed query into FTS5 expressions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/tavrel_store.h"

namespace tavrel::store {

struct SearchHit {
  int64_t snapshotID = 0;
  std::optional<int64_t> sessionID;
  int64_t capturedAt = 0;
  std::string appName;
  std::optional<std::string> windowTitle;
  std::optional<std::string> url;
  std::optional<std::string> domain;
  // Matches between « and », cuts marked with …; empty when FTS5 produced none.
  std::string excerpt;
  // Lower is better; 0 when the score was missing.
  double rank = 0;
  bool matchedAllTerms = false;
  bool matchedTypedWords = false;
  bool agentAuthored = false;
  bool operator==(const SearchHit&) const = default;
};

enum class SearchFallback { none, anyTerm };

struct SearchQuery {
  std::string query{};
  std::optional<int64_t> from = std::nullopt;
  std::optional<int64_t> to = std::nullopt;
  // A bundle identifier, or an app's name.
  std::optional<std::string> appBundleID = std::nullopt;
  std::optional<std::string> domain = std::nullopt;
  int64_t limit = 20;
  bool includeEvidence = false;
  SearchFallback fallback = SearchFallback::none;
  bool groupedNumbers = false;
};

// Runs the search; at most `limit` hits. Throws the store's and SQLite's errors.
std::vector<SearchHit> search(TavrelStore& store, const SearchQuery& query);

// True when the text holds a full stop and no white space.
bool looksLikeBundleID(const std::string& text);

}  // namespace tavrel::store
