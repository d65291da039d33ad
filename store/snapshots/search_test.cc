#include "store/snapshots/search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "platform/text.h"
#include "store/snapshots/passage_ranking.h"
#include "store/snapshots/snapshots.h"

namespace tavrel::store {
namespace {

class SearchTest : public ::testing::Test {
 protected:
  void SetUp() override { store_ = TavrelStore::inMemory(); }

  int64_t add(int64_t at, std::string text, std::string app = "Safari",
              std::string bundle = "com.apple.Safari",
              std::optional<int64_t> session = std::nullopt,
              std::optional<std::string> domain = std::nullopt,
              SnapshotSource source = SnapshotSource::ax) {
    SnapshotRecord::Init init;
    init.capturedAt = at;
    init.appBundleID = std::move(bundle);
    init.appName = std::move(app);
    init.text = std::move(text);
    init.sessionID = session;
    init.domain = std::move(domain);
    init.source = source;
    return insertSnapshot(*store_, SnapshotRecord::make(std::move(init)));
  }

  int64_t newSession(int64_t start) {
    SessionRecord s;
    s.startedAt = start;
    s.appBundleID = "com.apple.Safari";
    s.key = "k" + std::to_string(start);
    return openSession(*store_, s);
  }

  std::vector<int64_t> ids(const SearchQuery& q) {
    std::vector<int64_t> out;
    for (const auto& h : search(*store_, q)) out.push_back(h.snapshotID);
    return out;
  }

  std::unique_ptr<TavrelStore> store_;
};

TEST_F(SearchTest, TypedWordsRankBeforeWidenedForms) {
  int64_t stemOnly = add(1, "we read many книги about this");
  int64_t typed = add(2,
                      "книгами and more книгами and still more words to dilute the score "
                      "of this moment a little bit more than the other one");
  SearchQuery q{.query = "книгами"};
  auto hits = search(*store_, q);
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].snapshotID, typed);
  EXPECT_TRUE(hits[0].matchedTypedWords);
  EXPECT_EQ(hits[1].snapshotID, stemOnly);
  EXPECT_FALSE(hits[1].matchedTypedWords);
  EXPECT_NE(hits[0].excerpt.find("«книгами»"), std::string::npos) << hits[0].excerpt;
}

TEST_F(SearchTest, NumberGroupingAndFilters) {
  int64_t grouped = add(1000, "total 1,234,567 dollars", "Mail", "com.apple.mail");
  int64_t plain = add(2000, "total 1234567 dollars", "Safari", "com.apple.Safari", std::nullopt,
                      "bank.example");
  add(3000, "hook saw 1234567", "Agent", "com.example.agent", std::nullopt, std::nullopt,
      SnapshotSource::hook);

  EXPECT_EQ(ids({.query = "1 234 567", .groupedNumbers = true}),
            (std::vector<int64_t>{plain, grouped}));
  EXPECT_EQ(ids({.query = "1234567", .groupedNumbers = false}), (std::vector<int64_t>{plain}));
  EXPECT_EQ(ids({.query = "1234567", .includeEvidence = true}).size(), 2u);
  EXPECT_EQ(ids({.query = "total", .appBundleID = "com.apple.mail"}),
            (std::vector<int64_t>{grouped}));
  EXPECT_EQ(ids({.query = "total", .appBundleID = "mail"}), (std::vector<int64_t>{grouped}))
      << "an app name matches without regard to case";
  EXPECT_EQ(ids({.query = "total", .appBundleID = "   "}).size(), 2u) << "blank filter ignored";
  EXPECT_EQ(ids({.query = "total", .domain = "bank.example"}), (std::vector<int64_t>{plain}));
  EXPECT_EQ(ids({.query = "total", .from = 1500}), (std::vector<int64_t>{plain}));
  EXPECT_EQ(ids({.query = "total", .from = 2500, .to = 100}).size(), 0u);
  EXPECT_EQ(ids({.query = "total", .limit = 0}).size(), 0u);
  EXPECT_TRUE(ids({.query = "  !!! "}).empty());
  EXPECT_TRUE(ids({.query = "AND OR NOT"}).empty()) << "operators are searched as words";
}

TEST_F(SearchTest, AnyWordFallbackWidensBySession) {
  int64_t s1 = newSession(1);
  int64_t s2 = newSession(2);
  int64_t both = add(10, "alpha beta", "Safari", "com.apple.Safari", s1);
  int64_t otherSession = add(11, "beta only", "Safari", "com.apple.Safari", s2);
  add(12, "alpha without session");

  auto hits = search(*store_, {.query = "alpha beta", .fallback = SearchFallback::anyTerm});
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].snapshotID, both);
  EXPECT_TRUE(hits[0].matchedAllTerms);
  EXPECT_EQ(hits[1].snapshotID, otherSession) << "only moments in other sessions are added";
  EXPECT_FALSE(hits[1].matchedAllTerms);

  auto none = search(*store_, {.query = "alpha gamma", .fallback = SearchFallback::anyTerm});
  EXPECT_EQ(none.size(), 2u) << "nothing holds both: any-word moments instead";
  for (const auto& h : none) EXPECT_FALSE(h.matchedAllTerms);

  EXPECT_EQ(search(*store_, {.query = "alpha gamma"}).size(), 0u) << "no fallback unless asked";
  EXPECT_EQ(search(*store_, {.query = "gamma", .fallback = SearchFallback::anyTerm}).size(), 0u);
}

TEST_F(SearchTest, LongTextsAreScoredByTheirBestPassage) {
  std::string filler;
  for (int i = 0; i < 400; ++i) filler += "lorem ipsum ";
  // The query words stand together only near the end of a long text.
  int64_t longText = add(1, filler + "quarterly revenue report final " + filler);
  int64_t shortText = add(2, "quarterly numbers and a revenue line, then the report");
  // Other moments, so that the query words are rare in the index.
  for (int i = 0; i < 30; ++i) add(100 + i, "unrelated notes about the weather and lunch plans");
  double bm25 = store_->dbQueue().read([&](platform::Database& db) {
    return db
        .fetchOne(
            "SELECT bm25(snapshots_fts) AS s FROM snapshots_fts WHERE snapshots_fts MATCH "
            "'quarterly AND revenue AND report' AND rowid = ?",
            {longText})
        ->getDouble("s");
  });
  auto hits = search(*store_, {.query = "quarterly revenue report"});
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].snapshotID, shortText);
  EXPECT_EQ(hits[1].snapshotID, longText);
  EXPECT_LT(hits[1].rank, bm25) << "the passage scores better than the diluted whole text";
  EXPECT_NE(hits[1].excerpt.find("«quarterly» «revenue» «report»"), std::string::npos)
      << hits[1].excerpt;
}

// More matches than the index-first ranking reads: ties at the page's end, filters that drop
// most of the best matches and typed words below widened ones must still give the page the
// statements give.
TEST_F(SearchTest, IndexFirstRankingAgreesBeyondItsReadAhead) {
  for (int i = 0; i < 700; ++i) {
    std::string text = i % 2 ? "keyboard" : "keyboardist";
    for (int k = 0; k < i % 40; ++k) text += " filler";
    add(1000 + i, text, i % 3 ? "Safari" : "Mail", i % 3 ? "com.apple.Safari" : "com.apple.mail");
  }
  for (const auto& q : std::vector<SearchQuery>{{.query = "keyboard"},
                                                {.query = "keyboard", .limit = 450},
                                                {.query = "keyboard", .appBundleID = "mail"},
                                                {.query = "keyboard", .from = 1650},
                                                {.query = "keybo*"}}) {
    SCOPED_TRACE(q.query + " " + std::to_string(q.limit));
    EXPECT_EQ(search(*store_, q, PassageRanking::Mode::tokens),
              search(*store_, q, PassageRanking::Mode::statements));
  }
}

// A one-word query whose forms match different moments (a word, its cut-off prefix, its
// Russian forms), among enough other moments that each form's document frequency moves the
// passage scores: the scores must be those the per-phrase statements give.
TEST_F(SearchTest, OneWordFormsAreWeighedByTheirOwnDocumentFrequencies) {
  for (int i = 0; i < 300; ++i) add(i, "unrelated notes about the weather and lunch plans");
  std::string filler;
  for (int i = 0; i < 200; ++i) filler += "lorem ipsum ";
  const std::vector<std::string> words = {"system", "systematic", "systems", "systemd",
                                          "книга",  "книги",      "книгами", "configure"};
  for (size_t i = 0; i < 24; ++i) {
    const std::string& a = words[i % words.size()];
    const std::string& b = words[(i * 5 + 3) % words.size()];
    std::string text = filler + a + " " + b + " " + filler;
    if (i % 3 == 0) text += a + " closing " + a;
    add(1000 + static_cast<int64_t>(i), text);
  }
  for (const char* query : {"system", "systematic", "книгами", "книга", "configure", "syst*"}) {
    SCOPED_TRACE(query);
    SearchQuery q{.query = query, .limit = 10};
    auto fast = search(*store_, q, PassageRanking::Mode::tokens);
    EXPECT_FALSE(fast.empty());
    EXPECT_EQ(fast, search(*store_, q, PassageRanking::Mode::statements));
  }
}

TEST_F(SearchTest, PassageStatisticsMatchTheVocabulary) {
  for (int i = 0; i < 25; ++i) add(i, "alpha beta gamma " + std::to_string(i) + " delta epsilon");
  add(100, "one more moment with a title", "Safari");
  auto stats = passageStats(*store_);
  EXPECT_EQ(stats.documentCount, 26);
  double vocabulary = store_->dbQueue().write([](platform::Database& db) {
    db.execute(
        "CREATE VIRTUAL TABLE IF NOT EXISTS temp.v USING fts5vocab(main, snapshots_fts, col)");
    return static_cast<double>(*db.fetchInt64("SELECT sum(cnt) FROM temp.v")) / 26.0;
  });
  EXPECT_DOUBLE_EQ(stats.averageLength, vocabulary);
}

// The in-memory counting against the statements it stands for, on generated moments whose
// texts mix English inflections, Russian word forms, German umlauts, combining marks,
// numbers with thousands commas, emoji, CRLF line ends and control bytes, with titles and
// URLs: offsets, window counts, passage scores and whole searches must agree exactly.
class SearchDifferentialTest : public SearchTest {
 protected:
  static const std::vector<std::string>& words() {
    static const std::vector<std::string> w = {
        "the", "a", "file", "files", "filed", "filing", "system", "systems", "systematic", "config",
        "configure", "configuration", "configs", "memory", "leak", "leaks", "leaking", "regular",
        "expression", "expressions", "fingerprint", "running", "runs", "пользователя",
        "пользователь", "пользователей", "пользователю", "книга", "книги", "книгами", "ёлка",
        "елка", "Größe", "größer", "Straße", "über", "cafe\u0301", "café", "naïve", "1,234", "1234",
        "12:30", "3.14", "e-mail", "don't", "🇺🇸", "👩‍💻", "x\u0301\u0302", "\u0301y", "\r\n",
        "\n", "--", "«quoted»", "AND", "NEAR", "résumé", "resume", "данные", "данных", "system32",
        "configs/", "http://example.com/config",
        // Words the stemmer rewrites, and words with
        // a Cyrillic start and an ASCII end.
        "ponies", "caresses", "happily", "relational", "yes", "ies", "данныеs", "книгаing"};
    return w;
  }
  // Words of every kind, or (for plain texts) only ASCII ones.
  std::string randomText(std::mt19937& rng, size_t minChars, size_t maxChars, bool ascii = false) {
    std::uniform_int_distribution<size_t> length(minChars, maxChars);
    size_t target = length(rng);
    std::string text;
    std::uniform_int_distribution<size_t> pick(0, words().size() - 1);
    std::uniform_int_distribution<int> sep(0, 9);
    while (platform::graphemeCount(text) < target) {
      const std::string& w = words()[pick(rng)];
      if (ascii && (w == "\r\n" || std::any_of(w.begin(), w.end(), [](char c) {
                      return static_cast<unsigned char>(c) >= 0x80;
                    })))
        continue;
      text += w;
      int s = sep(rng);
      text += s == 0 ? ", " : s == 1 ? "." : s == 2 ? "" : " ";
    }
    return text;
  }
  void fill(std::mt19937& rng, int count, size_t longest = 3200) {
    for (int i = 0; i < count; ++i) {
      SnapshotRecord::Init init;
      init.capturedAt = 1000 + i;
      init.appBundleID = i % 3 == 0 ? "com.apple.mail" : "com.apple.Safari";
      init.appName = i % 3 == 0 ? "Mail" : "Safari";
      if (i % 11 == 0) init.source = SnapshotSource::hook;
      init.text =
          i % 5 == 0 ? randomText(rng, 20, 400) : randomText(rng, 1500, longest, i % 5 == 1);
      if (i % 37 == 0) init.text += std::string("\x02 system \x03 file\0", 16);
      if (i % 2 == 0) init.windowTitle = randomText(rng, 5, 40);
      if (i % 3 == 0) init.url = "https://example.com/" + randomText(rng, 3, 20);
      insertSnapshot(*store_, SnapshotRecord::make(std::move(init)));
    }
  }
  // A random query with what varies by round: a short or a long page, grouped numbers, and
  // filters that drop some of the best matches (an app, a start time, evidence included).
  SearchQuery randomSearch(std::mt19937& rng, int round, int64_t shortPage, int64_t longPage,
                           int64_t from) {
    SearchQuery q{.query = randomQuery(rng),
                  .limit = round % 3 == 0 ? shortPage : longPage,
                  .groupedNumbers = round % 2 == 1};
    if (round % 4 == 1) q.appBundleID = "mail";
    if (round % 4 == 2) q.from = from;
    if (round % 5 == 3) q.includeEvidence = true;
    return q;
  }
  std::string randomQuery(std::mt19937& rng) {
    std::uniform_int_distribution<size_t> pick(0, words().size() - 1);
    std::uniform_int_distribution<int> n(1, 3);
    std::uniform_int_distribution<int> star(0, 4);
    std::string q;
    for (int k = n(rng); k > 0; --k) {
      std::string w = words()[pick(rng)];
      if (star(rng) == 0) w = platform::graphemes(w).size() > 3 ? w.substr(0, 3) + "*" : w + "*";
      q += w + " ";
    }
    return q;
  }
};

TEST_F(SearchDifferentialTest, TokenCountingAgreesWithTheStatements) {
  std::mt19937 rng(20261217);
  fill(rng, 120);
  auto rows = store_->dbQueue().read([](platform::Database& db) {
    return db.fetchAll("SELECT id, text, window_title, url FROM snapshots ORDER BY id");
  });
  auto stats = passageStats(*store_);
  int compared = 0;
  for (int round = 0; round < 150; ++round) {
    std::string query = randomQuery(rng);
    auto terms = FTSQuery::rankedTerms(query, true, round % 2 == 0);
    if (terms.empty()) continue;
    PassageRanking fast(terms, PassageRanking::Mode::tokens);
    PassageRanking slow(terms, PassageRanking::Mode::statements);
    ASSERT_EQ(fast.mode(), PassageRanking::Mode::tokens) << query;
    for (int pick = 0; pick < 8; ++pick) {
      const auto& row = rows[std::uniform_int_distribution<size_t>(0, rows.size() - 1)(rng)];
      int64_t id = row.getInt64("id");
      std::string text = row.getString("text");
      auto title = row.getOptionalString("window_title");
      auto url = row.getOptionalString("url");
      SCOPED_TRACE(query + " / moment " + std::to_string(id));
      auto all = FTSQuery::expression(terms, FTSQuery::Combination::all);
      bool matches = store_->dbQueue().read([&](platform::Database& db) {
        return db.fetchInt64(
                     "SELECT count(*) FROM snapshots_fts WHERE snapshots_fts MATCH ? "
                     "AND rowid = ?",
                     {*all, id})
                   .value_or(0) > 0;
      });
      for (size_t t = 0; t < terms.size(); ++t) {
        auto byTokens = fast.offsetsByTokens(text, t);
        if (!byTokens) continue;  // a text the statements count
        EXPECT_EQ(*byTokens, matchOffsets(*store_, id, terms[t].matching)) << "term " << t;
      }
      int64_t chars = static_cast<int64_t>(platform::graphemeCount(text));
      std::uniform_int_distribution<int64_t> at(0, chars);
      int64_t a = at(rng), b = at(rng);
      if (a > b) std::swap(a, b);
      if (b - a > 800) b = a + 800;
      auto byTokens = fast.countsByTokens(title, url, text, a, b);
      if (byTokens) {
        auto graphemes = platform::graphemes(text);
        std::string passage;
        for (int64_t i = a; i < b; ++i) passage += graphemes[static_cast<size_t>(i)];
        EXPECT_EQ(*byTokens, slow.counts(title, url, passage)) << "window " << a << ".." << b;
        ++compared;
      }
      if (matches && chars > 1600) {
        auto f = bestPassageOutcome(*store_, id, text, title, url, fast, stats);
        auto s = bestPassageOutcome(*store_, id, text, title, url, slow, stats);
        ASSERT_EQ(f.has_value(), s.has_value());
        if (f) {
          EXPECT_EQ(f->score, s->score);
          EXPECT_EQ(f->window, s->window);
        }
      }
    }
  }
  EXPECT_GT(compared, 500) << "most texts are counted in memory";
}

TEST_F(SearchDifferentialTest, WholeSearchesAgreeWithTheStatements) {
  std::mt19937 rng(7);
  fill(rng, 80, 2000);
  for (int round = 0; round < 60; ++round) {
    SearchQuery q = randomSearch(rng, round, 5, 40, 1020);
    SCOPED_TRACE(q.query);
    auto fast = search(*store_, q, PassageRanking::Mode::tokens);
    auto slow = search(*store_, q, PassageRanking::Mode::statements);
    ASSERT_EQ(fast.size(), slow.size());
    for (size_t i = 0; i < fast.size(); ++i) {
      EXPECT_EQ(fast[i].snapshotID, slow[i].snapshotID) << i;
      EXPECT_EQ(fast[i].rank, slow[i].rank) << i;
      EXPECT_EQ(fast[i].excerpt, slow[i].excerpt) << i;
      EXPECT_EQ(fast[i], slow[i]) << i;
    }
  }
}

// Many random whole searches (2,000 in four parts, which run side by side), each compared
// with the statements' page: a database of mostly short moments (so that the statements'
// own re-ranking of the few long ones stays cheap), with every kind of word, titles, URLs,
// hook captures and filters that drop rows.
class RandomSearchesTest : public SearchDifferentialTest,
                           public ::testing::WithParamInterface<int> {};

TEST_P(RandomSearchesTest, AgreeWithTheStatements) {
  std::mt19937 rng(20261218 + static_cast<unsigned>(GetParam()));
  for (int i = 0; i < 160; ++i) {
    SnapshotRecord::Init init;
    init.capturedAt = 1000 + i;
    init.appBundleID = i % 3 == 0 ? "com.apple.mail" : "com.apple.Safari";
    init.appName = i % 3 == 0 ? "Mail" : "Safari";
    if (i % 11 == 0) init.source = SnapshotSource::hook;
    init.text = i % 40 == 0 ? randomText(rng, 1601, 1700) : randomText(rng, 5, 300, i % 4 == 1);
    if (i % 2 == 0) init.windowTitle = randomText(rng, 5, 40);
    if (i % 3 == 0) init.url = "https://example.com/" + randomText(rng, 3, 20, true);
    insertSnapshot(*store_, SnapshotRecord::make(std::move(init)));
  }
  int withHits = 0;
  for (int round = 0; round < 500; ++round) {
    SearchQuery q = randomSearch(rng, round, 3, 20, 1050);
    SCOPED_TRACE(q.query);
    auto fast = search(*store_, q, PassageRanking::Mode::tokens);
    ASSERT_EQ(fast, search(*store_, q, PassageRanking::Mode::statements)) << "round " << round;
    withHits += !fast.empty();
  }
  EXPECT_GT(withHits, 250) << "most random queries find something";
}

INSTANTIATE_TEST_SUITE_P(FourParts, RandomSearchesTest, ::testing::Range(0, 4));

// The floor the re-ranking puts under a long moment's best passage, from the index's counts
// alone, must never lie above the passage's real score: over generated moments whose
// windows cut words (stems, prefixes, phrases of several tokens, Russian forms) and whose
// titles and URLs match too, among enough other moments that the words are rare. Whole
// searches, which score only the candidates whose floors can reach the page, must give the
// statements' page.
TEST_F(SearchDifferentialTest, PassageFloorsNeverExceedTheBestPassage) {
  std::mt19937 rng(1217);
  for (int i = 0; i < 400; ++i) add(5000 + i, "unrelated notes about weather and lunch plans");
  fill(rng, 90, 2600);
  auto stats = passageStats(*store_);
  auto rows = store_->dbQueue().read([](platform::Database& db) {
    std::map<int64_t, platform::Row> out;
    for (auto& row : db.fetchAll("SELECT id, text, window_title, url FROM snapshots"))
      out.emplace(row.getInt64("id"), row);
    return out;
  });
  int checked = 0, pruning = 0, edgeMatches = 0;
  for (int round = 0; round < 30; ++round) {
    std::string query = randomQuery(rng);
    auto terms = FTSQuery::rankedTerms(query, true, round % 2 == 0);
    if (terms.empty()) continue;
    SCOPED_TRACE(query);
    PassageRanking ranking(terms, PassageRanking::Mode::tokens);
    auto all = FTSQuery::expression(terms, FTSQuery::Combination::all);
    auto counts = indexCounts(*store_, *all, ranking.phrases().size());
    ASSERT_TRUE(counts.has_value());
    for (const auto& [id, c] : *counts) {
      const auto& row = rows.at(id);
      std::string text = row.getString("text");
      if (platform::graphemeCount(text) <= 1600) continue;
      auto outcome = bestPassageOutcome(*store_, id, text, row.getOptionalString("window_title"),
                                        row.getOptionalString("url"), ranking, stats);
      if (!outcome) continue;
      double floor = passageFloor(*store_, ranking, stats, c);
      EXPECT_LE(floor, outcome->score) << "moment " << id;
      ++checked;
      pruning += floor > -1e300 && floor > outcome->score - 1.0;
      // What the floor rests on, for any window: a phrase's count exceeds its instances in
      // the index by at most 2 (the cut edges), and the length is at least the title's and
      // URL's tokens.
      int64_t chars = static_cast<int64_t>(platform::graphemeCount(text));
      for (int w = 0; w < 4; ++w) {
        int64_t start = std::uniform_int_distribution<int64_t>(0, chars - 800)(rng);
        auto window =
            ranking.countsByTokens(row.getOptionalString("window_title"),
                                   row.getOptionalString("url"), text, start, start + 800);
        if (!window) continue;
        EXPECT_GE(window->first, c.titleAndURLTokens);
        for (const auto& [phrase, tf] : window->second) {
          EXPECT_LE(tf, c.instances[phrase] + 2) << "window at " << start;
          edgeMatches += tf > c.instances[phrase];
        }
      }
    }
    for (int64_t limit : {1, 6}) {
      SearchQuery q{.query = query, .limit = limit, .groupedNumbers = round % 2 == 0};
      EXPECT_EQ(search(*store_, q, PassageRanking::Mode::tokens),
                search(*store_, q, PassageRanking::Mode::statements))
          << "limit " << limit;
    }
  }
  EXPECT_GT(checked, 150);
  EXPECT_GT(pruning, 0) << "some floors lie close to the real score";
  EXPECT_GT(edgeMatches, 0) << "cut words at window edges make matches the text lacks";
}

TEST(PassageRankTest, CandidateWindows) {
  using PassageRank::Passage;
  using PassageRank::TermMatches;
  EXPECT_TRUE(PassageRank::candidateWindows({}, 100, 800).empty());
  // One match near the end of a long text: the window ends at the text's end.
  EXPECT_EQ(PassageRank::candidateWindows({{0, {1900}}}, 2000, 800),
            (std::vector<Passage>{{1200, 2000, 1}}));
  // The windows holding the most different terms, in offset order.
  auto w = PassageRank::candidateWindows({{0, {0, 1000}}, {1, {10, 1500}}}, 3000, 800);
  EXPECT_EQ(w, (std::vector<Passage>{{0, 800, 2}, {1000, 1800, 2}}));
}

}  // namespace
}  // namespace tavrel::store
