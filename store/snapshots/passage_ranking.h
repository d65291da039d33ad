// The best-passage ranking of long moments, and the re-ranking of a search's hits by it.
//
// bm25 scores a moment as a whole, so a long text (a scrolled page, a log) that mentions the
// query's words once in each of its far-apart corners scores like one that holds them
// together. A long moment is therefore scored again by its best passage: among the windows of
// at most `kWindow` characters that start at a match and hold the most different terms
// (`PassageRank::candidateWindows`), the one with the best BM25 score, counted over the
// window's tokens together with the moment's title and URL, with each phrase's weight and the
// average length taken from the whole index. A moment's key is the lower of its row score
// and its best passage's score; its excerpt is then cut from that passage.
//
// `reorderByBestPassage` re-ranks the first `kCandidates` hits of a pass: typed-word matches
// first, then by key, then in their former order. When the index's counts of every candidate
// are known, only the candidates that can still reach the page are scored (see
// `passageFloor`). store/snapshots/search.h has the search that uses it; passage_tokens.h the
// in-memory counting behind `PassageRanking::Mode::tokens`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/database.h"
#include "store/snapshots/fts_query.h"
#include "store/snapshots/search.h"
#include "store/tavrel_store.h"

namespace tavrel::store {

namespace PassageRank {
// Texts longer than this many characters are scored by their best passage.
inline constexpr size_t kLongText = 1600;
// The widest passage, in characters.
inline constexpr int64_t kWindow = 800;
// The number of a pass's first hits that are re-ranked.
inline constexpr size_t kCandidates = 400;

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
// frequencies read so far and the counting tools.
//
// Two ways of counting give the same offsets, counts and scores. `tokens` (the default)
// tokenizes each long text, title and URL once with the index's own FTS5 tokenizer
// ("porter unicode61 remove_diacritics 2", through the fts5_api) and matches the phrases
// against those tokens in memory, repeating highlight()'s merging of touching matches.
// `statements` asks SQLite for every count (highlight() on the stored row, a scratch FTS5
// table per passage, count(*) per phrase); it is the plain form the first is checked
// against, and the tokens path falls back to it for a text it cannot mirror exactly (a
// phrase without tokens, more than 64 phrase tokens, control bytes in a text, a match edge
// inside a character).
class PassageRanking {
 public:
  enum class Mode { tokens, statements };
  explicit PassageRanking(std::vector<FTSQuery::Term> terms, Mode mode = Mode::tokens);
  ~PassageRanking();
  PassageRanking(const PassageRanking&) = delete;
  PassageRanking& operator=(const PassageRanking&) = delete;

  const std::vector<FTSQuery::Term>& terms() const { return terms_; }
  const std::vector<std::pair<std::string, int>>& phrases() const { return phrases_; }
  // The mode in effect: `statements` when asked for, or when the phrases cannot be
  // matched in memory.
  Mode mode();

  // Token count of passage, title and URL together, and the matches per phrase index, from
  // a scratch FTS5 table.
  std::pair<int64_t, std::map<size_t, int64_t>> counts(const std::optional<std::string>& title,
                                                       const std::optional<std::string>& url,
                                                       const std::string& passage);
  // The same for the passage of `text` from character `start` to `end` (end exclusive),
  // from the text's tokens in memory; none when the text cannot be mirrored exactly.
  std::optional<std::pair<int64_t, std::map<size_t, int64_t>>> countsByTokens(
      const std::optional<std::string>& title, const std::optional<std::string>& url,
      const std::string& text, int64_t start, int64_t end);
  // Character offsets where a match of term `term` begins in `text`, as `matchOffsets`
  // reads them from the stored row; none when the text cannot be mirrored exactly.
  std::optional<std::vector<int64_t>> offsetsByTokens(const std::string& text, size_t term);
  // The number of indexed moments that match a phrase, read once per search.
  int64_t documentFrequency(TavrelStore& store, size_t phrase);
  // Records a phrase's document frequency, counted by the caller over the whole index.
  void setDocumentFrequency(size_t phrase, int64_t count) { documentFrequencies_[phrase] = count; }
  // The excerpt of a passage: FTS5's snippet of the window for any of the terms.
  std::string excerpt(const std::string& window);
  // The excerpt FTS5 gives a moment for `expression` over its text, title and URL (empty
  // when it gives none), cut from the moment's own columns.
  std::string rowExcerpt(const std::string& expression, const std::optional<std::string>& text,
                         const std::optional<std::string>& title,
                         const std::optional<std::string>& url);

  // The in-memory matcher, when the mode is `tokens`.
  struct Matcher;
  Matcher* matcher() { return mode() == Mode::tokens ? matcher_.get() : nullptr; }

 private:
  std::vector<FTSQuery::Term> terms_;
  std::vector<std::pair<std::string, int>> phrases_;
  Mode mode_;
  std::map<size_t, int64_t> documentFrequencies_;
  // Scratch tables: the index's columns for `counts` and `rowExcerpt`, one text column for
  // `excerpt`.
  std::unique_ptr<platform::DatabaseQueue> scratch_;
  std::unique_ptr<platform::DatabaseQueue> excerpts_;
  std::unique_ptr<Matcher> matcher_;
  bool matcherTried_ = false;
};

struct PassageOutcome {
  double score = 0;
  // The best window's text; its excerpt is made only for hits that are shown.
  std::string window;
};
// What the index holds about one matching moment: the instances of each of the ranking's
// phrases in its text, title and URL together, and the number of tokens of its title and
// URL.
struct IndexCounts {
  std::vector<int32_t> instances;
  int64_t titleAndURLTokens = 0;
};
// The index's counts of every moment that matches `expression` (whose phrases are the
// ranking's, in order), by id; none when more than `cap` moments match.
std::optional<std::unordered_map<int64_t, IndexCounts>> indexCounts(TavrelStore& store,
                                                                    const std::string& expression,
                                                                    size_t phraseCount,
                                                                    size_t cap = 32768);
// A score that no passage of the moment can beat, from the index's counts alone (the proof is
// beside its definition).
double passageFloor(TavrelStore& store, PassageRanking& ranking, const PassageRank::Stats& stats,
                    const IndexCounts& counts);

// The best passage of one long moment and its score; none without a match in the text.
std::optional<PassageOutcome> bestPassageOutcome(TavrelStore& store, int64_t snapshotID,
                                                 const std::string& text,
                                                 const std::optional<std::string>& windowTitle,
                                                 const std::optional<std::string>& url,
                                                 PassageRanking& ranking,
                                                 const PassageRank::Stats& stats);

// Re-ranks the first `PassageRank::kCandidates` rows by their best passages (see above); later rows
// follow as given. Passage excerpts are cut only for the first `shown` hits of the result; a hit
// after them that was re-scored keeps its row excerpt.
std::vector<SearchHit> reorderByBestPassage(
    TavrelStore& store, const std::vector<std::pair<SearchHit, std::optional<std::string>>>& rows,
    PassageRanking& ranking, size_t shown = SIZE_MAX);

// The search with the passage ranking's counting chosen (the results are the same).
std::vector<SearchHit> search(TavrelStore& store, const SearchQuery& query,
                              PassageRanking::Mode mode);

// The number of indexed moments and their average length in tokens, for BM25; opens the
// index's vocabulary on the connection for `documentFrequency`.
PassageRank::Stats passageStats(TavrelStore& store);
// Character offsets in a moment's text where a match of the expression begins.
std::vector<int64_t> matchOffsets(TavrelStore& store, int64_t snapshotID,
                                  const std::string& expression);

}  // namespace tavrel::store
