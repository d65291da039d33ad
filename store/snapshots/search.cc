#include "store/snapshots/search.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <limits>
#include <set>
#include <string_view>
#include <type_traits>
#include <unordered_map>

#include "platform/text.h"
#include "store/snapshots/snapshots.h"

namespace tavrel::store {

using platform::Database;
using platform::DatabaseQueue;
using platform::DatabaseValue;
using platform::StatementArguments;

namespace {

constexpr size_t kCandidates = 400;
constexpr size_t kLongText = 1600;
constexpr int64_t kWindow = 800;
const char* const kTokenizer = "porter unicode61 remove_diacritics 2";
// The index's vocabulary, one row per token with the number of documents holding it.
const char* const kVocabularyRows = "snapshots_fts_passage_rows";

bool isBlankSearch(const std::optional<std::string>& s) {
  return !s || platform::trimmed(*s, platform::TrimSet::whitespacesAndNewlines).empty();
}

// What the ranking statement gathers while it visits every matching row: per phrase, the
// number of rows in which the phrase has a match (of a one-term expression, the phrase's
// document frequency); and, while the matches are few, each row's `IndexCounts`.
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

struct Pass {
  std::string expression;
  std::optional<std::string> exact;
  bool readText = false;
  // The excerpts are cut later, only for the hits shown (see `rowExcerpt`).
  bool excerptLater = false;
  // When set, the pass first ranks the matches alone (see `topMatches`): the index of each
  // term's typed form among the expression's phrases, and the number of phrases.
  std::optional<std::vector<int>> typedPhrases;
  int phraseCount = 0;
  // When set (an expression of one term, whose phrases are all alternatives), the ranking
  // statement also counts each phrase's matching rows: its document frequency.
  PhraseRows* phraseRows = nullptr;
  bool matchedAllTerms = true;
  // Session-extending fallback: the moment must belong to a session, and to none of these.
  bool sessionExtending = false;
  std::vector<int64_t> excludedSessions;
  int64_t limit = 0;
};

// tavrel_typed(snapshots_fts, n, rows, p...): -1 when the expression does not have n
// phrases; otherwise 1 when every phrase p has a match in the row (in any column), else 0.
// Given the phrase of each term's typed form, it tells whether the row also matches the
// words as typed, from the instances FTS5 has already read for the row. `rows` is NULL or
// a bound `PhraseRows` whose counts grow by the phrases that match in the row.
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

// Registers tavrel_typed on the connection once (marked in the connection's client data);
// false when FTS5 will not take it.
bool registerTypedFunction(Database& db) {
  static char registered = 0;
  if (sqlite3_get_clientdata(db.raw(), "tavrel_typed")) return true;
  fts5_api* api = nullptr;
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db.raw(), "SELECT fts5(?1)", -1, &statement, nullptr) != SQLITE_OK)
    return false;
  sqlite3_bind_pointer(statement, 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
  sqlite3_step(statement);
  sqlite3_finalize(statement);
  if (!api) return false;
  if (api->xCreateFunction(api, "tavrel_typed", nullptr, typedFunction, nullptr) != SQLITE_OK)
    return false;
  sqlite3_set_clientdata(db.raw(), "tavrel_typed", &registered, nullptr);
  return true;
}

// One search pass. The rows are chosen and ordered first (typed-word test, relevance, time),
// and only the rows kept get their excerpt and text: a snippet computed in the ordering
// statement would cost one tokenisation of every matching moment, not of the kept ones.
std::vector<std::pair<SearchHit, std::optional<std::string>>> runPass(TavrelStore& store,
                                                                      const SearchQuery& q,
                                                                      const Pass& pass) {
  // The conditions on the moment, shared by every statement of the pass.
  std::vector<std::string> conditions;
  StatementArguments conditionArgs;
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

  // The order is: moments that match the typed words first, then by bm25 of the pass's
  // expression (lower is better), then newest first. It is produced group by group (typed,
  // then the others) from FTS5's own relevance order ("ORDER BY rank", whose rank is bm25),
  // so that only the moments on the page are looked up in "snapshots"; ties of score at the
  // page's end are all read and ordered by time.
  struct Ranked {
    SearchHit hit;
    std::optional<std::string> text;
  };
  // A moment's columns as both ranking statements read them.
  auto rankedFromRow = [](const platform::Row& row) {
    Ranked r;
    r.hit.snapshotID = row.getInt64("id");
    r.hit.sessionID = row.getOptionalInt64("session_id");
    r.hit.capturedAt = row.getInt64("captured_at");
    r.hit.appName = row.getString("app_name");
    r.hit.windowTitle = row.getOptionalString("window_title");
    r.hit.url = row.getOptionalString("url");
    r.hit.domain = row.getOptionalString("domain");
    return r;
  };
  auto group = [&](Database& db, std::optional<bool> typed, int64_t wanted) {
    std::vector<Ranked> out;
    if (wanted <= 0) return out;
    // With the order taken from FTS5, the columns (the snippet and the text among them) are
    // computed only for the moments that are read, not for every match.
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
    for (size_t i = 0; i < conditions.size(); ++i) sql += " AND " + conditions[i];
    for (const auto& v : conditionArgs.values()) args.append(v);
    if (typed) {
      sql += std::string(" AND +snapshots_fts.rowid ") + (*typed ? "IN" : "NOT IN") +
             " (SELECT rowid FROM snapshots_fts WHERE snapshots_fts MATCH ?)";
      args.append(*pass.exact);
    }
    sql += "\nORDER BY snapshots_fts.rank";
    auto statement = db.prepare(sql);
    statement->bind(args);
    while (statement->step()) {
      platform::Row row = statement->row();
      double score = row.getOptionalDouble("score").value_or(0);
      if (static_cast<int64_t>(out.size()) >= wanted && score != out.back().hit.rank) break;
      Ranked r = rankedFromRow(row);
      if (!pass.excerptLater) r.hit.excerpt = row.getOptionalString("excerpt").value_or("");
      r.hit.rank = score;
      r.hit.matchedTypedWords = typed.value_or(true);
      r.hit.matchedAllTerms = pass.matchedAllTerms;
      if (pass.readText) r.text = row.getOptionalString("text");
      out.push_back(std::move(r));
    }
    statement->reset();
    std::stable_sort(out.begin(), out.end(), [](const Ranked& a, const Ranked& b) {
      if (a.hit.rank != b.hit.rank) return a.hit.rank < b.hit.rank;
      return a.hit.capturedAt > b.hit.capturedAt;
    });
    if (static_cast<int64_t>(out.size()) > wanted) out.resize(static_cast<size_t>(wanted));
    return out;
  };

  // The fast way: the best matches by (typed, score) from the index alone, with a top-N
  // sort, and only those looked up in "snapshots". It gives the page exactly when enough of
  // them pass the conditions and the last one read ranks strictly below the last one kept
  // (so no unread match could tie with or beat a kept one); otherwise none.
  auto top = [&](Database& db) -> std::optional<std::vector<Ranked>> {
    if (!registerTypedFunction(db)) return std::nullopt;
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
          sqlite3_bind_pointer(statement->raw(), 1, pass.phraseRows, PhraseRows::kPointerType,
                               nullptr);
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
    for (const auto& c : conditions) sql += " AND " + c;
    auto& lookup = db.cachedStatement(sql);
    // True when match `m` ranks strictly below the kept hit `edge`.
    auto below = [](const Ranked& edge, const Match& m) {
      return edge.hit.matchedTypedWords != m.typed ? edge.hit.matchedTypedWords
                                                   : edge.hit.rank < m.score;
    };
    std::vector<Ranked> kept;
    bool whole = false;  // no match after the ones looked up can enter the page
    for (size_t i = 0; i < matches.size() && !whole; ++i) {
      StatementArguments args{matches[i].id};
      for (const auto& v : conditionArgs.values()) args.append(v);
      lookup.bind(args);
      if (lookup.step()) {
        platform::Row row = lookup.row();
        Ranked r = rankedFromRow(row);
        r.hit.rank = matches[i].score;
        r.hit.matchedTypedWords = matches[i].typed;
        r.hit.matchedAllTerms = pass.matchedAllTerms;
        r.text = row.getOptionalString("text");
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
    if (static_cast<int64_t>(kept.size()) > pass.limit)
      kept.resize(static_cast<size_t>(pass.limit));
    return kept;
  };

  return store.dbQueue().read([&](Database& db) {
    std::vector<Ranked> ranked;
    std::optional<std::vector<Ranked>> fast;
    if (pass.typedPhrases && pass.limit > 0) fast = top(db);
    if (fast) {
      ranked = std::move(*fast);
    } else if (pass.exact) {
      ranked = group(db, true, pass.limit);
      auto rest = group(db, false, pass.limit - static_cast<int64_t>(ranked.size()));
      ranked.insert(ranked.end(), rest.begin(), rest.end());
    } else {
      ranked = group(db, std::nullopt, pass.limit);
    }
    std::vector<std::pair<SearchHit, std::optional<std::string>>> rows;
    rows.reserve(ranked.size());
    for (auto& r : ranked) rows.emplace_back(std::move(r.hit), std::move(r.text));
    return rows;
  });
}

// One-row fetches and writes through the connection's statement cache: the same few
// statements run for every passage, window and excerpt of a search.
std::optional<std::string> cachedString(Database& db, const std::string& sql,
                                        const StatementArguments& arguments = {}) {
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

void cachedRun(Database& db, const std::string& sql, const StatementArguments& arguments = {}) {
  auto& statement = db.cachedStatement(sql);
  statement.bind(arguments);
  while (statement.step()) {
  }
  statement.reset();
}

std::unique_ptr<DatabaseQueue> makeTokenizer() {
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

// Counts the occurrences of U+0002 in a text.
int64_t markCount(const std::optional<std::string>& s) {
  if (!s) return 0;
  return static_cast<int64_t>(std::count(s->begin(), s->end(), '\x02'));
}

}  // namespace

bool looksLikeBundleID(const std::string& text) {
  if (text.find('.') == std::string::npos) return false;
  for (std::string_view g : platform::graphemes(text)) {
    if (platform::isWhiteSpace(platform::firstCodePoint(g))) return false;
  }
  return true;
}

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

std::pair<int64_t, std::map<size_t, int64_t>> PassageRanking::counts(
    const std::optional<std::string>& title, const std::optional<std::string>& url,
    const std::string& passage) {
  if (!tokenizer_) tokenizer_ = makeTokenizer();
  return tokenizer_->write([&](Database& db) {
    cachedRun(db, "DELETE FROM tok");
    cachedRun(db, "INSERT INTO tok(rowid, text, window_title, url) VALUES (1, ?, ?, ?)",
              {passage, platform::dbValue(title), platform::dbValue(url)});
    int64_t length = cachedInt64(db, "SELECT count(*) FROM tok_inst WHERE doc = 1").value_or(0);
    std::map<size_t, int64_t> frequency;
    for (size_t i = 0; i < phrases_.size(); ++i) {
      int64_t count = 0;
      for (int column = 0; column < 3; ++column) {
        count +=
            markCount(cachedString(db,
                                   "SELECT highlight(tok, " + std::to_string(column) +
                                       ", ?, ?) FROM tok WHERE tok MATCH ? AND rowid = 1",
                                   {std::string("\x02"), std::string("\x03"), phrases_[i].first}));
      }
      if (count >= 1) frequency[i] = count;
    }
    return std::make_pair(length, frequency);
  });
}

// ---- Counting in memory
//
// The index's tokenizer is run directly, through the fts5_api of a private in-memory
// connection, on each long text, its title and its URL once. A phrase matches at a token
// position when every one of its query tokens equals the document token at that position
// and the following ones (the last token of a prefix phrase need only begin the document
// token): exactly how FTS5 finds phrase instances. The instances are then walked as
// highlight() walks them (overlapping instances merge; a match that starts at the very
// byte where the previous one ended continues it), so the counts and offsets are those the
// statements read from SQLite. Each phrase token is one bit of a 64-bit mask; every
// document token carries the mask of the phrase tokens it matches.

namespace {

// FTS5 truncates longer tokens to this many bytes, in the index and in queries alike.
constexpr int kMaxTokenBytes = 32768;

struct Token {
  int32_t start = 0;  // byte offsets in the text the token came from
  int32_t end = 0;
  uint64_t mask = 0;  // the phrase tokens this token matches
};

// A merged run of instances (token positions, inclusive), as highlight() opens one mark.
struct Instance {
  int32_t first = 0;
  int32_t last = 0;
};

}  // namespace

struct PassageRanking::Matcher {
  std::unique_ptr<Database> db;
  // The index's tokenizer: "porter" over "unicode61 remove_diacritics 2".
  fts5_tokenizer api{};
  Fts5Tokenizer* tokenizer = nullptr;
  // The same "unicode61 remove_diacritics 2" alone: the words before stemming.
  fts5_tokenizer wordsApi{};
  Fts5Tokenizer* words = nullptr;
  // The first bytes of the phrase tokens.
  std::array<bool, 256> firstBytes{};

  struct Phrase {
    std::vector<std::string> tokens;
    bool prefix = false;
    int firstBit = 0;
  };
  std::vector<Phrase> phrases;
  std::unordered_map<std::string_view, uint64_t> exact;
  std::vector<std::pair<std::string_view, uint64_t>> prefixes;

  ~Matcher() {
    if (tokenizer) api.xDelete(tokenizer);
    if (words) wordsApi.xDelete(words);
  }

  // Runs the index's tokenizer over `text` and calls `onToken(bytes, start, end)` for each
  // token; false when the tokenizer failed or gave a colocated token (not mirrored here).
  template <class F>
  bool tokenize(std::string_view text, int flags, F&& onToken) {
    return tokenizeWith(api, tokenizer, text, flags, std::forward<F>(onToken));
  }

  template <class F>
  static bool tokenizeWith(const fts5_tokenizer& api, Fts5Tokenizer* tokenizer,
                           std::string_view text, int flags, F&& onToken) {
    struct Context {
      std::remove_reference_t<F>* onToken;
      bool colocated = false;
    } context{&onToken};
    auto callback = [](void* ctx, int tflags, const char* token, int size, int start,
                       int end) -> int {
      auto* c = static_cast<Context*>(ctx);
      if (tflags & FTS5_TOKEN_COLOCATED) {
        c->colocated = true;
        return SQLITE_OK;
      }
      (*c->onToken)(std::string_view(token, static_cast<size_t>(std::min(size, kMaxTokenBytes))),
                    start, end);
      return SQLITE_OK;
    };
    if (text.size() > static_cast<size_t>(INT32_MAX / 2)) return false;
    int rc = api.xTokenize(tokenizer, &context, flags, text.data(), static_cast<int>(text.size()),
                           callback);
    return rc == SQLITE_OK && !context.colocated;
  }

  uint64_t maskOf(std::string_view token) const {
    uint64_t mask = 0;
    if (auto it = exact.find(token); it != exact.end()) mask |= it->second;
    for (const auto& [prefix, bits] : prefixes) {
      if (token.substr(0, prefix.size()) == prefix) mask |= bits;
    }
    return mask;
  }

  // The document tokens of `text[from, to)`, appended with absolute byte offsets.
  //
  // The words are split by unicode61 alone, and only the words whose stem could match a
  // phrase token are stemmed (by the index's tokenizer, over the word's own bytes, which
  // give that one word again). The porter step leaves a word of fewer than 3 or more than
  // 64 bytes as it is; otherwise it only rewrites an ASCII ending ("s", "ed", "ing",
  // "ational", a final "y", "e" or "l", ...) and keeps at least the stem before it, which is
  // never empty. So a word that ends in a byte above 0x7F is its own stem, and a stem
  // always begins with its word's first byte: a word whose first byte begins no phrase
  // token matches none.
  bool documentTokens(const std::string& text, int32_t from, int32_t to, std::vector<Token>& out) {
    bool stemmed = true;
    bool ok = tokenizeWith(
        wordsApi, words,
        std::string_view(text).substr(static_cast<size_t>(from), static_cast<size_t>(to - from)),
        FTS5_TOKENIZE_DOCUMENT, [&](std::string_view t, int start, int end) {
          uint64_t mask = 0;
          if (t.size() < 3 || t.size() > 64 || static_cast<unsigned char>(t.back()) > 0x7f) {
            mask = maskOf(t);
          } else if (firstBytes[static_cast<unsigned char>(t.front())]) {
            int n = 0;
            std::string_view word(text.data() + from + start, static_cast<size_t>(end - start));
            stemmed = tokenize(word, FTS5_TOKENIZE_DOCUMENT,
                               [&](std::string_view stem, int, int) {
                                 ++n;
                                 mask = maskOf(stem);
                               }) &&
                      n == 1 && stemmed;
          }
          out.push_back({from + start, from + end, mask});
        });
    return ok && stemmed;
  }

  // The instances of phrase `p` among `tokens[lo, hi)`, in position order.
  void instances(const std::vector<Token>& tokens, size_t lo, size_t hi, size_t p,
                 std::vector<Instance>& out) const {
    const Phrase& phrase = phrases[p];
    size_t n = phrase.tokens.size();
    if (hi - lo < n) return;
    uint64_t firstBit = uint64_t{1} << phrase.firstBit;
    for (size_t i = lo; i + n <= hi; ++i) {
      if (!(tokens[i].mask & firstBit)) continue;
      bool all = true;
      for (size_t k = 1; k < n && all; ++k) all = tokens[i + k].mask & (firstBit << k);
      if (all) out.push_back({static_cast<int32_t>(i - lo), static_cast<int32_t>(i - lo + n - 1)});
    }
  }

  // highlight()'s walk over `tokens[lo, hi)` with the instances (positions relative to lo,
  // sorted by first position): calls onOpen(byte) and onClose(byte) where it would insert
  // its marks.
  template <class Open, class Close>
  static void highlight(const std::vector<Token>& tokens, size_t lo, size_t hi,
                        const std::vector<Instance>& instances, int32_t columnStart, Open&& onOpen,
                        Close&& onClose) {
    size_t next = 0;
    int32_t iterStart = -1, iterEnd = -1;
    auto advance = [&] {  // the coalesced instance iterator
      iterStart = iterEnd = -1;
      while (next < instances.size()) {
        const Instance& in = instances[next];
        if (iterStart < 0) {
          iterStart = in.first;
          iterEnd = in.last;
        } else if (in.first <= iterEnd) {
          iterEnd = std::max(iterEnd, in.last);
        } else {
          break;
        }
        ++next;
      }
    };
    advance();
    bool open = false;
    int32_t copied = columnStart;
    for (size_t i = lo; i < hi; ++i) {
      if (!open && iterStart < 0) break;
      auto position = static_cast<int32_t>(i - lo);
      const Token& t = tokens[i];
      if (open && (position <= iterStart || iterStart < 0) && t.start > copied) {
        onClose(copied);
        open = false;
      }
      if (position == iterStart && !open) {
        onOpen(t.start);
        copied = t.start;
        open = true;
      }
      if (position == iterEnd) {
        copied = t.end;
        advance();
      }
    }
    if (open) onClose(copied);
  }

  // The number of marks highlight() opens for phrase `p` over tokens[lo, hi).
  int64_t marks(const std::vector<Token>& tokens, size_t lo, size_t hi, size_t p,
                std::vector<Instance>& scratch, int32_t columnStart) const {
    scratch.clear();
    instances(tokens, lo, hi, p, scratch);
    if (scratch.empty()) return 0;
    int64_t count = 0;
    highlight(
        tokens, lo, hi, scratch, columnStart, [&](int32_t) { ++count; }, [](int32_t) {});
    return count;
  }
};

namespace {

// Makes the in-memory matcher, or none when a phrase cannot be matched in memory.
std::unique_ptr<PassageRanking::Matcher> makeMatcher(
    const std::vector<std::pair<std::string, int>>& phrases) {
  auto m = std::make_unique<PassageRanking::Matcher>();
  m->db = std::make_unique<Database>(":memory:", TavrelStore::ownedDatabaseConfiguration());
  fts5_api* api = nullptr;
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(m->db->raw(), "SELECT fts5(?1)", -1, &statement, nullptr) != SQLITE_OK)
    return nullptr;
  sqlite3_bind_pointer(statement, 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
  sqlite3_step(statement);
  sqlite3_finalize(statement);
  if (!api) return nullptr;
  void* userData = nullptr;
  if (api->xFindTokenizer(api, "porter", &userData, &m->api) != SQLITE_OK) return nullptr;
  const char* arguments[] = {"unicode61", "remove_diacritics", "2"};
  if (m->api.xCreate(userData, arguments, 3, &m->tokenizer) != SQLITE_OK) {
    m->tokenizer = nullptr;
    return nullptr;
  }
  if (api->xFindTokenizer(api, "unicode61", &userData, &m->wordsApi) != SQLITE_OK) return nullptr;
  if (m->wordsApi.xCreate(userData, arguments + 1, 2, &m->words) != SQLITE_OK) {
    m->words = nullptr;
    return nullptr;
  }
  // Each phrase is one quoted string, with a star for a prefix.
  int bits = 0;
  for (const auto& [expression, term] : phrases) {
    PassageRanking::Matcher::Phrase phrase;
    std::string_view e = expression;
    if (e.ends_with('*')) {
      phrase.prefix = true;
      e.remove_suffix(1);
    }
    if (e.size() < 2 || e.front() != '"' || e.back() != '"') return nullptr;
    e = e.substr(1, e.size() - 2);
    std::string text;
    for (size_t i = 0; i < e.size(); ++i) {
      if (e[i] == '"') {
        if (i + 1 >= e.size() || e[i + 1] != '"') return nullptr;
        ++i;
      }
      text += e[i];
    }
    int flags = FTS5_TOKENIZE_QUERY | (phrase.prefix ? FTS5_TOKENIZE_PREFIX : 0);
    if (!m->tokenize(text, flags,
                     [&](std::string_view t, int, int) { phrase.tokens.emplace_back(t); }))
      return nullptr;
    if (phrase.tokens.empty() || bits + static_cast<int>(phrase.tokens.size()) > 64) return nullptr;
    phrase.firstBit = bits;
    bits += static_cast<int>(phrase.tokens.size());
    for (const auto& t : phrase.tokens) {
      if (t.empty()) return nullptr;
      m->firstBytes[static_cast<unsigned char>(t.front())] = true;
    }
    m->phrases.push_back(std::move(phrase));
  }
  for (const auto& phrase : m->phrases) {
    for (size_t k = 0; k < phrase.tokens.size(); ++k) {
      uint64_t bit = uint64_t{1} << (phrase.firstBit + static_cast<int>(k));
      if (phrase.prefix && k + 1 == phrase.tokens.size()) {
        auto it = std::find_if(m->prefixes.begin(), m->prefixes.end(),
                               [&](const auto& p) { return p.first == phrase.tokens[k]; });
        if (it == m->prefixes.end()) {
          m->prefixes.emplace_back(phrase.tokens[k], bit);
        } else {
          it->second |= bit;
        }
      } else {
        m->exact[phrase.tokens[k]] |= bit;
      }
    }
  }
  return m;
}

// Texts with bytes that highlight() output cannot carry faithfully (NUL ends its copy;
// U+0002 and U+0003 are the marks themselves) are counted by the statements.
bool mirrorable(std::string_view s) {
  return s.find_first_of(std::string_view("\0\x02\x03", 3)) == std::string_view::npos &&
         s.size() < static_cast<size_t>(INT32_MAX / 2);
}

// The characters (grapheme clusters) of a text, as byte offsets. A text in which every
// byte is a character of its own (ASCII without CR LF: its character count equals its byte
// count) needs no table.
struct Characters {
  int64_t count = 0;
  bool identity = false;
  std::vector<int32_t> charAt;  // byte offset of each character, and the text's size last

  int32_t byteOf(int64_t index) const {
    return identity ? static_cast<int32_t>(index) : charAt[static_cast<size_t>(index)];
  }
  // The index of the character that starts at `byte`; -1 when none does.
  int32_t indexOf(int32_t byte) const {
    if (identity) return byte;
    auto it = std::lower_bound(charAt.begin(), charAt.end(), byte);
    return it != charAt.end() && *it == byte ? static_cast<int32_t>(it - charAt.begin()) : -1;
  }
};

Characters charactersOf(const std::string& text) {
  Characters c;
  bool ascii = std::all_of(text.begin(), text.end(),
                           [](char b) { return static_cast<unsigned char>(b) < 0x80; });
  if (ascii && platform::graphemeCount(text) == text.size()) {
    c.identity = true;
    c.count = static_cast<int64_t>(text.size());
    return c;
  }
  std::vector<std::string_view> chars = platform::graphemes(text);
  c.count = static_cast<int64_t>(chars.size());
  c.charAt.reserve(chars.size() + 1);
  for (size_t i = 0; i < chars.size(); ++i) {
    auto at = static_cast<int32_t>(chars[i].data() - text.data());
    c.charAt.push_back(at);
  }
  c.charAt.push_back(static_cast<int32_t>(text.size()));
  return c;
}

// One long candidate, tokenized once: the text's characters and tokens, and the matches
// per phrase in its title and URL.
struct Candidate {
  const std::string* text = nullptr;
  Characters chars;
  std::vector<Token> tokens;
  int64_t extraLength = 0;           // tokens of title and URL
  std::vector<int64_t> extraCounts;  // per phrase, matches in title and URL
};

bool prepareCandidate(PassageRanking::Matcher& m, const std::string& text, Characters chars,
                      const std::optional<std::string>& title,
                      const std::optional<std::string>& url, Candidate& c) {
  if (!mirrorable(text) || (title && !mirrorable(*title)) || (url && !mirrorable(*url)))
    return false;
  c.text = &text;
  c.chars = std::move(chars);
  if (!m.documentTokens(text, 0, static_cast<int32_t>(text.size()), c.tokens)) return false;
  c.extraCounts.assign(m.phrases.size(), 0);
  std::vector<Instance> scratch;
  for (const auto* column : {&title, &url}) {
    if (!*column) continue;
    std::vector<Token> tokens;
    if (!m.documentTokens(**column, 0, static_cast<int32_t>((*column)->size()), tokens))
      return false;
    c.extraLength += static_cast<int64_t>(tokens.size());
    for (size_t p = 0; p < m.phrases.size(); ++p)
      c.extraCounts[p] += m.marks(tokens, 0, tokens.size(), p, scratch, 0);
  }
  return true;
}

// Offsets (in characters) where highlight() opens a mark for term `term` in the text; none
// when a mark would fall inside a character (the marked text would then split it).
std::optional<std::vector<int64_t>> termOffsets(
    const PassageRanking::Matcher& m, const std::vector<std::pair<std::string, int>>& phrases,
    const Candidate& c, size_t term) {
  std::vector<Instance> all;
  for (size_t p = 0; p < phrases.size(); ++p) {
    if (static_cast<size_t>(phrases[p].second) == term)
      m.instances(c.tokens, 0, c.tokens.size(), p, all);
  }
  std::stable_sort(all.begin(), all.end(),
                   [](const Instance& a, const Instance& b) { return a.first < b.first; });
  std::vector<int64_t> offsets;
  bool exact = true;
  PassageRanking::Matcher::highlight(
      c.tokens, 0, c.tokens.size(), all, 0,
      [&](int32_t byte) {
        int32_t index = c.chars.indexOf(byte);
        if (index < 0) exact = false;
        offsets.push_back(index);
      },
      [&](int32_t byte) {
        if (c.chars.indexOf(byte) < 0) exact = false;
      });
  if (!exact) return std::nullopt;
  return offsets;
}

// Token count and matches per phrase of the passage from character `start` to `end`: the
// text's own tokens that lie wholly inside, and the tokens of the two cut pieces at its
// edges tokenized on their own, as tokenizing the passage alone would give them.
bool windowCounts(PassageRanking::Matcher& m, const Candidate& c, int64_t start, int64_t end,
                  std::vector<Token>& passage, std::vector<Instance>& scratch, int64_t& length,
                  std::map<size_t, int64_t>& frequency) {
  int32_t from = c.chars.byteOf(start);
  int32_t to = c.chars.byteOf(end);
  auto first = std::lower_bound(c.tokens.begin(), c.tokens.end(), from,
                                [](const Token& t, int32_t b) { return t.start < b; });
  auto past = std::upper_bound(c.tokens.begin(), c.tokens.end(), to,
                               [](int32_t b, const Token& t) { return b < t.end; });
  passage.clear();
  if (first < past) {
    if (!m.documentTokens(*c.text, from, first->start, passage)) return false;
    passage.insert(passage.end(), first, past);
    if (!m.documentTokens(*c.text, (past - 1)->end, to, passage)) return false;
  } else if (!m.documentTokens(*c.text, from, to, passage)) {
    return false;
  }
  length = static_cast<int64_t>(passage.size()) + c.extraLength;
  frequency.clear();
  for (size_t p = 0; p < m.phrases.size(); ++p) {
    int64_t count = m.marks(passage, 0, passage.size(), p, scratch, from) + c.extraCounts[p];
    if (count >= 1) frequency[p] = count;
  }
  return true;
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
  auto windows =
      PassageRank::candidateWindows(matches, static_cast<int64_t>(chars.size()), kWindow);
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
  auto windows = PassageRank::candidateWindows(matches, c.chars.count, kWindow);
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

std::optional<PassageOutcome> bestPassageOutcome(TavrelStore& store, int64_t snapshotID,
                                                 const std::string& text,
                                                 const std::optional<std::string>& windowTitle,
                                                 const std::optional<std::string>& url,
                                                 PassageRanking& ranking,
                                                 const PassageRank::Stats& stats) {
  return outcomeOf(store, snapshotID, text, charactersOf(text), windowTitle, url, ranking, stats);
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
  double k = lengthFactor(stats, counts.titleAndURLTokens);
  double sum = 0;
  for (size_t p = 0; p < phrases; ++p) {
    double t = static_cast<double>(counts.instances[p]) + 2;
    sum += t * 2.2 * idfOf(store, ranking, stats, p) / (t + k);
  }
  return -sum * (1 + 1e-9);
}

std::optional<std::unordered_map<int64_t, IndexCounts>> indexCounts(TavrelStore& store,
                                                                    const std::string& expression,
                                                                    size_t phraseCount,
                                                                    size_t cap) {
  PhraseRows tally;
  tally.rows.assign(phraseCount, 0);
  bool ok = store.dbQueue().read([&](Database& db) {
    if (!registerTypedFunction(db)) return false;
    auto statement =
        db.prepare("SELECT tavrel_typed(snapshots_fts, " + std::to_string(phraseCount) +
                   ", ?) AS typed FROM snapshots_fts WHERE snapshots_fts MATCH ?");
    statement->bind({DatabaseValue{}, expression});
    sqlite3_bind_pointer(statement->raw(), 1, &tally, PhraseRows::kPointerType, nullptr);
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
    if (token && db.fetchInt64("SELECT count(*) FROM temp.sqlite_master WHERE name = ?",
                               {std::string(kVocabularyRows)})
                         .value_or(0) > 0) {
      auto& statement = db.cachedStatement(std::string("SELECT doc FROM temp.") + kVocabularyRows +
                                           " WHERE term = ?");
      statement.bind({*token});
      int64_t n = statement.step() ? statement.row().getOptionalInt64("doc").value_or(0) : 0;
      statement.reset();
      return n;
    }
    auto& statement =
        db.cachedStatement("SELECT count(*) AS n FROM snapshots_fts WHERE snapshots_fts MATCH ?");
    statement.bind({phrases_[phrase].first});
    int64_t n = statement.step() ? statement.row().getOptionalInt64("n").value_or(0) : 0;
    statement.reset();
    return n;
  });
  documentFrequencies_[phrase] = df;
  return df;
}

PassageRanking::Mode PassageRanking::mode() {
  if (mode_ == Mode::tokens && !matcherTried_) {
    matcherTried_ = true;
    matcher_ = makeMatcher(phrases_);
  }
  return mode_ == Mode::tokens && matcher_ ? Mode::tokens : Mode::statements;
}

std::optional<std::pair<int64_t, std::map<size_t, int64_t>>> PassageRanking::countsByTokens(
    const std::optional<std::string>& title, const std::optional<std::string>& url,
    const std::string& text, int64_t start, int64_t end) {
  if (mode() != Mode::tokens) return std::nullopt;
  Candidate c;
  if (!prepareCandidate(*matcher_, text, charactersOf(text), title, url, c)) return std::nullopt;
  if (start < 0 || end < start || end > c.chars.count) return std::nullopt;
  std::vector<Token> passage;
  std::vector<Instance> scratch;
  std::pair<int64_t, std::map<size_t, int64_t>> out;
  if (!windowCounts(*matcher_, c, start, end, passage, scratch, out.first, out.second))
    return std::nullopt;
  return out;
}

std::optional<std::vector<int64_t>> PassageRanking::offsetsByTokens(const std::string& text,
                                                                    size_t term) {
  if (mode() != Mode::tokens) return std::nullopt;
  Candidate c;
  if (!prepareCandidate(*matcher_, text, charactersOf(text), std::nullopt, std::nullopt, c))
    return std::nullopt;
  return termOffsets(*matcher_, phrases_, c, term);
}

std::string PassageRanking::excerpt(const std::string& window) {
  auto expression = FTSQuery::expression(terms_, FTSQuery::Combination::any);
  if (!expression) return window;
  // One scratch table serves every excerpt of the search: the snippet of row 1 depends only
  // on that row's text and the expression.
  if (!excerpts_) {
    excerpts_ =
        std::make_unique<DatabaseQueue>(":memory:", TavrelStore::ownedDatabaseConfiguration());
    excerpts_->write([](Database& db) {
      db.execute(std::string("CREATE VIRTUAL TABLE ex USING fts5(text, tokenize = '") + kTokenizer +
                 "')");
    });
  }
  auto snippet = excerpts_->write([&](Database& db) {
    cachedRun(db, "DELETE FROM ex");
    cachedRun(db, "INSERT INTO ex(rowid, text) VALUES (1, ?)", {window});
    return cachedString(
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
  if (!tokenizer_) tokenizer_ = makeTokenizer();
  return tokenizer_
      ->write([&](Database& db) {
        cachedRun(db, "DELETE FROM tok");
        cachedRun(db, "INSERT INTO tok(rowid, text, window_title, url) VALUES (1, ?, ?, ?)",
                  {platform::dbValue(text), platform::dbValue(title), platform::dbValue(url)});
        return cachedString(
            db,
            "SELECT snippet(tok, -1, '«', '»', '…', 24) FROM tok WHERE tok MATCH ? AND rowid = 1",
            {expression});
      })
      .value_or("");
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

PassageRank::Stats passageStats(TavrelStore& store) {
  return store.dbQueue().write([](Database& db) {
    PassageRank::Stats stats;
    stats.documentCount = db.fetchInt64("SELECT count(*) FROM snapshots").value_or(0);
    db.execute(std::string("CREATE VIRTUAL TABLE IF NOT EXISTS temp.") + kVocabularyRows +
               " USING fts5vocab(main, snapshots_fts, row)");
    std::optional<int64_t> tokens = indexedTokenTotal(db);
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

std::vector<int64_t> matchOffsets(TavrelStore& store, int64_t snapshotID,
                                  const std::string& expression) {
  auto text = store.dbQueue().read([&](Database& db) {
    return cachedString(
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
  if (text && text->size() > kLongText) chars = charactersOf(*text);
  if (chars.count > static_cast<int64_t>(kLongText)) {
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
    if (text && text->size() > kLongText) {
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

// `reorderByBestPassage`; with the index's counts of the candidates, only the first `shown`
// hits are returned, and only the candidates that can be among them are scored.
std::vector<SearchHit> reorder(
    TavrelStore& store, const std::vector<std::pair<SearchHit, std::optional<std::string>>>& rows,
    PassageRanking& ranking, size_t shown, const PhraseRows* index) {
  std::vector<SearchHit> out;
  if (rows.empty()) return out;
  size_t candidates = std::min(rows.size(), kCandidates);
  bool anyLong = false;
  for (size_t i = 0; i < candidates && !anyLong; ++i) {
    const auto& text = rows[i].second;
    anyLong = text && text->size() > kLongText && platform::graphemeCount(*text) > kLongText;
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

}  // namespace

std::vector<SearchHit> reorderByBestPassage(
    TavrelStore& store, const std::vector<std::pair<SearchHit, std::optional<std::string>>>& rows,
    PassageRanking& ranking, size_t shown) {
  return reorder(store, rows, ranking, shown, nullptr);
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
    // The phrase of each term's typed form; the ranking's phrases are the all-words
    // expression's, in its order.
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
    if (typed.size() == terms.size()) {
      allWords.typedPhrases = std::move(typed);
      allWords.phraseCount = static_cast<int>(phrases.size());
    }
  }
  allWords.limit = std::max<int64_t>(q.limit, static_cast<int64_t>(kCandidates));
  // With one term, every moment that holds one of its phrases matches the expression, so
  // the ranking statement, which visits them all, counts each phrase's moments on the way.
  // Worth it only for a phrase that is not one whole token (whose count the vocabulary
  // gives at once): a prefix, or several tokens. Whenever the statement calls its typed
  // words function anyway, that function also keeps the index's counts of each matching
  // moment, so that the re-ranking can pass over the candidates that cannot reach the page.
  PhraseRows phraseRows;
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
  std::vector<SearchHit> hits =
      reorder(store, rows, ranking, q.limit >= 0 ? static_cast<size_t>(q.limit) : SIZE_MAX,
              allWords.phraseRows);
  if (q.limit >= 0 && hits.size() > static_cast<size_t>(q.limit))
    hits.resize(static_cast<size_t>(q.limit));
  if (allWords.excerptLater) {
    // The row excerpts of the hits shown (a passage excerpt is never empty).
    std::map<int64_t, size_t> rowOf;
    for (size_t i = 0; i < rows.size(); ++i) rowOf.emplace(rows[i].first.snapshotID, i);
    for (auto& hit : hits) {
      if (!hit.excerpt.empty()) continue;
      auto it = rowOf.find(hit.snapshotID);
      if (it != rowOf.end())
        hit.excerpt = ranking.rowExcerpt(*all, rows[it->second].second, hit.windowTitle, hit.url);
    }
  }

  if (q.fallback != SearchFallback::anyTerm || terms.size() < 2) return hits;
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

}  // namespace tavrel::store
