#include "store/snapshots/search.h"

#include <gtest/gtest.h>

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
