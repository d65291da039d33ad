// Full-text search over captured moments, and the best-passage re-ranking of long texts.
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
//   auto hits = search(store, {.query = "invoice march", .limit = 20});
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/database.h"
#include "store/snapshots/fts_query.h"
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

// ---- Best-passage ranking (exposed for tests)

namespace PassageRank {
struct TermMatches {
  int term = 0;
  std::vector<int64_t> offsets;
};
struct Passage {
  int64_t start = 0;
  int64_t end = 0;
  int presentTerms = 0;
  bool operator==(const Passage&) const = default;
};
struct Stats {
  int64_t documentCount = 0;
  double averageLength = 0;
};
// The windows of at most `width` characters that hold the most different terms, in the
// order of the match offsets they start from.
std::vector<Passage> candidateWindows(const std::vector<TermMatches>& matches, int64_t textCount,
                                      int64_t width);
}  // namespace PassageRank

// The state of one search's passage ranking: the terms, their phrases, the document
// frequencies read so far and the counting database.
class PassageRanking {
 public:
  explicit PassageRanking(std::vector<FTSQuery::Term> terms);
  ~PassageRanking();

  const std::vector<FTSQuery::Term>& terms() const { return terms_; }
  const std::vector<std::pair<std::string, int>>& phrases() const { return phrases_; }

  // Token count of passage, title and URL together, and the matches per phrase index.
  std::pair<int64_t, std::map<size_t, int64_t>> counts(const std::optional<std::string>& title,
                                                       const std::optional<std::string>& url,
                                                       const std::string& passage);
  // The number of indexed moments that match a phrase, read once per search.
  int64_t documentFrequency(TavrelStore& store, size_t phrase);

 private:
  std::vector<FTSQuery::Term> terms_;
  std::vector<std::pair<std::string, int>> phrases_;
  std::map<size_t, int64_t> documentFrequencies_;
  std::unique_ptr<platform::DatabaseQueue> tokenizer_;
};

// Re-ranks the first 400 rows by their best passages (see above); later rows follow as
// given.
std::vector<SearchHit> reorderByBestPassage(
    TavrelStore& store, const std::vector<std::pair<SearchHit, std::optional<std::string>>>& rows,
    PassageRanking& ranking);

PassageRank::Stats passageStats(TavrelStore& store);
// Character offsets in a moment's text where a match of the expression begins.
std::vector<int64_t> matchOffsets(TavrelStore& store, int64_t snapshotID,
                                  const std::string& expression);

}  // namespace tavrel::store
