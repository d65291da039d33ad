// The search (see search.h): a query becomes one or two passes over the index, whose hits are
// re-ranked by their best passages and given their excerpts.
//
// The all-words pass. The query's terms (fts_query.h: each typed word with its widened forms)
// are joined into one FTS5 expression that needs every term, and a second, "exact" one that
// needs every word as typed. The pass ranks its matches by (matches the typed words, bm25,
// newer first) and keeps the first `PassageRank::kCandidates`, or more when the page is
// longer:
//   1. From the index alone, when the ranking can name the phrase of each typed word: one
//      statement sorts the matches by (typed, bm25) with a top-N sort, the typed flag
//      computed from the instances FTS5 already holds (search_index.h), and only the matches
//      kept are looked up in "snapshots" and tested against the filters. This gives the page
//      when enough matches pass the filters and the last match read ranks strictly below the
//      page's last hit; otherwise
//   2. group by group: the typed matches, then the others (or all of them at once without an
//      exact expression), each in FTS5's own relevance order, read until the group is full
//      and the next score differs from its last hit's, so that ties at the page's end are all
//      read and ordered by time.
// The candidates are re-ranked by their best passages (passage_ranking.h), cut to the page,
// and the hits shown without a passage excerpt get the excerpt of their moment's columns
// (search_excerpts.cc).
//
// The any-word pass, on request and for a query of two words or more: when the all-words pass
// found nothing, the page of moments that match any one term; when it found fewer hits than
// the page holds, all in at most two sessions, the page is filled with moments of other
// sessions that match any one term.
#include "store/snapshots/search.h"

#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <set>
#include <string_view>

#include "platform/record_coding.h"
#include "platform/text.h"
#include "store/snapshots/passage_ranking.h"
#include "store/snapshots/passage_tokens.h"
#include "store/snapshots/search_index.h"
#include "store/snapshots/snapshots.h"

namespace tavrel::store {

using platform::Database;
using platform::DatabaseValue;
using platform::StatementArguments;

namespace search_detail {

// A moment's columns as both ranking statements of a pass read them; a column a statement
// does not select (the text, the excerpt, the score) reads as absent. (Outside the anonymous
// namespace: its generated coding is used in part.)
struct RankedColumns {
  int64_t id = 0;
  std::optional<int64_t> sessionID{};
  int64_t capturedAt = 0;
  std::string appName{};
  std::optional<std::string> windowTitle{};
  std::optional<std::string> url{};
  std::optional<std::string> domain{};
  std::optional<std::string> text{};
  std::optional<std::string> excerpt{};
  std::optional<double> score{};

  static constexpr auto members() {
    using R = RankedColumns;
    return Members{member("id", &R::id),
                   member("session_id", &R::sessionID),
                   member("captured_at", &R::capturedAt),
                   member("app_name", &R::appName),
                   member("window_title", &R::windowTitle),
                   member("url", &R::url),
                   member("domain", &R::domain),
                   member("text", &R::text),
                   member("excerpt", &R::excerpt),
                   member("score", &R::score)};
  }
  TAVREL_STORED_RECORD(RankedColumns)
};
TAVREL_DEFINE_STORED_RECORD(RankedColumns)

}  // namespace search_detail

namespace {

using search_detail::RankedColumns;

bool isBlankSearch(const std::optional<std::string>& s) {
  return !s || platform::trimmed(*s, platform::TrimSet::whitespacesAndNewlines).empty();
}

struct Pass {
  std::string expression;
  std::optional<std::string> exact;
  bool readText = false;
  // The excerpts are cut later, only for the hits shown (see `rowExcerpt`).
  bool excerptLater = false;
  // When set, the pass first ranks the matches alone (see `indexFirstPage`): the index of
  // each term's typed form among the expression's phrases, and the number of phrases.
  std::optional<std::vector<int>> typedPhrases;
  int phraseCount = 0;
  // When set (an expression of one term, whose phrases are all alternatives), the ranking
  // statement also counts each phrase's matching rows: its document frequency.
  search_detail::PhraseRows* phraseRows = nullptr;
  bool matchedAllTerms = true;
  // Session-extending fallback: the moment must belong to a session, and to none of these.
  bool sessionExtending = false;
  std::vector<int64_t> excludedSessions;
  int64_t limit = 0;
};

// The conditions on the moment ("s"), shared by every statement of a pass.
struct MomentConditions {
  std::vector<std::string> conditions;
  StatementArguments arguments;
};

MomentConditions momentConditions(const SearchQuery& q, const Pass& pass) {
  MomentConditions where;
  auto& conditions = where.conditions;
  auto& conditionArgs = where.arguments;
  if (!q.includeEvidence) {
    auto [cond, values] = excludingEvidence("s.source");
    conditions.push_back(cond);
    for (auto& v : values) conditionArgs.append(std::move(v));
  }
  if (pass.sessionExtending) {
    conditions.push_back("s.session_id IS NOT NULL");
    if (!pass.excludedSessions.empty()) {
      conditions.push_back("s.session_id NOT IN (" +
                           placeholders(pass.excludedSessions.size(), ", ") + ")");
      for (int64_t id : pass.excludedSessions) conditionArgs.append(id);
    }
  }
  if (q.from) {
    conditions.push_back("s.captured_at >= ?");
    conditionArgs.append(*q.from);
  }
  if (q.to) {
    conditions.push_back("s.captured_at <= ?");
    conditionArgs.append(*q.to);
  }
  if (!isBlankSearch(q.appBundleID)) {
    if (looksLikeBundleID(*q.appBundleID)) {
      conditions.push_back("s.app_bundle_id = ?");
      conditionArgs.append(*q.appBundleID);
    } else {
      conditions.push_back("(s.app_bundle_id = ? OR s.app_name = ? COLLATE NOCASE)");
      conditionArgs.append(*q.appBundleID);
      conditionArgs.append(*q.appBundleID);
    }
  }
  if (!isBlankSearch(q.domain)) {
    conditions.push_back("s.domain = ?");
    conditionArgs.append(*q.domain);
  }
  return where;
}

// A hit of a pass, with its moment's text when the pass reads it.
struct Ranked {
  SearchHit hit;
  std::optional<std::string> text;
};

Ranked rankedFrom(RankedColumns&& row, const Pass& pass) {
  Ranked r;
  r.hit.snapshotID = row.id;
  r.hit.sessionID = row.sessionID;
  r.hit.capturedAt = row.capturedAt;
  r.hit.appName = std::move(row.appName);
  r.hit.windowTitle = std::move(row.windowTitle);
  r.hit.url = std::move(row.url);
  r.hit.domain = std::move(row.domain);
  r.hit.excerpt = std::move(row.excerpt).value_or("");
  r.hit.matchedAllTerms = pass.matchedAllTerms;
  r.text = std::move(row.text);
  return r;
}

// One group of a pass's order (see the file comment, step 2): the moments that match the
// typed words (`typed` true), those that do not (false), or all of them (none), at most
// `wanted` of them and every one that ties with the last, ordered by (score, newer first) and
// cut to `wanted`. With the order taken from FTS5, the columns (the snippet and the text
// among them) are computed only for the moments that are read, not for every match.
std::vector<Ranked> rankedGroup(Database& db, const Pass& pass, const MomentConditions& where,
                                std::optional<bool> typed, int64_t wanted) {
  std::vector<Ranked> out;
  if (wanted <= 0) return out;
  std::string sql =
      "SELECT s.id AS id, s.session_id AS session_id, s.captured_at AS captured_at, "
      "s.app_name AS app_name, s.window_title AS window_title, s.url AS url, "
      "s.domain AS domain, ";
  if (pass.readText) sql += "s.text AS text, ";
  if (!pass.excerptLater) sql += "snippet(snapshots_fts, -1, '«', '»', '…', 24) AS excerpt, ";
  sql +=
      "snapshots_fts.rank AS "
      "score\nFROM snapshots_fts\nJOIN snapshots s ON s.id = snapshots_fts.rowid\n"
      "WHERE snapshots_fts MATCH ?";
  StatementArguments args{pass.expression};
  for (const auto& condition : where.conditions) sql += " AND " + condition;
  for (const auto& v : where.arguments.values()) args.append(v);
  if (typed) {
    sql += std::string(" AND +snapshots_fts.rowid ") + (*typed ? "IN" : "NOT IN") +
           " (SELECT rowid FROM snapshots_fts WHERE snapshots_fts MATCH ?)";
    args.append(*pass.exact);
  }
  sql += "\nORDER BY snapshots_fts.rank";
  auto statement = db.prepare(sql);
  statement->bind(args);
  platform::ColumnIndexes columns;
  while (statement->step()) {
    RankedColumns row = RankedColumns::fromStatement(*statement, columns);
    double score = row.score.value_or(0);
    if (static_cast<int64_t>(out.size()) >= wanted && score != out.back().hit.rank) break;
    Ranked r = rankedFrom(std::move(row), pass);
    r.hit.rank = score;
    r.hit.matchedTypedWords = typed.value_or(true);
    out.push_back(std::move(r));
  }
  statement->reset();
  std::stable_sort(out.begin(), out.end(), [](const Ranked& a, const Ranked& b) {
    if (a.hit.rank != b.hit.rank) return a.hit.rank < b.hit.rank;
    return a.hit.capturedAt > b.hit.capturedAt;
  });
  if (static_cast<int64_t>(out.size()) > wanted) out.resize(static_cast<size_t>(wanted));
  return out;
}

// The pass's page from the index alone (see the file comment, step 1): the best matches by
// (typed, score) with a top-N sort, and only those looked up in "snapshots". It gives the
// page exactly when enough of them pass the conditions and the last one read ranks strictly
// below the last one kept (so no unread match could tie with or beat a kept one); otherwise
// none.
std::optional<std::vector<Ranked>> indexFirstPage(Database& db, const Pass& pass,
                                                  const MomentConditions& where) {
  if (!search_detail::registerTypedFunction(db)) return std::nullopt;
  const int64_t fetch = pass.limit + 100;
  std::string typedSQL = "1";
  if (pass.exact || pass.phraseRows) {
    typedSQL = "tavrel_typed(snapshots_fts, " + std::to_string(pass.phraseCount) + ", ?";
    if (pass.exact) {
      for (int p : *pass.typedPhrases) typedSQL += ", " + std::to_string(p);
    }
    typedSQL += ")";
  }
  struct Match {
    int64_t id;
    double score;
    bool typed;
  };
  std::vector<Match> matches;
  {
    auto statement = db.prepare(
        "SELECT rowid AS id, bm25(snapshots_fts) AS score, " + typedSQL +
        " AS typed FROM snapshots_fts WHERE snapshots_fts MATCH ? ORDER BY typed DESC, score "
        "ASC LIMIT ?");
    if (typedSQL == "1") {
      statement->bind({pass.expression, fetch});
    } else {
      statement->bind({DatabaseValue{}, pass.expression, fetch});
      if (pass.phraseRows) {
        pass.phraseRows->rows.assign(static_cast<size_t>(pass.phraseCount), 0);
        sqlite3_bind_pointer(statement->raw(), 1, pass.phraseRows,
                             search_detail::PhraseRows::kPointerType, nullptr);
      }
    }
    while (statement->step()) {
      platform::Row row = statement->row();
      int64_t typed = row.getOptionalInt64("typed").value_or(1);
      if (typed < 0) {
        statement->reset();
        return std::nullopt;  // the expression's phrases are not the ranking's
      }
      matches.push_back(
          {row.getInt64("id"), row.getOptionalDouble("score").value_or(0), typed != 0});
    }
    statement->reset();
    // The sort has seen every matching row: the counts are whole.
    if (pass.phraseRows) pass.phraseRows->complete = true;
  }
  std::string sql =
      "SELECT s.id AS id, s.session_id AS session_id, s.captured_at AS captured_at, "
      "s.app_name AS app_name, s.window_title AS window_title, s.url AS url, "
      "s.domain AS domain, s.text AS text FROM snapshots s WHERE s.id = ?";
  for (const auto& c : where.conditions) sql += " AND " + c;
  auto& lookup = db.cachedStatement(sql);
  platform::ColumnIndexes columns;
  // True when match `m` ranks strictly below the kept hit `edge`.
  auto below = [](const Ranked& edge, const Match& m) {
    return edge.hit.matchedTypedWords != m.typed ? edge.hit.matchedTypedWords
                                                 : edge.hit.rank < m.score;
  };
  std::vector<Ranked> kept;
  bool whole = false;  // no match after the ones looked up can enter the page
  for (size_t i = 0; i < matches.size() && !whole; ++i) {
    StatementArguments args{matches[i].id};
    for (const auto& v : where.arguments.values()) args.append(v);
    lookup.bind(args);
    if (lookup.step()) {
      Ranked r = rankedFrom(RankedColumns::fromStatement(lookup, columns), pass);
      r.hit.rank = matches[i].score;
      r.hit.matchedTypedWords = matches[i].typed;
      kept.push_back(std::move(r));
    }
    lookup.reset();
    // The matches come in (typed, score) order, so once the page is full and the next
    // match ranks strictly below its last hit, every hit that ties with that one has been
    // read and no later match can enter.
    whole = static_cast<int64_t>(kept.size()) == pass.limit && i + 1 < matches.size() &&
            below(kept.back(), matches[i + 1]);
  }
  if (!whole && static_cast<int64_t>(matches.size()) == fetch) {
    if (static_cast<int64_t>(kept.size()) < pass.limit) return std::nullopt;
    // The kept match at the page's end, and the last match read.
    if (!below(kept[static_cast<size_t>(pass.limit) - 1], matches.back())) return std::nullopt;
  }
  std::stable_sort(kept.begin(), kept.end(), [](const Ranked& a, const Ranked& b) {
    if (a.hit.matchedTypedWords != b.hit.matchedTypedWords) return a.hit.matchedTypedWords;
    if (a.hit.rank != b.hit.rank) return a.hit.rank < b.hit.rank;
    return a.hit.capturedAt > b.hit.capturedAt;
  });
  if (static_cast<int64_t>(kept.size()) > pass.limit) kept.resize(static_cast<size_t>(pass.limit));
  return kept;
}

// One search pass: the moments that match, in the pass's order, with their texts when the
// pass reads them. The rows are chosen and ordered first (typed-word test, relevance, time),
// and only the rows kept get their excerpt and text: a snippet computed in the ordering
// statement would cost one tokenisation of every matching moment, not of the kept ones.
std::vector<std::pair<SearchHit, std::optional<std::string>>> runPass(TavrelStore& store,
                                                                      const SearchQuery& q,
                                                                      const Pass& pass) {
  const MomentConditions where = momentConditions(q, pass);
  return store.dbQueue().read([&](Database& db) {
    std::vector<Ranked> ranked;
    std::optional<std::vector<Ranked>> fast;
    if (pass.typedPhrases && pass.limit > 0) fast = indexFirstPage(db, pass, where);
    if (fast) {
      ranked = std::move(*fast);
    } else if (pass.exact) {
      ranked = rankedGroup(db, pass, where, true, pass.limit);
      auto rest =
          rankedGroup(db, pass, where, false, pass.limit - static_cast<int64_t>(ranked.size()));
      ranked.insert(ranked.end(), rest.begin(), rest.end());
    } else {
      ranked = rankedGroup(db, pass, where, std::nullopt, pass.limit);
    }
    std::vector<std::pair<SearchHit, std::optional<std::string>>> rows;
    rows.reserve(ranked.size());
    for (auto& r : ranked) rows.emplace_back(std::move(r.hit), std::move(r.text));
    return rows;
  });
}

// The phrase of each term's typed form among the ranking's phrases (which are the all-words
// expression's, in its order); none when a term's typed form is not among them.
std::optional<std::vector<int>> typedPhrasesOf(const std::vector<FTSQuery::Term>& terms,
                                               const PassageRanking& ranking) {
  std::vector<int> typed;
  const auto& phrases = ranking.phrases();
  for (size_t j = 0; j < terms.size(); ++j) {
    for (size_t p = 0; p < phrases.size(); ++p) {
      if (static_cast<size_t>(phrases[p].second) == j && phrases[p].first == terms[j].typed) {
        typed.push_back(static_cast<int>(p));
        break;
      }
    }
  }
  if (typed.size() != terms.size()) return std::nullopt;
  return typed;
}

// Gives each hit shown without an excerpt (a passage excerpt is never empty) the excerpt of
// its moment's columns for `expression`.
void addRowExcerpts(std::vector<SearchHit>& hits,
                    const std::vector<std::pair<SearchHit, std::optional<std::string>>>& rows,
                    PassageRanking& ranking, const std::string& expression) {
  std::map<int64_t, size_t> rowOf;
  for (size_t i = 0; i < rows.size(); ++i) rowOf.emplace(rows[i].first.snapshotID, i);
  for (auto& hit : hits) {
    if (!hit.excerpt.empty()) continue;
    auto it = rowOf.find(hit.snapshotID);
    if (it != rowOf.end())
      hit.excerpt =
          ranking.rowExcerpt(expression, rows[it->second].second, hit.windowTitle, hit.url);
  }
}

// The any-word pass after the all-words pass found `hits` (see the file comment).
std::vector<SearchHit> withAnyWordFallback(TavrelStore& store, const SearchQuery& q,
                                           const std::vector<FTSQuery::Term>& terms,
                                           std::vector<SearchHit> hits) {
  Pass any;
  any.expression = *FTSQuery::expression(terms, FTSQuery::Combination::any);
  any.exact = FTSQuery::exactPriorityExpression(terms, FTSQuery::Combination::any);
  any.matchedAllTerms = false;
  if (hits.empty()) {
    any.limit = q.limit;
    std::vector<SearchHit> out;
    for (auto& r : runPass(store, q, any)) out.push_back(std::move(r.first));
    return out;
  }
  std::set<int64_t> sessions;
  for (const auto& h : hits) {
    if (h.sessionID) sessions.insert(*h.sessionID);
  }
  if (sessions.size() <= 2 && hits.size() < static_cast<size_t>(q.limit)) {
    any.sessionExtending = true;
    any.excludedSessions.assign(sessions.begin(), sessions.end());
    any.limit = q.limit - static_cast<int64_t>(hits.size());
    for (auto& r : runPass(store, q, any)) hits.push_back(std::move(r.first));
  }
  return hits;
}

}  // namespace

bool looksLikeBundleID(const std::string& text) {
  if (text.find('.') == std::string::npos) return false;
  for (std::string_view g : platform::graphemes(text)) {
    if (platform::isWhiteSpace(platform::firstCodePoint(g))) return false;
  }
  return true;
}

std::vector<SearchHit> search(TavrelStore& store, const SearchQuery& q) {
  return search(store, q, PassageRanking::Mode::tokens);
}

std::vector<SearchHit> search(TavrelStore& store, const SearchQuery& q, PassageRanking::Mode mode) {
  auto terms = FTSQuery::rankedTerms(q.query, true, q.groupedNumbers);
  auto all = FTSQuery::expression(terms, FTSQuery::Combination::all);
  if (!all) return {};
  auto exact = FTSQuery::exactPriorityExpression(terms, FTSQuery::Combination::all);
  PassageRanking ranking(terms, mode);

  Pass allWords;
  allWords.expression = *all;
  allWords.exact = exact;
  allWords.readText = true;
  allWords.excerptLater = ranking.mode() == PassageRanking::Mode::tokens;
  if (ranking.mode() == PassageRanking::Mode::tokens) {
    if (auto typed = typedPhrasesOf(terms, ranking)) {
      allWords.typedPhrases = std::move(typed);
      allWords.phraseCount = static_cast<int>(ranking.phrases().size());
    }
  }
  allWords.limit = std::max<int64_t>(q.limit, static_cast<int64_t>(PassageRank::kCandidates));
  // With one term, every moment that holds one of its phrases matches the expression, so
  // the ranking statement, which visits them all, counts each phrase's moments on the way.
  // Worth it only for a phrase that is not one whole token (whose count the vocabulary
  // gives at once): a prefix, or several tokens. Whenever the statement calls its typed
  // words function anyway, that function also keeps the index's counts of each matching
  // moment, so that the re-ranking can pass over the candidates that cannot reach the page.
  search_detail::PhraseRows phraseRows;
  bool countPhraseRows = false;
  if (terms.size() == 1 && allWords.typedPhrases) {
    const auto& phrases = ranking.matcher()->phrases;
    countPhraseRows = std::any_of(phrases.begin(), phrases.end(),
                                  [](const auto& p) { return p.prefix || p.tokens.size() != 1; });
  }
  if (allWords.typedPhrases && (exact || countPhraseRows)) allWords.phraseRows = &phraseRows;
  auto rows = runPass(store, q, allWords);
  if (countPhraseRows && phraseRows.complete) {
    for (size_t p = 0; p < phraseRows.rows.size(); ++p)
      ranking.setDocumentFrequency(p, phraseRows.rows[p]);
  }
  std::vector<SearchHit> hits = search_detail::reorder(
      store, rows, ranking, q.limit >= 0 ? static_cast<size_t>(q.limit) : SIZE_MAX,
      allWords.phraseRows);
  if (q.limit >= 0 && hits.size() > static_cast<size_t>(q.limit))
    hits.resize(static_cast<size_t>(q.limit));
  if (allWords.excerptLater) addRowExcerpts(hits, rows, ranking, *all);

  if (q.fallback != SearchFallback::anyTerm || terms.size() < 2) return hits;
  return withAnyWordFallback(store, q, terms, std::move(hits));
}

}  // namespace tavrel::store
