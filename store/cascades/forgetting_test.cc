#include "store/cascades/forgetting.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/record_coding.h"
#include "platform/record_statements.h"
#include "store/entities/entity_citations.h"
#include "store/memory/jobs.h"
#include "store/records/chronicle_records.h"
#include "store/records/entity_records.h"
#include "store/records/fact_records.h"
#include "store/records/job_record.h"
#include "store/records/time_records.h"
#include "store/snapshots/deleted_moments.h"
#include "store/snapshots/snapshots.h"

namespace tavrel::store {
namespace {

using platform::Database;
using platform::DatabaseValue;

constexpr double kNowSeconds = 1'700'000'000.0;
constexpr int64_t kNowMs = 1'700'000'000'000;

std::string jsonIDs(std::initializer_list<int64_t> ids) {
  std::string s = "[";
  for (int64_t id : ids) s += (s.size() > 1 ? "," : "") + std::to_string(id);
  return s + "]";
}

std::string cite(int64_t id) { return "[snap:" + std::to_string(id) + "]"; }

// A migrated in-memory store, a fixed wall clock, and builders of the rows that forgetting
// reaches, each written through the store's own operations and records.
class ForgettingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store_ = TavrelStore::inMemory();
    platform::setWallClockForTesting(&clock_);
  }
  void TearDown() override { platform::setWallClockForTesting(nullptr); }

  int64_t row(std::string_view table, const platform::ColumnValues& values) {
    return store_->dbQueue().write([&](Database& db) { return insertRow(db, table, values); });
  }
  template <class R>
  int64_t record(R r) {
    store_->dbQueue().write([&](Database& db) { insertRecord(db, r); });
    return *r.id;
  }
  std::optional<int64_t> integer(const std::string& sql, int64_t id) {
    return store_->dbQueue().read([&](Database& db) { return db.fetchInt64(sql, {id}); });
  }
  std::optional<std::string> text(const std::string& sql, int64_t id) {
    return store_->dbQueue().read([&](Database& db) { return db.fetchString(sql, {id}); });
  }
  double real(const std::string& sql, int64_t id) {
    return store_->dbQueue().read(
        [&](Database& db) { return db.fetchOne(sql, {id})->getDouble(size_t{0}); });
  }
  int64_t count(const std::string& sql) {
    return store_->dbQueue().read([&](Database& db) { return *db.fetchInt64(sql); });
  }
  std::vector<JobRecord> jobs() {
    return store_->dbQueue().read([&](Database& db) {
      return fetchRecords<JobRecord>(db, "SELECT * FROM jobs ORDER BY id");
    });
  }

  int64_t session() {
    SessionRecord s;
    s.appBundleID = "com.editor";
    s.key = "k";
    s.digestState = DigestState::done;
    return openSession(*store_, s);
  }
  DigestState digest(int64_t sessionID) { return store::session(*store_, sessionID)->digestState; }

  int64_t moment(std::optional<int64_t> sessionID, int64_t at, std::string app = "com.editor",
                 SnapshotSource source = SnapshotSource::ax) {
    SnapshotRecord::Init init;
    init.sessionID = sessionID;
    init.capturedAt = at;
    init.appBundleID = std::move(app);
    init.appName = "Editor";
    init.text = "moment at " + std::to_string(at);
    init.source = source;
    return insertSnapshot(*store_, SnapshotRecord::make(std::move(init)));
  }
  bool exists(int64_t momentID) { return snapshot(*store_, momentID).has_value(); }

  int64_t chronicle(ChronicleLevel level, std::string sources,
                    ChronicleState state = ChronicleState::fresh,
                    Provenance provenance = Provenance::inferred) {
    ChronicleRecord c;
    c.level = level;
    c.periodStart = ++periods_;
    c.periodEnd = c.periodStart;
    c.summaryMD = "summary";
    c.sourceIDs = std::move(sources);
    c.model = "m";
    c.state = state;
    c.provenance = provenance;
    return record(c);
  }
  std::string chronicleState(int64_t id) {
    return *text("SELECT state FROM chronicle WHERE id = ?", id);
  }

  int64_t entity(std::optional<std::string> page, std::optional<int64_t> builtAt,
                 Provenance provenance, int64_t mentionsSinceBuild) {
    EntityRecord e;
    e.canonicalName = "E" + std::to_string(++entities_);
    e.aliasesJSON = "[]";
    e.pageMD = std::move(page);
    e.pageBuiltAt = builtAt;
    e.pageProvenance = provenance;
    int64_t id = record(e);
    store_->dbQueue().write([&](Database& db) {
      db.execute("UPDATE entities SET mentions_since_build = ? WHERE id = ?",
                 {mentionsSinceBuild, id});
    });
    return id;
  }
  void mention(int64_t entityID, int64_t momentID) {
    EntityMentionRecord m;
    m.entityID = entityID;
    m.snapshotID = momentID;
    store_->dbQueue().write([&](Database& db) { insertRecord(db, m); });
  }
  int64_t mentions(int64_t entityID) {
    return *integer("SELECT mentions_since_build FROM entities WHERE id = ?", entityID);
  }
  std::optional<std::string> page(int64_t entityID) {
    return text("SELECT page_md FROM entities WHERE id = ?", entityID);
  }
  std::optional<int64_t> sourcesDeletedAt(int64_t entityID) {
    return integer("SELECT page_sources_deleted_at FROM entities WHERE id = ?", entityID);
  }

  int64_t identityFact(double confidence, std::optional<std::string> evidence,
                       bool locked = false) {
    IdentityFactRecord f;
    f.fact = "works on the budget";
    f.confidence = confidence;
    f.evidence = std::move(evidence);
    f.userLocked = locked;
    return record(f);
  }
  double confidence(int64_t factID) {
    return real("SELECT confidence FROM identity_facts WHERE id = ?", factID);
  }

  int64_t fact(const std::string& key, std::vector<int64_t> evidenceMoments) {
    int64_t id = row("facts", {{"kind", std::string("preference")},
                               {"origin", std::string("model")},
                               {"confidence", 0.7},
                               {"served_by", std::string("local")},
                               {"model", std::string("m")},
                               {"text_key", key},
                               {"created_at", int64_t{1}},
                               {"updated_at", int64_t{1}},
                               {"last_seen_at", int64_t{1}}});
    for (int64_t m : evidenceMoments) {
      row("fact_evidence", {{"fact_id", id},
                            {"snapshot_id", m},
                            {"revision", int64_t{1}},
                            {"text_hash", std::string("h")},
                            {"offset", int64_t{0}},
                            {"length", int64_t{1}},
                            {"added_at", int64_t{1}}});
    }
    return id;
  }
  std::string factStateAndKey(int64_t factID) {
    return *text("SELECT state || '/' || text_key FROM facts WHERE id = ?", factID);
  }

  int64_t flowSession() {
    return row("flow_sessions", {{"started_at", int64_t{0}},
                                 {"planned_end_at", int64_t{1}},
                                 {"source", std::string("cli")}});
  }
  int64_t review(std::optional<int64_t> flowSessionID, std::optional<std::string> day,
                 const std::string& sources) {
    return row("flow_reviews", {{"session_id", platform::dbValue(flowSessionID)},
                                {"day", platform::dbValue(day)},
                                {"built_at", int64_t{1}},
                                {"numbers_json", std::string("{}")},
                                {"source_ids", sources}});
  }
  int64_t tip(const std::string& evidence) {
    return row("tips", {{"kind", std::string("focus")},
                        {"headline", std::string("h")},
                        {"numbers_json", std::string("{}")},
                        {"evidence", evidence},
                        {"deep_link", std::string("tavrel://")}});
  }
  int64_t sensorPack(const std::string& builtFrom) {
    return row("flow_sensor_packs", {{"sensor", std::string("run")},
                                     {"text", std::string("pack text")},
                                     {"version", ++packs_},
                                     {"built_at", int64_t{1}},
                                     {"built_from_json", builtFrom}});
  }
  int64_t decisionLabel(const std::string& sources) {
    return row("decision_labels", {{"role", std::string("judge")},
                                   {"question", std::string("q")},
                                   {"kind", std::string("k")},
                                   {"state_json", std::string("{\"s\":1}")},
                                   {"question_json", std::string("{}")},
                                   {"source_ids", sources},
                                   {"answer_json", std::string("{}")},
                                   {"served_by", std::string("local")},
                                   {"model", std::string("m")},
                                   {"created_at", int64_t{1}}});
  }
  int64_t decisionBatch(const std::string& sources) {
    return row("decision_batches", {{"role", std::string("judge")},
                                    {"state_json", std::string("{\"s\":1}")},
                                    {"source_ids", sources},
                                    {"created_at", int64_t{1}}});
  }
  std::string flowState(const std::string& table, int64_t id) {
    return *text("SELECT state FROM " + table + " WHERE id = ?", id);
  }
  void sensorRun(int64_t flowSessionID, int64_t copy, int64_t source) {
    row("flow_sensor_runs", {{"sensor", std::string("run")},
                             {"session_id", flowSessionID},
                             {"bundle_id", std::string("com.editor")},
                             {"snapshot_id", copy},
                             {"source_snapshot_id", source},
                             {"input_hash", std::string("h")},
                             {"model", std::string("m")},
                             {"role", std::string("r")},
                             {"value", std::string("v")},
                             {"reason", std::string("r")},
                             {"mode", std::string("shadow")},
                             {"created_at", int64_t{1}}});
  }

  int64_t procedure(const std::string& sources) {
    return row("procedures", {{"surface", std::string("com.editor")},
                              {"goal_shape", std::string("send")},
                              {"steps_json", std::string("[]")},
                              {"source_snapshot_ids", sources},
                              {"learned_at", int64_t{1}}});
  }
  bool procedureExists(int64_t id) {
    return integer("SELECT COUNT(*) FROM procedures WHERE id = ?", id) == 1;
  }

  int64_t ledger(int64_t startedAt, int64_t endedAt, std::optional<std::string> title,
                 std::string app = "com.editor") {
    TimeLedgerRecord r;
    r.startedAt = startedAt;
    r.endedAt = endedAt;
    r.appBundleID = std::move(app);
    r.windowTitle = title;
    r.url = title ? std::optional<std::string>("https://example.com/" + *title) : std::nullopt;
    r.domain = title ? std::optional<std::string>("example.com") : std::nullopt;
    return record(r);
  }
  // The run's domain, URL and title, or "" when all three are cleared.
  std::string ledgerNames(int64_t id) {
    return *text(
        "SELECT COALESCE(domain, '') || COALESCE(url, '') || COALESCE(window_title, '') "
        "FROM time_ledger WHERE id = ?",
        id);
  }

  void expectCleanupJobs(size_t pairs) {
    std::vector<JobRecord> all = jobs();
    ASSERT_EQ(all.size(), 2 * pairs);
    for (size_t i = 0; i < all.size(); ++i) {
      EXPECT_EQ(all[i].kind, i % 2 == 0 ? JobKind::rebuildStale : JobKind::vacuum);
      EXPECT_EQ(all[i].state, JobState::queued);
      EXPECT_EQ(all[i].runAfter, kNowMs);
      EXPECT_EQ(all[i].attempts, 0);
      EXPECT_FALSE(all[i].targetID);
      EXPECT_FALSE(all[i].lastError);
      EXPECT_FALSE(all[i].claimedAt);
    }
  }

  platform::FixedWallClock clock_{kNowSeconds};
  std::unique_ptr<TavrelStore> store_;
  int64_t periods_ = 0;
  int64_t entities_ = 0;
  int64_t packs_ = 0;
};

// ---- One forgetting of a time range, and everything built from it

// Session 7 has moments at 1000 and 2000 (forgotten); session 8 one at 50,000 (kept).
class ForgetRange : public ForgettingTest {
 protected:
  void SetUp() override {
    ForgettingTest::SetUp();
    s7 = session();
    s8 = session();
    m1 = moment(s7, 1000);
    m2 = moment(s7, 2000);
    m3 = moment(s8, 50'000);
    fs = flowSession();
  }

  int64_t forget(bool flagPersonsText = true) {
    return deleteSnapshots(*store_, 0, 10'000, std::nullopt, std::nullopt, flagPersonsText).deleted;
  }

  int64_t s7 = 0, s8 = 0, m1 = 0, m2 = 0, m3 = 0, fs = 0;
};

TEST_F(ForgetRange, DeletesTheMomentsStalesTheirDigestsAndQueuesTheJobs) {
  EXPECT_EQ(forget(), 2);
  EXPECT_FALSE(exists(m1));
  EXPECT_FALSE(exists(m2));
  EXPECT_TRUE(exists(m3));
  EXPECT_EQ(digest(s7), DigestState::stale);
  EXPECT_EQ(digest(s8), DigestState::done);
  expectCleanupJobs(1);

  // Each deletion adds two more jobs; a range that matches nothing adds none.
  moment(s8, 3000);
  EXPECT_EQ(forget(), 1);
  EXPECT_EQ(forget(), 0);
  expectCleanupJobs(2);
}

TEST_F(ForgetRange, MarksTheChronicleFromHoursUpToYears) {
  int64_t h1 = chronicle(ChronicleLevel::hour, jsonIDs({s7}));
  int64_t h2 = chronicle(ChronicleLevel::hour, jsonIDs({s8}));
  int64_t h3 = chronicle(ChronicleLevel::hour, jsonIDs({s8, s7}), ChronicleState::deleted);
  int64_t d1 = chronicle(ChronicleLevel::day, jsonIDs({h1}));
  int64_t d2 = chronicle(ChronicleLevel::day, jsonIDs({h2}));
  int64_t d3 = chronicle(ChronicleLevel::day, jsonIDs({h3}));
  int64_t w1 = chronicle(ChronicleLevel::week, jsonIDs({d1, d2}));
  int64_t w2 = chronicle(ChronicleLevel::week, jsonIDs({d2}));
  int64_t mo1 = chronicle(ChronicleLevel::month, jsonIDs({d3}));
  int64_t y1 = chronicle(ChronicleLevel::year, jsonIDs({mo1}));
  int64_t y2 = chronicle(ChronicleLevel::year, jsonIDs({w1}));  // years are built from months

  forget();
  EXPECT_EQ(chronicleState(h1), "stale");
  EXPECT_EQ(chronicleState(h2), "fresh");
  EXPECT_EQ(chronicleState(h3), "deleted");
  EXPECT_EQ(chronicleState(d1), "stale");
  EXPECT_EQ(chronicleState(d2), "fresh");
  EXPECT_EQ(chronicleState(d3), "stale");  // reached through the deleted hour
  EXPECT_EQ(chronicleState(w1), "stale");
  EXPECT_EQ(chronicleState(w2), "fresh");
  EXPECT_EQ(chronicleState(mo1), "stale");
  EXPECT_EQ(chronicleState(y1), "stale");
  EXPECT_EQ(chronicleState(y2), "fresh");
}

TEST_F(ForgetRange, StripsPagesRaisesMentionCountsAndFlagsConfirmedPages) {
  int64_t mentionedNoPage = entity(std::nullopt, std::nullopt, Provenance::inferred, 0);
  mention(mentionedNoPage, m1);
  int64_t highCount = entity(std::nullopt, std::nullopt, Provenance::inferred, 9);
  mention(highCount, m1);
  int64_t citingPage =
      entity("Ana leads it " + cite(m1) + ". See " + cite(m3) + ".", 100, Provenance::inferred, 1);
  int64_t confirmedAfter = entity("Bo " + cite(m2), 5000, Provenance::confirmed, 1);
  int64_t confirmedBefore = entity("Cy " + cite(m1), 500, Provenance::confirmed, 1);
  int64_t confirmedViaMention = entity("Di", 2000, Provenance::confirmed, 1);
  mention(confirmedViaMention, m2);
  int64_t untouched = entity("Ed " + cite(m3), 100, Provenance::inferred, 0);

  forget();
  EXPECT_EQ(mentions(mentionedNoPage), 3);
  EXPECT_EQ(mentions(highCount), 9);
  EXPECT_EQ(page(citingPage), "Ana leads it. See " + cite(m3) + ".");
  EXPECT_EQ(mentions(citingPage), 3);
  EXPECT_FALSE(sourcesDeletedAt(citingPage));

  EXPECT_EQ(page(confirmedAfter), "Bo");
  EXPECT_EQ(mentions(confirmedAfter), 1);
  EXPECT_EQ(sourcesDeletedAt(confirmedAfter), kNowMs);
  EXPECT_EQ(page(confirmedBefore), "Cy");  // stripped, but built before what it lost
  EXPECT_FALSE(sourcesDeletedAt(confirmedBefore));
  EXPECT_EQ(sourcesDeletedAt(confirmedViaMention), kNowMs);  // built at the capture itself

  EXPECT_EQ(page(untouched), "Ed " + cite(m3));
  EXPECT_EQ(mentions(untouched), 0);
}

TEST_F(ForgetRange, WeakensIdentityFactsOfEmptiedSessionsAndStalesFactsWithoutEvidence) {
  int64_t resting = identityFact(0.9, jsonIDs({s7}));
  int64_t locked = identityFact(0.9, jsonIDs({s7}), true);
  int64_t otherSession = identityFact(0.9, jsonIDs({s8}));
  int64_t notJSON = identityFact(0.9, "s7");
  int64_t alreadyLow = identityFact(0.1, jsonIDs({s7}));
  int64_t lostEvidence = fact("budget owner", {m1});
  int64_t keptEvidence = fact("team lead", {m3, m2});
  int64_t neverHadEvidence = fact("likes tea", {});

  forget();
  EXPECT_DOUBLE_EQ(confidence(resting), unevidencedFactConfidence);
  EXPECT_DOUBLE_EQ(confidence(locked), 0.9);
  EXPECT_DOUBLE_EQ(confidence(otherSession), 0.9);
  EXPECT_DOUBLE_EQ(confidence(notJSON), 0.9);
  EXPECT_DOUBLE_EQ(confidence(alreadyLow), 0.1);
  EXPECT_EQ(factStateAndKey(lostEvidence), "stale/");
  EXPECT_EQ(factStateAndKey(keptEvidence), "cold/team lead");
  EXPECT_EQ(factStateAndKey(neverHadEvidence), "stale/");
}

TEST_F(ForgetRange, IdentityFactStaysWhileItsSessionKeepsAMoment) {
  int64_t resting = identityFact(0.9, jsonIDs({s7}));
  EXPECT_EQ(deleteSnapshots(*store_, 0, 1500, std::nullopt, std::nullopt, true).deleted, 1);
  EXPECT_DOUBLE_EQ(confidence(resting), 0.9);
  EXPECT_EQ(digest(s7), DigestState::stale);
}

TEST_F(ForgetRange, StalesFlowRowsIncludingDayReviewsWithoutASession) {
  int64_t sessionReview = review(fs, std::nullopt, jsonIDs({m1}));
  int64_t dayReview = review(std::nullopt, "2026-12-15", jsonIDs({m3, m2}));
  int64_t otherDay = review(std::nullopt, "2026-12-14", jsonIDs({m3}));
  int64_t citingTip = tip(jsonIDs({m1}));
  int64_t otherTip = tip(jsonIDs({m3}));
  int64_t pack = sensorPack(jsonIDs({m2}));
  int64_t label = decisionLabel(jsonIDs({m1}));
  int64_t batch = decisionBatch(jsonIDs({m2}));
  int64_t keptBatch = decisionBatch("[]");

  forget();
  EXPECT_EQ(flowState("flow_reviews", sessionReview), "stale");
  EXPECT_EQ(flowState("flow_reviews", dayReview), "stale");
  EXPECT_EQ(flowState("flow_reviews", otherDay), "fresh");
  EXPECT_EQ(flowState("tips", citingTip), "stale");
  EXPECT_EQ(flowState("tips", otherTip), "fresh");
  EXPECT_EQ(flowState("flow_sensor_packs", pack), "stale");
  EXPECT_EQ(text("SELECT text FROM flow_sensor_packs WHERE id = ?", pack), "");
  EXPECT_EQ(flowState("decision_labels", label), "stale");
  EXPECT_EQ(text("SELECT state_json FROM decision_labels WHERE id = ?", label), "");
  EXPECT_EQ(flowState("decision_batches", batch), "stale");
  EXPECT_EQ(text("SELECT state_json FROM decision_batches WHERE id = ?", batch), "");
  EXPECT_EQ(flowState("decision_batches", keptBatch), "fresh");
}

TEST_F(ForgetRange, DeletesOnlyEvidenceCopiesMadeBySensorRuns) {
  int64_t hookCopy = moment(std::nullopt, 90'000, "com.editor", SnapshotSource::hook);
  int64_t readCopy = moment(std::nullopt, 90'001, "com.editor", SnapshotSource::backgroundRead);
  int64_t screenCopy = moment(std::nullopt, 90'002, "com.editor", SnapshotSource::ax);
  sensorRun(fs, hookCopy, m1);
  sensorRun(fs, readCopy, m2);
  sensorRun(fs, screenCopy, m1);

  EXPECT_EQ(forget(), 2);  // the copies are not counted
  EXPECT_FALSE(exists(hookCopy));
  EXPECT_FALSE(exists(readCopy));
  EXPECT_TRUE(exists(screenCopy));
  EXPECT_EQ(count("SELECT COUNT(*) FROM flow_sensor_runs"), 1);
}

TEST_F(ForgetRange, ScrubsTheLedgerAndRemovesCitingProcedures) {
  int64_t inside = ledger(500, 1500, "Budget");
  int64_t overlapping = ledger(9000, 20'000, "Plan");
  int64_t after = ledger(60'000, 61'000, "Budget");
  int64_t citing = procedure(jsonIDs({m2}));
  int64_t other = procedure(jsonIDs({m3}));

  forget();
  EXPECT_EQ(ledgerNames(inside), "");
  EXPECT_EQ(ledgerNames(overlapping), "");
  EXPECT_EQ(ledgerNames(after), "example.comhttps://example.com/BudgetBudget");
  EXPECT_EQ(count("SELECT COUNT(*) FROM time_ledger WHERE started_at = 500 AND ended_at = 1500 "
                  "AND app_bundle_id = 'com.editor'"),
            1);
  EXPECT_FALSE(procedureExists(citing));
  EXPECT_TRUE(procedureExists(other));
}

TEST_F(ForgetRange, AFailingStepRollsTheWholeForgettingBack) {
  int64_t h1 = chronicle(ChronicleLevel::hour, jsonIDs({s7}));
  ledger(500, 1500, "Budget");
  procedure("not a list");  // json_each cannot read it
  EXPECT_THROW(forget(), platform::DatabaseError);
  EXPECT_TRUE(exists(m1));
  EXPECT_TRUE(exists(m2));
  EXPECT_EQ(digest(s7), DigestState::done);
  EXPECT_EQ(chronicleState(h1), "fresh");
  EXPECT_EQ(count("SELECT COUNT(*) FROM time_ledger WHERE window_title IS NULL"), 0);
  EXPECT_TRUE(jobs().empty());
}

// ---- What the person confirmed

TEST_F(ForgettingTest, ConfirmedTextIsTouchedOnlyWhenAsked) {
  for (bool flag : {false, true}) {
    SCOPED_TRACE(flag);
    int64_t s = session();
    int64_t m = moment(s, 1000 + periods_);
    int64_t hour =
        chronicle(ChronicleLevel::hour, jsonIDs({s}), ChronicleState::fresh, Provenance::confirmed);
    int64_t day = chronicle(ChronicleLevel::day, jsonIDs({hour}));
    int64_t page = entity("Ana " + cite(m), 5000, Provenance::confirmed, 1);

    deleteSnapshots(*store_, std::nullopt, std::nullopt, std::nullopt, std::nullopt, flag);
    EXPECT_EQ(chronicleState(hour), flag ? "stale" : "fresh");
    EXPECT_EQ(chronicleState(day), "stale");
    EXPECT_EQ(this->page(page), "Ana");
    EXPECT_EQ(sourcesDeletedAt(page).has_value(), flag);
    EXPECT_EQ(mentions(page), 1);
  }
}

// ---- Filters

TEST_F(ForgettingTest, FiltersMatchExactlyAndAnEmptyMatchStillScrubsTheLedger) {
  int64_t s = session();
  int64_t blankApp = moment(s, 100, "");
  int64_t browser = moment(s, 200, "com.browser");
  int64_t run = ledger(0, 1000, "Budget", "");
  int64_t otherApp = ledger(0, 1000, "Budget", "com.browser");

  EXPECT_EQ(deleteSnapshots(*store_, std::nullopt, std::nullopt, std::string(), std::nullopt, true)
                .deleted,
            1);
  EXPECT_FALSE(exists(blankApp));
  EXPECT_TRUE(exists(browser));
  EXPECT_EQ(ledgerNames(run), "");
  EXPECT_NE(ledgerNames(otherApp), "");
  expectCleanupJobs(1);

  // Nothing matches: no moment, no digest, no job; the ledger inside the filter is scrubbed.
  store_->dbQueue().write([&](Database& db) { db.execute("DELETE FROM jobs"); });
  setSessionDigest(*store_, s, std::nullopt, DigestState::done);
  int64_t later = ledger(5000, 6000, "Later", "com.browser");
  EXPECT_EQ(deleteSnapshots(*store_, 4000, 7000, "com.browser", std::nullopt, true).deleted, 0);
  EXPECT_EQ(ledgerNames(later), "");
  EXPECT_NE(ledgerNames(otherApp), "");
  EXPECT_EQ(digest(s), DigestState::done);
  EXPECT_TRUE(jobs().empty());

  // By domain only.
  SnapshotRecord::Init init;
  init.sessionID = s;
  init.capturedAt = 300;
  init.appBundleID = "com.browser";
  init.appName = "Browser";
  init.domain = "news.example";
  int64_t news = insertSnapshot(*store_, SnapshotRecord::make(init));
  EXPECT_EQ(deleteSnapshots(*store_, std::nullopt, std::nullopt, std::nullopt, "news.example", true)
                .deleted,
            1);
  EXPECT_FALSE(exists(news));
  EXPECT_TRUE(exists(browser));

  // No filter: everything goes, every session with a moment is stale, every run scrubbed.
  int64_t s2 = session();
  moment(s2, 400);
  EXPECT_EQ(deleteSnapshots(*store_, std::nullopt, std::nullopt, std::nullopt, std::nullopt, true)
                .deleted,
            2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM snapshots"), 0);
  EXPECT_EQ(digest(s), DigestState::stale);
  EXPECT_EQ(digest(s2), DigestState::stale);
  EXPECT_EQ(count("SELECT COUNT(*) FROM time_ledger WHERE domain IS NOT NULL OR url IS NOT NULL "
                  "OR window_title IS NOT NULL"),
            0);
}

// ---- Chunks of 400

TEST_F(ForgettingTest, LongListsAreCutIntoChunksAndEveryChunkIsReached) {
  // 901 moments (chunks of 400, 400, 101), captured later the lower their position.
  int64_t s = session();
  std::vector<int64_t> m(902);
  for (int i = 1; i <= 901; ++i) m[i] = moment(s, 1'000'000 - i);

  int64_t twoChunks = entity("Pat", 1'000'000 - 850, Provenance::confirmed, 1);
  mention(twoChunks, m[10]);
  mention(twoChunks, m[850]);
  int64_t lastChunkOnly = entity(std::nullopt, std::nullopt, Provenance::inferred, 0);
  mention(lastChunkOnly, m[880]);
  int64_t citesSecondHundred =
      entity("Q " + cite(m[150]) + " " + cite(m[899]), 1, Provenance::inferred, 0);
  int64_t firstReview = review(std::nullopt, "2026-12-01", jsonIDs({m[1]}));
  int64_t middleLabel = decisionLabel(jsonIDs({m[450]}));
  int64_t lastTip = tip(jsonIDs({m[901]}));
  int64_t lastProcedure = procedure(jsonIDs({m[899]}));
  int64_t hour = chronicle(ChronicleLevel::hour, jsonIDs({s}));

  std::vector<int64_t> all(m.begin() + 1, m.end());
  DeletedMoments read =
      store_->dbQueue().write([&](Database& db) { return DeletedMoments::read(db, all); });
  EXPECT_EQ(read.capturedAt.size(), 901u);
  EXPECT_EQ(read.capturedAt.at(m[901]), 1'000'000 - 901);
  EXPECT_EQ(read.entityEarliestCapture.at(twoChunks), 1'000'000 - 850);
  EXPECT_EQ(read.entityEarliestCapture.at(lastChunkOnly), 1'000'000 - 880);
  EXPECT_EQ(store_->dbQueue().read([&](Database& db) { return entitiesMentioned(db, all); }),
            (std::vector<int64_t>{twoChunks, lastChunkOnly}));

  EXPECT_EQ(deleteSnapshots(*store_, std::nullopt, std::nullopt, std::nullopt, std::nullopt, true)
                .deleted,
            901);
  EXPECT_EQ(sourcesDeletedAt(twoChunks), kNowMs);  // built exactly at the earliest capture
  EXPECT_EQ(mentions(lastChunkOnly), 3);
  EXPECT_EQ(page(citesSecondHundred), "Q");
  EXPECT_EQ(flowState("flow_reviews", firstReview), "stale");
  EXPECT_EQ(flowState("decision_labels", middleLabel), "stale");
  EXPECT_EQ(flowState("tips", lastTip), "stale");
  EXPECT_FALSE(procedureExists(lastProcedure));
  EXPECT_EQ(chronicleState(hour), "stale");
  expectCleanupJobs(1);
}

// ---- Cleaning up after moments deleted elsewhere

TEST_F(ForgettingTest, MarkDependentsStaleCleansUpWithoutDeletingScrubbingOrQueueing) {
  int64_t s = session();
  int64_t m = moment(s, 1000);
  int64_t hour =
      chronicle(ChronicleLevel::hour, jsonIDs({s}), ChronicleState::fresh, Provenance::confirmed);
  int64_t page = entity("Ana " + cite(m), 5000, Provenance::confirmed, 1);
  int64_t label = decisionLabel(jsonIDs({m}));
  int64_t run = ledger(0, 2000, "Budget");
  int64_t noEvidence = fact("likes tea", {});

  markDependentsStale(*store_, {m});
  EXPECT_TRUE(exists(m));
  EXPECT_EQ(digest(s), DigestState::stale);
  EXPECT_EQ(chronicleState(hour), "stale");  // always as if the person's text may be touched
  EXPECT_EQ(this->page(page), "Ana");
  EXPECT_EQ(sourcesDeletedAt(page), kNowMs);
  EXPECT_EQ(flowState("decision_labels", label), "stale");
  EXPECT_EQ(factStateAndKey(noEvidence), "stale/");
  EXPECT_NE(ledgerNames(run), "");
  EXPECT_TRUE(jobs().empty());
}

TEST_F(ForgettingTest, MarkDependentsStaleOfNothingTouchesNoDatabase) {
  store_->close();
  EXPECT_NO_THROW(markDependentsStale(*store_, {}));
  EXPECT_THROW(markDependentsStale(*store_, {1}), StoreError);
}

// ---- The ledger around edited or deleted moments

TEST_F(ForgettingTest, ScrubLedgerForDeletedReachesAnHourEachSide) {
  constexpr int64_t kMinute = 60'000;
  constexpr int64_t kHour = 60 * kMinute;
  int64_t endsAtNine = ledger(8 * kHour + 30 * kMinute, 9 * kHour, "Budget");
  int64_t endsBeforeNine = ledger(8 * kHour, 8 * kHour + 59 * kMinute, "Budget");
  int64_t startsAtElevenFive = ledger(11 * kHour + 5 * kMinute, 12 * kHour, "Budget");
  int64_t startsAfter = ledger(11 * kHour + 6 * kMinute, 12 * kHour, "Budget");
  int64_t otherTitle = ledger(10 * kHour, 10 * kHour + 5 * kMinute, "Plan");
  int64_t sameURL = ledger(10 * kHour, 10 * kHour + 5 * kMinute, "Report");

  store_->dbQueue().write([&](Database& db) {
    scrubLedgerForDeleted(db,
                          {{"Budget", std::nullopt, 10 * kHour, 10 * kHour + 5 * kMinute},
                           {std::nullopt, std::nullopt, 0, 24 * kHour},
                           {std::nullopt, "https://example.com/Report", 10 * kHour, 10 * kHour}});
  });
  EXPECT_EQ(ledgerNames(endsAtNine), "");
  EXPECT_NE(ledgerNames(endsBeforeNine), "");
  EXPECT_EQ(ledgerNames(startsAtElevenFive), "");
  EXPECT_NE(ledgerNames(startsAfter), "");
  EXPECT_NE(ledgerNames(otherTitle), "");
  EXPECT_EQ(ledgerNames(sameURL), "");
}

// ---- Citations

TEST(Citations, StripRemovesOnlyTheGivenMomentsAndTheBlankBeforeThem) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"Ana leads it [snap:5]. Later [snap:7].", "Ana leads it. Later [snap:7]."},
      {"Ana [snap: 5 ] and [snap:\t+5]", "Ana and"},
      {"No [snap:five] and [snap:-5]", "No [snap:five] and [snap:-5]"},
      {"[snap:5][snap:5]x", "x"},
      {"Two blanks  [snap:5].", "Two blanks ."},
      {"Line\n[snap:5]", "Line\n"},
      {"Open [snap:5 never closed", "Open [snap:5 never closed"},
      {"Before [snap:5] then [snap:5", "Before then [snap:5"},
      {"[snap:\n5]", "[snap:\n5]"},  // a line break is not trimmed
      {"Big [snap:99999999999999999999]", "Big [snap:99999999999999999999]"},
  };
  for (const Case& c : cases) EXPECT_EQ(stripCitations(c.in, {5}), c.out) << c.in;
  EXPECT_EQ(stripCitations("Ana [snap:5]", {}), "Ana [snap:5]");
}

TEST(Citations, CitedIdsInOrderWithRepeats) {
  EXPECT_EQ(citedSnapshotIDs("a [snap:4] b [snap: 9 ][snap:x][snap:4] [snap:-2]"),
            (std::vector<int64_t>{4, 9, 4, -2}));
  EXPECT_EQ(citedSnapshotIDs("[snap:1] [snap:2 [snap:3]"), (std::vector<int64_t>{1}));
  EXPECT_EQ(citedSnapshotIDs("[snap:1] [snap:2"), (std::vector<int64_t>{1}));
  EXPECT_EQ(citedSnapshotIDs("[snap:\xC2\xA0"
                             "12\xE2\x80\x83]"),
            (std::vector<int64_t>{12}));
  EXPECT_EQ(citedSnapshotIDs("[snap:9223372036854775807][snap:-9223372036854775808]"),
            (std::vector<int64_t>{INT64_MAX, INT64_MIN}));
  EXPECT_TRUE(citedSnapshotIDs("[snap:9223372036854775808][snap:][snap:+][snap:1 2]").empty());
}

}  // namespace
}  // namespace tavrel::store
