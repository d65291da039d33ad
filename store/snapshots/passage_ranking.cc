// The best-passage ranking (see passage_ranking.h): which windows of a long text are tried,
// how a window is scored, a floor under a moment's best score from the index's counts, and
// the re-ranking of a pass's hits.
//
// Windows. Every match of a term opens a window of `kWindow` characters (moved back to end at
// the text's end when it would run past it); only the windows that hold the most different
// terms are scored, and the first of the best scores wins.
//
// Scores. A window is scored as FTS5's bm25 would score a document made of the window, the
// title and the URL, with the index's own weights: for each phrase p with tf_p >= 1 marks in
// it, tf_p * (k1 + 1) * idf_p / (tf_p + K), k1 = 1.2, b = 0.75, K = k1 * (1 - b + b * L /
// averageLength), L the tokens of window, title and URL, idf_p = log((N - df_p + 0.5) /
// (df_p + 0.5)) over the N moments of the index (0.000001 where that is not positive);
// negated, so that lower is better as with bm25. The counts come from the text's tokens in memory
// (passage_tokens.h), or from SQLite for a text that cannot be mirrored.
//
// Re-ranking. The first `kCandidates` hits are keyed by their row score, or by their best
// passage's when that is lower, and sorted by (typed words, key, former position); later hits
// follow unchanged. When the pass has the index's counts of every candidate and the page is
// shorter than the candidates, each long candidate gets a floor (`passageFloor`), the
// candidates are taken in the order of their floors, and scoring stops once the page's last
// scored hit comes strictly before the next floor: only the candidates that can reach the page
// are tokenized and scored.
#include "store/snapshots/passage_ranking.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <string_view>

#include "platform/text.h"
#include "store/snapshots/passage_tokens.h"
#include "store/snapshots/search_index.h"

namespace tavrel::store {

using platform::Database;

namespace PassageRank {

std::vector<Passage> candidateWindows(const std::vector<TermMatches>& matches, int64_t textCount,
                                      int64_t width) {
  std::vector<std::pair<int64_t, int>> pairs;
  for (const auto& m : matches) {
    for (int64_t o : m.offsets) pairs.emplace_back(o, m.term);
  }
  std::sort(pairs.begin(), pairs.end());
  std::vector<Passage> out;
  if (pairs.empty()) return out;
  int64_t latestStart = std::max<int64_t>(0, textCount - width);
  int best = 0;
  int terms = 0;
  for (const auto& p : pairs) terms = std::max(terms, p.second + 1);
  // Distinct terms in a window: a term counts once per window, marked with the window's
  // number.
  std::vector<size_t> seenIn(static_cast<size_t>(terms), SIZE_MAX);
  for (size_t i = 0; i < pairs.size(); ++i) {
    int64_t offset = pairs[i].first;
    if (i > 0 && pairs[i - 1].first == offset) continue;
    int64_t start = std::min(offset, latestStart);
    int64_t end = std::min(start + width, textCount);
    auto from = std::lower_bound(pairs.begin(), pairs.end(), std::make_pair(start, INT_MIN));
    int count = 0;
    for (auto it = from; it != pairs.end() && it->first < end; ++it) {
      auto& mark = seenIn[static_cast<size_t>(it->second)];
      if (mark != i) {
        mark = i;
        ++count;
      }
    }
    if (count > best) {
      out.clear();
      out.push_back({start, end, count});
      best = count;
    } else if (count == best) {
      out.push_back({start, end, count});
    }
  }
  return out;
}

}  // namespace PassageRank

namespace search_detail {

namespace {

// Counts the occurrences of U+0002 in a text.
int64_t markCount(const std::optional<std::string>& s) {
  if (!s) return 0;
  return static_cast<int64_t>(std::count(s->begin(), s->end(), '\x02'));
}

// The BM25 weight of a phrase against the whole index: never below 0.000001.
double idfOf(TavrelStore& store, PassageRanking& ranking, const PassageRank::Stats& stats,
             size_t phrase) {
  int64_t df = ranking.documentFrequency(store, phrase);
  double ratio =
      (static_cast<double>(stats.documentCount - df) + 0.5) / (static_cast<double>(df) + 0.5);
  double idf = std::log(ratio);
  if (!(idf > 0)) idf = 0.000001;
  return idf;
}

// BM25's length factor for a passage, title and URL of `length` tokens.
double lengthFactor(const PassageRank::Stats& stats, int64_t length) {
  return stats.averageLength == 0
             ? 0.3
             : 1.2 * (0.25 + 0.75 * static_cast<double>(length) / stats.averageLength);
}

double passageScore(TavrelStore& store, PassageRanking& ranking, const PassageRank::Stats& stats,
                    int64_t length, const std::map<size_t, int64_t>& frequency) {
  double sum = 0;
  for (const auto& [phrase, tf] : frequency) {
    double idf = idfOf(store, ranking, stats, phrase);
    double k = lengthFactor(stats, length);
    double t = static_cast<double>(tf);
    sum += t * 2.2 * idf / (t + k);
  }
  return -sum;
}

std::string passageOf(const std::vector<std::string_view>& chars, int64_t start, int64_t end) {
  if (start >= end) return {};
  const char* first = chars[static_cast<size_t>(start)].data();
  const auto& last = chars[static_cast<size_t>(end - 1)];
  return std::string(first, static_cast<size_t>(last.data() + last.size() - first));
}

// The statements' way: offsets from highlight() on the stored row, counts from a scratch
// FTS5 table per passage.
std::optional<PassageOutcome> outcomeByStatements(TavrelStore& store, int64_t snapshotID,
                                                  const std::string& text,
                                                  const std::optional<std::string>& windowTitle,
                                                  const std::optional<std::string>& url,
                                                  PassageRanking& ranking,
                                                  const PassageRank::Stats& stats) {
  std::vector<PassageRank::TermMatches> matches;
  for (size_t j = 0; j < ranking.terms().size(); ++j) {
    auto offsets = matchOffsets(store, snapshotID, ranking.terms()[j].matching);
    if (!offsets.empty()) matches.push_back({static_cast<int>(j), std::move(offsets)});
  }
  if (matches.empty()) return std::nullopt;
  std::vector<std::string_view> chars = platform::graphemes(text);
  auto windows = PassageRank::candidateWindows(matches, static_cast<int64_t>(chars.size()),
                                               PassageRank::kWindow);
  if (windows.empty()) return std::nullopt;
  std::optional<double> best;
  size_t bestIndex = 0;
  for (size_t w = 0; w < windows.size(); ++w) {
    auto [length, frequency] =
        ranking.counts(windowTitle, url, passageOf(chars, windows[w].start, windows[w].end));
    double score = passageScore(store, ranking, stats, length, frequency);
    if (!best || score < *best) {
      best = score;
      bestIndex = w;
    }
  }
  return PassageOutcome{*best, passageOf(chars, windows[bestIndex].start, windows[bestIndex].end)};
}

// The best passage of a text whose characters are `chars`.
std::optional<PassageOutcome> outcomeOf(TavrelStore& store, int64_t snapshotID,
                                        const std::string& text, Characters chars,
                                        const std::optional<std::string>& windowTitle,
                                        const std::optional<std::string>& url,
                                        PassageRanking& ranking, const PassageRank::Stats& stats) {
  if (ranking.mode() == PassageRanking::Mode::statements)
    return outcomeByStatements(store, snapshotID, text, windowTitle, url, ranking, stats);
  PassageRanking::Matcher& m = *ranking.matcher();
  Candidate c;
  if (!prepareCandidate(m, text, std::move(chars), windowTitle, url, c))
    return outcomeByStatements(store, snapshotID, text, windowTitle, url, ranking, stats);
  std::vector<PassageRank::TermMatches> matches;
  for (size_t j = 0; j < ranking.terms().size(); ++j) {
    auto offsets = termOffsets(m, ranking.phrases(), c, j);
    if (!offsets)
      return outcomeByStatements(store, snapshotID, text, windowTitle, url, ranking, stats);
    if (!offsets->empty()) matches.push_back({static_cast<int>(j), std::move(*offsets)});
  }
  if (matches.empty()) return std::nullopt;
  auto windows = PassageRank::candidateWindows(matches, c.chars.count, PassageRank::kWindow);
  if (windows.empty()) return std::nullopt;
  std::optional<double> best;
  size_t bestIndex = 0;
  std::vector<Token> passage;
  std::vector<Instance> scratch;
  std::map<size_t, int64_t> frequency;
  for (size_t w = 0; w < windows.size(); ++w) {
    int64_t length = 0;
    if (!windowCounts(m, c, windows[w].start, windows[w].end, passage, scratch, length, frequency))
      return outcomeByStatements(store, snapshotID, text, windowTitle, url, ranking, stats);
    double score = passageScore(store, ranking, stats, length, frequency);
    if (!best || score < *best) {
      best = score;
      bestIndex = w;
    }
  }
  int32_t from = c.chars.byteOf(windows[bestIndex].start);
  int32_t to = c.chars.byteOf(windows[bestIndex].end);
  return PassageOutcome{*best,
                        text.substr(static_cast<size_t>(from), static_cast<size_t>(to - from))};
}

}  // namespace

}  // namespace search_detail

std::pair<int64_t, std::map<size_t, int64_t>> PassageRanking::counts(
    const std::optional<std::string>& title, const std::optional<std::string>& url,
    const std::string& passage) {
  if (!scratch_) scratch_ = search_detail::makeScratchIndex();
  return scratch_->write([&](Database& db) {
    search_detail::cachedRun(db, "DELETE FROM tok");
    search_detail::cachedRun(db,
                             "INSERT INTO tok(rowid, text, window_title, url) VALUES (1, ?, ?, ?)",
                             {passage, platform::dbValue(title), platform::dbValue(url)});
    int64_t length =
        search_detail::cachedInt64(db, "SELECT count(*) FROM tok_inst WHERE doc = 1").value_or(0);
    std::map<size_t, int64_t> frequency;
    for (size_t i = 0; i < phrases_.size(); ++i) {
      int64_t count = 0;
      for (int column = 0; column < 3; ++column) {
        count += search_detail::markCount(search_detail::cachedString(
            db,
            "SELECT highlight(tok, " + std::to_string(column) +
                ", ?, ?) FROM tok WHERE tok MATCH ? AND rowid = 1",
            {std::string("\x02"), std::string("\x03"), phrases_[i].first}));
      }
      if (count >= 1) frequency[i] = count;
    }
    return std::make_pair(length, frequency);
  });
}

std::optional<PassageOutcome> bestPassageOutcome(TavrelStore& store, int64_t snapshotID,
                                                 const std::string& text,
                                                 const std::optional<std::string>& windowTitle,
                                                 const std::optional<std::string>& url,
                                                 PassageRanking& ranking,
                                                 const PassageRank::Stats& stats) {
  return search_detail::outcomeOf(store, snapshotID, text, search_detail::charactersOf(text),
                                  windowTitle, url, ranking, stats);
}

// A floor under every window score of a long moment, from the index's counts alone.
//
// A window scores -(sum over the phrases p with tf_p >= 1 of tf_p * 2.2 * idf_p / (tf_p + K)),
// where tf_p counts the marks of p in the window's tokens and in the title and URL, and
// K = 1.2 * (0.25 + 0.75 * L / averageLength) (0.3 when averageLength is 0) grows with L, the
// tokens of window, title and URL together. Every summand is positive (idf_p >= 0.000001),
// grows with tf_p and shrinks as K grows. So replacing each tf_p by a U_p >= tf_p, adding the
// phrases with tf_p = 0 at U_p, and replacing L by a floor gives a sum at least as large,
// and its negation is no higher than any window's score.
//
// U_p: a window's tokens are the text's own tokens that lie wholly inside it, and the tokens
// of its two cut edge pieces, each tokenized alone. No token of the text starts inside the
// leading piece (it ends where the first whole token starts), so it holds at most the tail
// of one token, and separators: at most one token. The trailing piece, after the last whole
// token, holds at most the head of one token; a window without a whole token holds at most
// one tail and one head. The tokenizer classes each character on its own, so a tail or a
// head is one token, and the porter step turns one token into one. An instance of p among
// the window's tokens lies either among the whole tokens, which stand next to each other in
// the text too, so that it is an instance of p in the text; or it holds an edge token, and
// then it starts at the window's first token or ends at its last: at most two such.
// highlight() opens at most one mark per instance (it merges touching ones), in the window
// as in the title and URL. So tf_p <= (the instances of p in text, title and URL, as the
// index holds them for the moment's text) + 2.
//
// L >= the tokens of the title and URL alone.
//
// Rounding: both sums add their terms in the same order, each term of the floor is at least
// the matching real term (equal inputs give equal results; unequal ones differ by far more
// than a rounding step), and rounding to nearest never reverses an order; the result is
// lowered further by a relative 1e-9 to leave no doubt.
double passageFloor(TavrelStore& store, PassageRanking& ranking, const PassageRank::Stats& stats,
                    const IndexCounts& counts) {
  const size_t phrases = ranking.phrases().size();
  if (counts.instances.size() != phrases) return -std::numeric_limits<double>::infinity();
  double k = search_detail::lengthFactor(stats, counts.titleAndURLTokens);
  double sum = 0;
  for (size_t p = 0; p < phrases; ++p) {
    double t = static_cast<double>(counts.instances[p]) + 2;
    sum += t * 2.2 * search_detail::idfOf(store, ranking, stats, p) / (t + k);
  }
  return -sum * (1 + 1e-9);
}

PassageRanking::PassageRanking(std::vector<FTSQuery::Term> terms, Mode mode)
    : terms_(std::move(terms)), mode_(mode) {
  for (size_t j = 0; j < terms_.size(); ++j) {
    for (auto& p : FTSQuery::phrases(terms_[j]))
      phrases_.emplace_back(std::move(p), static_cast<int>(j));
  }
}

PassageRanking::~PassageRanking() = default;

int64_t PassageRanking::documentFrequency(TavrelStore& store, size_t phrase) {
  auto it = documentFrequencies_.find(phrase);
  if (it != documentFrequencies_.end()) return it->second;
  // A phrase of one whole token: the vocabulary's count of documents holding the token,
  // which is what counting the phrase's matches gives, without reading its doclist.
  std::optional<std::string> token;
  if (mode() == Mode::tokens) {
    const auto& p = matcher_->phrases[phrase];
    if (p.tokens.size() == 1 && !p.prefix) token = p.tokens[0];
  }
  int64_t df = store.dbQueue().read([&](Database& db) -> int64_t {
    if (token) {
      if (auto n = search_detail::vocabularyDocumentCount(db, *token)) return *n;
    }
    return search_detail::matchingDocumentCount(db, phrases_[phrase].first);
  });
  documentFrequencies_[phrase] = df;
  return df;
}

PassageRanking::Mode PassageRanking::mode() {
  if (mode_ == Mode::tokens && !matcherTried_) {
    matcherTried_ = true;
    matcher_ = search_detail::makeMatcher(phrases_);
  }
  return mode_ == Mode::tokens && matcher_ ? Mode::tokens : Mode::statements;
}

std::optional<std::pair<int64_t, std::map<size_t, int64_t>>> PassageRanking::countsByTokens(
    const std::optional<std::string>& title, const std::optional<std::string>& url,
    const std::string& text, int64_t start, int64_t end) {
  if (mode() != Mode::tokens) return std::nullopt;
  search_detail::Candidate c;
  if (!search_detail::prepareCandidate(*matcher_, text, search_detail::charactersOf(text), title,
                                       url, c))
    return std::nullopt;
  if (start < 0 || end < start || end > c.chars.count) return std::nullopt;
  std::vector<search_detail::Token> passage;
  std::vector<search_detail::Instance> scratch;
  std::pair<int64_t, std::map<size_t, int64_t>> out;
  if (!search_detail::windowCounts(*matcher_, c, start, end, passage, scratch, out.first,
                                   out.second))
    return std::nullopt;
  return out;
}

std::optional<std::vector<int64_t>> PassageRanking::offsetsByTokens(const std::string& text,
                                                                    size_t term) {
  if (mode() != Mode::tokens) return std::nullopt;
  search_detail::Candidate c;
  if (!search_detail::prepareCandidate(*matcher_, text, search_detail::charactersOf(text),
                                       std::nullopt, std::nullopt, c))
    return std::nullopt;
  return search_detail::termOffsets(*matcher_, phrases_, c, term);
}

namespace search_detail {

namespace {

// One candidate of the re-ranking: its position among the rows, its sort key and its hit.
struct Keyed {
  size_t position;
  double key;
  SearchHit hit;
  std::optional<std::string> window;  // the best passage, when it gave the score
};

// The re-ranking's order: typed words first, then by key, then by position.
bool keyedBefore(const Keyed& a, const Keyed& b) {
  if (a.hit.matchedTypedWords != b.hit.matchedTypedWords) return a.hit.matchedTypedWords;
  if (a.key != b.key) return a.key < b.key;
  return a.position < b.position;
}

// Scores candidate `i` by its best passage when its text is long.
Keyed scoreCandidate(TavrelStore& store,
                     const std::vector<std::pair<SearchHit, std::optional<std::string>>>& rows,
                     size_t i, PassageRanking& ranking, const PassageRank::Stats& stats) {
  SearchHit hit = rows[i].first;
  double key = hit.rank;
  std::optional<std::string> window;
  const auto& text = rows[i].second;
  // A text of at most 1600 bytes has at most 1600 characters.
  Characters chars;
  if (text && text->size() > PassageRank::kLongText) chars = charactersOf(*text);
  if (chars.count > static_cast<int64_t>(PassageRank::kLongText)) {
    auto outcome = outcomeOf(store, hit.snapshotID, *text, std::move(chars), hit.windowTitle,
                             hit.url, ranking, stats);
    if (outcome && outcome->score < hit.rank) {
      key = outcome->score;
      hit.rank = outcome->score;
      window = std::move(outcome->window);
    }
  }
  return {i, key, std::move(hit), std::move(window)};
}

// The first `shown` hits of the re-ranking, scoring only the candidates that can be among
// them. Each candidate gets a floor under its key: its row score when its text is short,
// else the lower of that and `passageFloor` (minus infinity without the index's counts).
// Candidates are scored in the order of (typed, floor, position); once `shown` scored ones
// all come strictly before the next candidate's (typed, floor, position), neither it nor
// any after it can come before them, since a key is never below its floor.
std::vector<Keyed> bestCandidates(
    TavrelStore& store, const std::vector<std::pair<SearchHit, std::optional<std::string>>>& rows,
    size_t candidates, PassageRanking& ranking, const PassageRank::Stats& stats, size_t shown,
    const PhraseRows& index) {
  if (shown == 0) return {};
  std::vector<Keyed> pending;
  pending.reserve(candidates);
  for (size_t i = 0; i < candidates; ++i) {
    const auto& [hit, text] = rows[i];
    double floor = hit.rank;
    if (text && text->size() > PassageRank::kLongText) {
      auto counts = index.countsOf(hit.snapshotID);
      floor = std::min(floor, counts ? passageFloor(store, ranking, stats, *counts)
                                     : -std::numeric_limits<double>::infinity());
    }
    pending.push_back({i, floor, hit, std::nullopt});
  }
  std::sort(pending.begin(), pending.end(), keyedBefore);
  std::vector<Keyed> scored;  // in the re-ranking's order
  for (const Keyed& next : pending) {
    if (scored.size() >= shown && keyedBefore(scored[shown - 1], next)) break;
    Keyed k = scoreCandidate(store, rows, next.position, ranking, stats);
    scored.insert(std::upper_bound(scored.begin(), scored.end(), k, keyedBefore), std::move(k));
  }
  if (scored.size() > shown) scored.resize(shown);
  return scored;
}

}  // namespace

// `reorderByBestPassage`; with the index's counts of the candidates, only the first `shown`
// hits are returned, and only the candidates that can be among them are scored.
std::vector<SearchHit> reorder(
    TavrelStore& store, const std::vector<std::pair<SearchHit, std::optional<std::string>>>& rows,
    PassageRanking& ranking, size_t shown, const PhraseRows* index) {
  std::vector<SearchHit> out;
  if (rows.empty()) return out;
  size_t candidates = std::min(rows.size(), PassageRank::kCandidates);
  bool anyLong = false;
  for (size_t i = 0; i < candidates && !anyLong; ++i) {
    const auto& text = rows[i].second;
    anyLong = text && text->size() > PassageRank::kLongText &&
              platform::graphemeCount(*text) > PassageRank::kLongText;
  }
  if (!anyLong) {
    for (const auto& r : rows) out.push_back(r.first);
    return out;
  }
  PassageRank::Stats stats = passageStats(store);
  if (index && index->complete && index->recording && shown < candidates) {
    for (auto& k : bestCandidates(store, rows, candidates, ranking, stats, shown, *index)) {
      if (k.window) k.hit.excerpt = ranking.excerpt(*k.window);
      out.push_back(std::move(k.hit));
    }
    return out;
  }
  std::vector<Keyed> keyed;
  keyed.reserve(candidates);
  for (size_t i = 0; i < candidates; ++i)
    keyed.push_back(scoreCandidate(store, rows, i, ranking, stats));
  std::sort(keyed.begin(), keyed.end(), keyedBefore);
  for (auto& k : keyed) {
    if (k.window && out.size() < shown) k.hit.excerpt = ranking.excerpt(*k.window);
    out.push_back(std::move(k.hit));
  }
  for (size_t i = candidates; i < rows.size(); ++i) out.push_back(rows[i].first);
  return out;
}

}  // namespace search_detail

std::vector<SearchHit> reorderByBestPassage(
    TavrelStore& store, const std::vector<std::pair<SearchHit, std::optional<std::string>>>& rows,
    PassageRanking& ranking, size_t shown) {
  return search_detail::reorder(store, rows, ranking, shown, nullptr);
}

}  // namespace tavrel::store
