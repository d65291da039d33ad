#include "store/snapshots/search.h"

#include <algorithm>
#include <cmath>
#include <set>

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

bool isBlankSearch(const std::optional<std::string>& s) {
  return !s || platform::trimmed(*s, platform::TrimSet::whitespacesAndNewlines).empty();
}

struct Pass {
  std::string expression;
  std::optional<std::string> exact;
  bool readText = false;
  bool matchedAllTerms = true;
  // Session-extending fallback: the moment must belong to a session, and to none of these.
  bool sessionExtending = false;
  std::vector<int64_t> excludedSessions;
  int64_t limit = 0;
};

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
    sql +=
        "snippet(snapshots_fts, -1, '«', '»', '…', 24) AS excerpt, snapshots_fts.rank AS "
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
      Ranked r;
      r.hit.snapshotID = row.getInt64("id");
      r.hit.sessionID = row.getOptionalInt64("session_id");
      r.hit.capturedAt = row.getInt64("captured_at");
      r.hit.appName = row.getString("app_name");
      r.hit.windowTitle = row.getOptionalString("window_title");
      r.hit.url = row.getOptionalString("url");
      r.hit.domain = row.getOptionalString("domain");
      r.hit.excerpt = row.getOptionalString("excerpt").value_or("");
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

  return store.dbQueue().read([&](Database& db) {
    std::vector<Ranked> ranked;
    if (pass.exact) {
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

std::string passageExcerpt(const std::string& window, const PassageRanking& ranking) {
  auto expression = FTSQuery::expression(ranking.terms(), FTSQuery::Combination::any);
  if (!expression) return window;
  DatabaseQueue queue(":memory:", TavrelStore::ownedDatabaseConfiguration());
  auto snippet = queue.write([&](Database& db) {
    db.execute(std::string("CREATE VIRTUAL TABLE ex USING fts5(text, tokenize = '") + kTokenizer +
               "')");
    db.execute("INSERT INTO ex(rowid, text) VALUES (1, ?)", {window});
    return db.fetchString(
        "SELECT snippet(ex, 0, '«', '»', '…', 24) FROM ex WHERE ex MATCH ? AND rowid = 1",
        {*expression});
  });
  return snippet ? *snippet : window;
}

struct Outcome {
  double score;
  std::string excerpt;
};

std::optional<Outcome> bestPassageOutcome(TavrelStore& store, int64_t snapshotID,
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

  auto windowText = [&](const PassageRank::Passage& p) {
    std::string s;
    for (int64_t i = p.start; i < p.end; ++i) s.append(chars[static_cast<size_t>(i)]);
    return s;
  };
  std::optional<double> best;
  size_t bestIndex = 0;
  for (size_t w = 0; w < windows.size(); ++w) {
    std::string passage = windowText(windows[w]);
    auto [length, frequency] = ranking.counts(windowTitle, url, passage);
    double sum = 0;
    for (const auto& [phrase, tf] : frequency) {
      int64_t df = ranking.documentFrequency(store, phrase);
      double ratio =
          (static_cast<double>(stats.documentCount - df) + 0.5) / (static_cast<double>(df) + 0.5);
      double idf = std::log(ratio);
      if (!(idf > 0)) idf = 0.000001;
      double k = stats.averageLength == 0
                     ? 0.3
                     : 1.2 * (0.25 + 0.75 * static_cast<double>(length) / stats.averageLength);
      double t = static_cast<double>(tf);
      sum += t * 2.2 * idf / (t + k);
    }
    double score = -sum;
    if (!best || score < *best) {
      best = score;
      bestIndex = w;
    }
  }
  return Outcome{*best, passageExcerpt(windowText(windows[bestIndex]), ranking)};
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
  std::set<int64_t> seen;
  for (const auto& [offset, term] : pairs) {
    if (!seen.insert(offset).second) continue;
    int64_t start = std::min(offset, latestStart);
    int64_t end = std::min(start + width, textCount);
    std::set<int> present;
    for (const auto& [o, t] : pairs) {
      if (o >= start && o < end) present.insert(t);
    }
    int count = static_cast<int>(present.size());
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

PassageRanking::PassageRanking(std::vector<FTSQuery::Term> terms) : terms_(std::move(terms)) {
  for (size_t j = 0; j < terms_.size(); ++j) {
    for (auto& p : FTSQuery::phrases(terms_[j]))
      phrases_.emplace_back(std::move(p), static_cast<int>(j));
  }
}

PassageRanking::~PassageRanking() = default;

std::pair<int64_t, std::map<size_t, int64_t>> PassageRanking::counts(
    const std::optional<std::string>& title, const std::optional<std::string>& url,
    const std::string& passage) {
  if (!tokenizer_) tokenizer_ = makeTokenizer();
  return tokenizer_->write([&](Database& db) {
    db.execute("DELETE FROM tok");
    db.execute("INSERT INTO tok(rowid, text, window_title, url) VALUES (1, ?, ?, ?)",
               {passage, platform::dbValue(title), platform::dbValue(url)});
    int64_t length = db.fetchInt64("SELECT count(*) FROM tok_inst WHERE doc = 1").value_or(0);
    std::map<size_t, int64_t> frequency;
    for (size_t i = 0; i < phrases_.size(); ++i) {
      int64_t count = 0;
      for (int column = 0; column < 3; ++column) {
        count += markCount(
            db.fetchString("SELECT highlight(tok, " + std::to_string(column) +
                               ", ?, ?) FROM tok WHERE tok MATCH ? AND rowid = 1",
                           {std::string("\x02"), std::string("\x03"), phrases_[i].first}));
      }
      if (count >= 1) frequency[i] = count;
    }
    return std::make_pair(length, frequency);
  });
}

int64_t PassageRanking::documentFrequency(TavrelStore& store, size_t phrase) {
  auto it = documentFrequencies_.find(phrase);
  if (it != documentFrequencies_.end()) return it->second;
  int64_t df = store.dbQueue().read([&](Database& db) {
    return db
        .fetchInt64("SELECT count(*) FROM snapshots_fts WHERE snapshots_fts MATCH ?",
                    {phrases_[phrase].first})
        .value_or(0);
  });
  documentFrequencies_[phrase] = df;
  return df;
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
    return db.fetchString(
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

std::vector<SearchHit> reorderByBestPassage(
    TavrelStore& store, const std::vector<std::pair<SearchHit, std::optional<std::string>>>& rows,
    PassageRanking& ranking) {
  std::vector<SearchHit> out;
  if (rows.empty()) return out;
  size_t candidates = std::min(rows.size(), kCandidates);
  bool anyLong = false;
  for (size_t i = 0; i < candidates && !anyLong; ++i) {
    const auto& text = rows[i].second;
    anyLong = text && platform::graphemeCount(*text) > kLongText;
  }
  if (!anyLong) {
    for (const auto& r : rows) out.push_back(r.first);
    return out;
  }
  PassageRank::Stats stats = passageStats(store);
  struct Keyed {
    size_t position;
    double key;
    SearchHit hit;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(candidates);
  for (size_t i = 0; i < candidates; ++i) {
    SearchHit hit = rows[i].first;
    double key = hit.rank;
    const auto& text = rows[i].second;
    if (text && platform::graphemeCount(*text) > kLongText) {
      auto outcome = bestPassageOutcome(store, hit.snapshotID, *text, hit.windowTitle, hit.url,
                                        ranking, stats);
      if (outcome && outcome->score < hit.rank) {
        key = outcome->score;
        hit.rank = outcome->score;
        hit.excerpt = outcome->excerpt;
      }
    }
    keyed.push_back({i, key, std::move(hit)});
  }
  std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    if (a.hit.matchedTypedWords != b.hit.matchedTypedWords) return a.hit.matchedTypedWords;
    if (a.key != b.key) return a.key < b.key;
    return a.position < b.position;
  });
  for (auto& k : keyed) out.push_back(std::move(k.hit));
  for (size_t i = candidates; i < rows.size(); ++i) out.push_back(rows[i].first);
  return out;
}

std::vector<SearchHit> search(TavrelStore& store, const SearchQuery& q) {
  auto terms = FTSQuery::rankedTerms(q.query, true, q.groupedNumbers);
  auto all = FTSQuery::expression(terms, FTSQuery::Combination::all);
  if (!all) return {};
  auto exact = FTSQuery::exactPriorityExpression(terms, FTSQuery::Combination::all);
  PassageRanking ranking(terms);

  Pass allWords;
  allWords.expression = *all;
  allWords.exact = exact;
  allWords.readText = true;
  allWords.limit = std::max<int64_t>(q.limit, static_cast<int64_t>(kCandidates));
  auto rows = runPass(store, q, allWords);
  std::vector<SearchHit> hits = reorderByBestPassage(store, rows, ranking);
  if (q.limit >= 0 && hits.size() > static_cast<size_t>(q.limit))
    hits.resize(static_cast<size_t>(q.limit));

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
