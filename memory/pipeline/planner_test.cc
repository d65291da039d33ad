#include "memory/pipeline/planner.h"

#include <gtest/gtest.h>

#include <cmath>

#include "memory/digest/digest_output.h"
#include "memory/pipeline/page_budget.h"
#include "memory/pipeline/pipeline_test_support.h"
#include "platform/app_identity.h"
#include "privacy/mask_engine.h"
#include "store/entities/entity_mentions.h"
#include "store/entities/entity_test_support.h"
#include "store/entities/identity_facts.h"
#include "store/memory/chronicle.h"
#include "store/memory/jobs.h"
#include "store/memory/memory_test_support.h"
#include "store/snapshots/snapshots.h"
#include "store/timeline/remask_store.h"

namespace tavrel::memory {
namespace {

using store::ChronicleLevel;
using store::ChronicleState;
using store::DigestState;
using store::JobKind;
using store::JobRecord;
using namespace store::memtest;

using pipelinetest::kHr;
using pipelinetest::kMin;
using pipelinetest::kNow;
constexpr int64_t kDay = 24 * kHr;

struct PlannerFixture {
  FileStore file;
  PeriodCalendar berlin{"Europe/Berlin"};
  MemoryConfig config = quietConfig();

  static MemoryConfig quietConfig() {
    MemoryConfig c = MemoryConfig::defaults();
    c.reviewEnabled = false;
    return c;
  }
  store::TavrelStore& db() { return *file; }
  Planner planner() { return Planner(db(), config, berlin); }

  int64_t session(int64_t start, std::optional<int64_t> end, const std::vector<std::string>& texts,
                  store::SessionKind kind = store::SessionKind::screen,
                  const std::string& app = "com.example.mail", const std::string& key = "k",
                  bool truncatedLast = false) {
    store::SessionRecord s;
    s.startedAt = start;
    s.appBundleID = app;
    s.key = key;
    s.kind = kind;
    int64_t id = store::openSession(db(), s);
    for (size_t i = 0; i < texts.size(); ++i) {
      store::insertSnapshot(
          db(), store::SnapshotRecord::make({.sessionID = id,
                                             .capturedAt = start + static_cast<int64_t>(i),
                                             .appBundleID = app,
                                             .appName = "App",
                                             .text = texts[i],
                                             .truncated = truncatedLast && i + 1 == texts.size()}));
    }
    if (end) store::closeSession(db(), id, *end);
    return id;
  }
  // A digested session whose digest job was claimed at `digestedAt`.
  int64_t digested(int64_t start, int64_t end, int64_t digestedAt) {
    int64_t id = session(start, end, {});
    store::setSessionDigest(db(), id, std::string(R"({"summary":"s"})"), DigestState::done);
    int64_t job = store::enqueueJob(db(), JobKind::sessionDigest, id, 0);
    exec(db(), "UPDATE jobs SET state = 'done', claimed_at = ? WHERE id = ?", {digestedAt, job});
    return id;
  }
  int64_t chronicleRow(ChronicleLevel level, int64_t at, int64_t builtAt,
                       const std::vector<int64_t>& sources,
                       ChronicleState state = ChronicleState::fresh,
                       store::Provenance provenance = store::Provenance::inferred) {
    Period p = berlin.period(level, at);
    return store::upsertChronicle(db(),
                                  store::ChronicleRecord{.level = level,
                                                         .periodStart = p.start,
                                                         .periodEnd = p.end,
                                                         .summaryMD = "summary",
                                                         .topicsJSON = "[]",
                                                         .sourceIDs = MemoryJSON::idArray(sources),
                                                         .model = "m",
                                                         .builtAt = builtAt,
                                                         .state = state,
                                                         .provenance = provenance});
  }
  std::vector<JobRecord> queuedJobs(std::optional<JobKind> kind = std::nullopt) {
    return store::jobs(db(), kind, store::JobState::queued, -1);
  }
  DigestState digestState(int64_t id) { return store::session(db(), id)->digestState; }
};

const std::string kLongLine = "Quarterly budget review with the finance team on Thursday";

TEST(PlannerTest, RepeatedPassesQueueEachJobOnce) {
  PlannerFixture f;
  f.config.reviewEnabled = true;
  privacy::MaskDefaults::setMaskEmail(false);
  int64_t s = f.session(kNow - 2 * kHr, kNow - kHr, {kLongLine});
  Planner planner = f.planner();
  RunReport first = planner.plan(kNow);
  EXPECT_TRUE(first.errors.empty()) << first.errors.front();
  EXPECT_EQ(first.digestsPlanned, 1);
  EXPECT_EQ(first.reviewsPlanned, 1);
  EXPECT_EQ(first.remasksPlanned, 1);
  auto jobs = f.queuedJobs();
  ASSERT_EQ(jobs.size(), 3u);
  EXPECT_EQ(jobs[0].kind, JobKind::sessionDigest);
  EXPECT_EQ(jobs[0].targetID, s);
  EXPECT_EQ(jobs[0].runAfter, kNow);
  // The review slot is 03:00 Berlin today, the remask target the rules version.
  EXPECT_EQ(jobs[1].targetID, *f.berlin.lastDailySlot(3, 0, kNow));
  EXPECT_EQ(jobs[2].targetID, 40);

  RunReport second = planner.plan(kNow);
  EXPECT_TRUE(second.errors.empty());
  EXPECT_TRUE(second.isEmpty());
  EXPECT_EQ(f.queuedJobs().size(), 3u);
}

TEST(PlannerTest, DigestsNeedNewText) {
  struct Case {
    const char* name;
    std::vector<std::string> texts;
    bool truncatedLast;
    std::optional<DigestSkipReason> skipped;  // none: a digest job
  };
  const std::string shown = "Inbox: Weekly status report from Dana about the launch";
  const std::vector<Case> cases = {
      {"shown before", {shown}, false, DigestSkipReason::unchanged},
      {"bare prompt", {shown + "\n❯"}, false, DigestSkipReason::tooLittleText},
      {"prompt and tab", {shown + "\n› \t"}, false, DigestSkipReason::tooLittleText},
      {"truncated last line",
       {shown, shown + "\n" + kLongLine},
       true,
       DigestSkipReason::tooLittleText},
      {"39 characters", {std::string(39, 'q')}, false, DigestSkipReason::tooLittleText},
      {"40 characters", {std::string(40, 'q')}, false, std::nullopt},
      {"40 graphemes, more bytes",
       {std::string(20, 'q') + "ééééééééééééééééééé" + "!"},
       false,
       std::nullopt},
      {"command counts its marker", {"$ " + std::string(38, 'q')}, false, std::nullopt},
      {"repeats count once",
       {std::string(20, 'q'), std::string(20, 'q')},
       false,
       DigestSkipReason::tooLittleText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlannerFixture f;
    int64_t before = f.session(kNow - 5 * kHr, kNow - 4 * kHr, {shown});
    store::setSessionDigest(f.db(), before, std::string(R"({"summary":"s"})"), DigestState::done);
    int64_t s = f.session(kNow - 2 * kHr, kNow - kHr, c.texts, store::SessionKind::screen,
                          "com.example.mail", "k", c.truncatedLast);
    RunReport report = f.planner().plan(kNow);
    EXPECT_TRUE(report.errors.empty());
    if (c.skipped) {
      EXPECT_EQ(f.digestState(s), DigestState::skipped);
      EXPECT_EQ(report.digestsSkippedByReason[*c.skipped], 1);
      EXPECT_EQ(report.digestsPlanned, 0);
    } else {
      EXPECT_EQ(f.digestState(s), DigestState::pending);
      EXPECT_EQ(report.digestsPlanned, 1);
    }
  }
}

TEST(PlannerTest, OwnAppSkippedAgentDelayedOpenLeftAlone) {
  PlannerFixture f;
  int64_t own = f.session(kNow - 2 * kHr, kNow - kHr, {kLongLine}, store::SessionKind::screen,
                          std::string(platform::kAppBundleIdentifier), "own");
  int64_t agent = f.session(kNow - 2 * kHr, kNow - kMin, {kLongLine}, store::SessionKind::agent,
                            "com.example.term", "agent");
  int64_t open = f.session(kNow - kHr, std::nullopt, {kLongLine}, store::SessionKind::screen,
                           "com.example.mail", "open");
  RunReport report = f.planner().plan(kNow);
  EXPECT_EQ(f.digestState(own), DigestState::skipped);
  EXPECT_EQ(report.digestsSkippedByReason[DigestSkipReason::ordinary], 1);
  auto digests = f.queuedJobs(JobKind::sessionDigest);
  ASSERT_EQ(digests.size(), 1u);
  EXPECT_EQ(digests[0].targetID, agent);
  EXPECT_EQ(digests[0].runAfter, kNow - kMin + 600'000);
  EXPECT_EQ(f.digestState(open), DigestState::pending);
}

TEST(PlannerTest, UnparksOnlyOutageFailures) {
  struct Case {
    const char* name;
    std::string error;
    int failures;
    int64_t failedAgo;
    bool unparked;
  };
  for (const Case& c : {Case{"transport", "transport(timeout)", 1, 25 * kHr, true},
                        Case{"too recent", "transport(timeout)", 1, 23 * kHr, false},
                        Case{"filtered", "model: content filtered", 1, 25 * kHr, false},
                        Case{"twice", "transport(timeout)", 2, 25 * kHr, false}}) {
    SCOPED_TRACE(c.name);
    PlannerFixture f;
    int64_t s = f.session(kNow - 40 * kHr, kNow - 39 * kHr, {kLongLine});
    store::setSessionDigest(f.db(), s, std::nullopt, DigestState::failed);
    for (int i = 0; i < c.failures; ++i) {
      int64_t job = store::enqueueJob(f.db(), JobKind::sessionDigest, s, 0);
      exec(f.db(), "UPDATE jobs SET state = 'failed', last_error = ?, claimed_at = ? WHERE id = ?",
           {c.error, kNow - c.failedAgo - (c.failures - 1 - i), job});
    }
    RunReport report = f.planner().plan(kNow);
    EXPECT_EQ(report.digestsUnparked, c.unparked ? 1 : 0);
    EXPECT_EQ(f.digestState(s), c.unparked ? DigestState::pending : DigestState::failed);
  }
}

TEST(PlannerTest, HoursWaitForTheirDelayAndQuiet) {
  const int64_t hourStart =
      PeriodCalendar("Europe/Berlin").period(ChronicleLevel::hour, kNow).start;
  struct Case {
    const char* name;
    int64_t now;
    int64_t digestedAgo;  // before now
    std::optional<int64_t> rowBuiltAgo;
    ChronicleState rowState;
    bool rowHasSession;
    int planned;
    int held;
  };
  const int64_t afterHour = hourStart + kHr;  // the hour's end + 1
  const std::vector<Case> cases = {
      {"within the delay", afterHour + 4 * kMin, 20 * kMin, {}, ChronicleState::fresh, false, 0, 0},
      {"still quiet", afterHour + 6 * kMin, 5 * kMin, {}, ChronicleState::fresh, false, 0, 1},
      {"no row", afterHour + 6 * kMin, 20 * kMin, {}, ChronicleState::fresh, false, 1, 0},
      {"current row", afterHour + 6 * kMin, 20 * kMin, 15 * kMin, ChronicleState::fresh, true, 0,
       0},
      {"row built 30 min ago", afterHour + 6 * kMin, 20 * kMin, 30 * kMin, ChronicleState::fresh,
       false, 0, 1},
      {"row built 61 min ago", afterHour + 6 * kMin, 20 * kMin, 61 * kMin, ChronicleState::fresh,
       false, 1, 0},
      {"stale row", afterHour + 6 * kMin, 20 * kMin, 1 * kMin, ChronicleState::stale, true, 1, 0},
      {"deleted row", afterHour + 6 * kMin, 20 * kMin, 61 * kMin, ChronicleState::deleted, false, 0,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlannerFixture f;
    int64_t s = f.digested(hourStart + 5 * kMin, hourStart + 10 * kMin, c.now - c.digestedAgo);
    if (c.rowBuiltAgo) {
      f.chronicleRow(ChronicleLevel::hour, hourStart, c.now - *c.rowBuiltAgo,
                     c.rowHasSession ? std::vector<int64_t>{s} : std::vector<int64_t>{},
                     c.rowState);
    }
    RunReport report = f.planner().plan(c.now);
    EXPECT_TRUE(report.errors.empty());
    EXPECT_EQ(report.rollupsPlanned[ChronicleLevel::hour], c.planned);
    EXPECT_EQ(report.rollupsHeld[ChronicleLevel::hour], c.held);
    auto jobs = f.queuedJobs(JobKind::chronicleHour);
    ASSERT_EQ(jobs.size(), static_cast<size_t>(c.planned));
    if (c.planned) {
      EXPECT_EQ(jobs[0].targetID, hourStart);
    }
  }
}

TEST(PlannerTest, LevelsRollUpFreshChildren) {
  const PeriodCalendar berlin("Europe/Berlin");
  const int64_t yesterday = kNow - kDay;
  const Period day = berlin.period(ChronicleLevel::day, yesterday);
  struct Case {
    const char* name;
    ChronicleState hourState;
    std::optional<int64_t> dayBuiltAgo;
    ChronicleState dayState;
    store::Provenance dayProvenance;
    int planned;
    int held;
  };
  const std::vector<Case> cases = {
      {"fresh hour, no day",
       ChronicleState::fresh,
       {},
       ChronicleState::fresh,
       store::Provenance::inferred,
       1,
       0},
      {"stale hour only",
       ChronicleState::stale,
       {},
       ChronicleState::fresh,
       store::Provenance::inferred,
       0,
       0},
      {"deleted hour only",
       ChronicleState::deleted,
       {},
       ChronicleState::fresh,
       store::Provenance::inferred,
       0,
       0},
      {"confirmed day", ChronicleState::fresh, 48 * kHr, ChronicleState::stale,
       store::Provenance::confirmed, 0, 0},
      {"stale day", ChronicleState::fresh, 1 * kHr, ChronicleState::stale,
       store::Provenance::inferred, 1, 0},
      {"day older than hour, recent", ChronicleState::fresh, 3 * kHr, ChronicleState::fresh,
       store::Provenance::inferred, 0, 1},
      {"day older than hour, a day old", ChronicleState::fresh, 25 * kHr, ChronicleState::fresh,
       store::Provenance::inferred, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlannerFixture f;
    // The hour row was built two hours ago.
    f.chronicleRow(ChronicleLevel::hour, day.start + 10 * kHr, kNow - 2 * kHr, {1}, c.hourState);
    if (c.dayBuiltAgo) {
      f.chronicleRow(ChronicleLevel::day, day.start, kNow - *c.dayBuiltAgo, {}, c.dayState,
                     c.dayProvenance);
    }
    RunReport report = f.planner().plan(kNow);
    EXPECT_TRUE(report.errors.empty());
    EXPECT_EQ(report.rollupsPlanned[ChronicleLevel::day], c.planned);
    EXPECT_EQ(report.rollupsHeld[ChronicleLevel::day], c.held);
    auto jobs = f.queuedJobs(JobKind::chronicleDay);
    ASSERT_EQ(jobs.size(), static_cast<size_t>(c.planned));
    if (c.planned) {
      EXPECT_EQ(jobs[0].targetID, day.start);
    }
  }
}

TEST(PlannerTest, IdentityNeedsMaterialOncePerWeeklySlot) {
  for (int rows : {2, 3}) {
    SCOPED_TRACE(rows);
    PlannerFixture f;
    for (int i = 1; i <= rows; ++i) f.chronicleRow(ChronicleLevel::day, kNow - i * kDay, kNow, {});
    Planner planner = f.planner();
    EXPECT_EQ(planner.plan(kNow).identityRefreshesPlanned, rows >= 3 ? 1 : 0);
    auto jobs = f.queuedJobs(JobKind::identityRefresh);
    ASSERT_EQ(jobs.size(), rows >= 3 ? 1u : 0u);
    if (jobs.empty()) continue;
    // Monday 06:30 in Berlin is 04:30 UTC.
    EXPECT_EQ(jobs[0].targetID, kNow - 8 * kHr);
    exec(f.db(), "UPDATE jobs SET state = 'done', claimed_at = ? WHERE id = ?",
         {kNow, *jobs[0].id});
    EXPECT_EQ(planner.plan(kNow + kHr).identityRefreshesPlanned, 0);
  }
  // With a fact stored no material is needed; a slot whose weekday is not today looks back.
  PlannerFixture f;
  store::upsertIdentityFact(
      f.db(), store::IdentityFactRecord{.fact = "Writes Go", .confidence = 0.9, .updatedAt = 1});
  f.config.identityWeekday = 7;  // Saturday
  f.planner().plan(kNow);
  auto jobs = f.queuedJobs(JobKind::identityRefresh);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].targetID, kNow - 8 * kHr - 2 * kDay);
}

TEST(PlannerTest, WikiPagesSpendTheDaysBudget) {
  struct Case {
    int doneToday;
    int planned;
    int capped;
  };
  for (Case c : {Case{0, 8, 0}, Case{15, 5, 3}, Case{20, 0, 8}}) {
    SCOPED_TRACE(c.doneToday);
    PlannerFixture f;
    int64_t session = store::enttest::addSession(f.db(), "wiki");
    auto entity = [&](const std::string& name, store::EntityType type, store::EntityTier tier) {
      int64_t id = store::enttest::addEntity(f.db(), type, name, 1000, tier);
      exec(f.db(), "UPDATE entities SET mentions_since_build = 5 WHERE id = ?", {id});
      store::addMention(
          f.db(),
          store::enttest::makeMention(id, addSnapshot(f.db(), session, name, 1000), session),
          std::nullopt);
      return id;
    };
    for (int i = 0; i < 9; ++i) {
      entity("Person " + std::to_string(i), store::EntityType::person, store::EntityTier::entity);
    }
    entity("Atlas", store::EntityType::project, store::EntityTier::entity);
    entity("Maybe", store::EntityType::person, store::EntityTier::candidate);
    for (int i = 0; i < c.doneToday; ++i) {
      int64_t job = store::enqueueJob(f.db(), JobKind::wikiPage, 1000 + i, 0);
      exec(f.db(), "UPDATE jobs SET state = 'done', claimed_at = ? WHERE id = ?",
           {kNow - kHr, job});
    }
    RunReport report = f.planner().plan(kNow);
    EXPECT_TRUE(report.errors.empty());
    EXPECT_EQ(report.wikiPagesPlanned, c.planned);
    EXPECT_EQ(report.wikiPagesCapped, c.capped);
    EXPECT_EQ(static_cast<int>(f.queuedJobs(JobKind::wikiPage).size()), c.planned);
    // Persons rank before the project; the candidate-tier entity is neither built nor deferred.
    int64_t deferred = 0;
    for (const auto& [type, n] : report.wikiPagesDeferredByType) deferred += n;
    EXPECT_EQ(deferred, 10 - c.planned);
    EXPECT_EQ(report.wikiPagesDeferredByType[store::EntityType::project], 1);
    EXPECT_EQ(report.wikiCoverage[store::EntityType::person], (WikiCoverage{9, 0}));
  }
}

TEST(PlannerTest, RemaskFollowsTheRulesVersion) {
  struct Case {
    bool maskEmail;
    int64_t stored;
    std::optional<int64_t> target;
  };
  for (const Case& c : {Case{true, 40, 41}, Case{false, 40, 40}, Case{true, 42, std::nullopt}}) {
    SCOPED_TRACE(c.stored);
    PlannerFixture f;
    privacy::MaskDefaults::setMaskEmail(c.maskEmail);
    store::setRemaskState(f.db(), store::RemaskState{.rulesVersion = c.stored});
    f.planner().plan(kNow);
    auto jobs = f.queuedJobs(JobKind::remask);
    ASSERT_EQ(jobs.size(), c.target ? 1u : 0u);
    if (c.target) {
      EXPECT_EQ(jobs[0].targetID, *c.target);
    }
  }
  privacy::MaskDefaults::setMaskEmail(false);
}

TEST(PlannerTest, AFailingStepIsReportedAndThePassGoesOn) {
  PlannerFixture f;
  f.session(kNow - 2 * kHr, kNow - kHr, {kLongLine});
  f.digested(kNow - 3 * kHr, kNow - 3 * kHr + 10 * kMin, kNow - 2 * kHr);
  exec(f.db(), "DROP TABLE chronicle");
  RunReport report = f.planner().plan(kNow);
  ASSERT_FALSE(report.errors.empty());
  EXPECT_EQ(report.errors[0].rfind("plan hours: ", 0), 0u) << report.errors[0];
  EXPECT_EQ(report.errors[1].rfind("plan day: ", 0), 0u) << report.errors[1];
  EXPECT_EQ(report.digestsPlanned, 1);
  EXPECT_EQ(report.remasksPlanned, 1);
}

TEST(PlannerTest, DrainPassLooksBackToThePreviousPass) {
  PlannerFixture f;
  Planner planner = f.planner();
  Planner copy = planner;  // copies share the mark
  int64_t old = f.session(kNow - 10 * kMin, kNow - 5 * kMin, {kLongLine});
  int64_t recent = f.session(kNow - 2 * kMin, kNow - 10'000, {kLongLine},
                             store::SessionKind::screen, "com.example.mail", "recent");
  // The first pass looks back one runner interval (30 s).
  EXPECT_EQ(planner.planDigestsEndedSinceLastDrain(kNow).digestsPlanned, 1);
  EXPECT_EQ(f.queuedJobs(JobKind::sessionDigest).at(0).targetID, recent);
  EXPECT_EQ(copy.drainMark()->lastPassAt(), kNow);
  int64_t later = f.session(kNow + kMin, kNow + 2 * kMin, {kLongLine + " again"},
                            store::SessionKind::screen, "com.example.mail", "other");
  EXPECT_EQ(copy.planDigestsEndedSinceLastDrain(kNow + 3 * kMin).digestsPlanned, 1);
  auto jobs = f.queuedJobs(JobKind::sessionDigest);
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(jobs[1].targetID, later);
  EXPECT_EQ(f.digestState(old), DigestState::pending);  // left to the full pass
}

TEST(PageBudgetTest, RanksAndSpends) {
  auto candidate = [](int64_t id, store::EntityType type, store::EntityTier tier, double weight) {
    store::PageCandidate c;
    c.entity.id = id;
    c.entity.type = type;
    c.entity.tier = tier;
    c.evidenceWeight = weight;
    c.sessions = 2;
    c.typedLinks = -4;  // counts as 0
    return c;
  };
  using T = store::EntityType;
  using R = store::EntityTier;
  std::vector<store::PageCandidate> all = {
      candidate(5, T::topic, R::entity, 3), candidate(4, T::person, R::page, 3),
      candidate(3, T::person, R::entity, 3), candidate(2, T::person, R::entity, 3),
      candidate(1, T::person, R::candidate, 100)};
  EXPECT_NEAR(PageBudget::score(all[2]), (std::log(4.0) + std::log(3.0)) * 3.0, 1e-12);
  auto split = PageBudget::spend(all, 2);
  ASSERT_EQ(split.build.size(), 2u);
  EXPECT_EQ(split.build[0].candidate.entity.id, 2);  // ties keep the lower id first
  EXPECT_EQ(split.build[1].candidate.entity.id, 3);
  ASSERT_EQ(split.defer.size(), 2u);  // the candidate-tier entity is in neither list
  EXPECT_EQ(split.defer[0].candidate.entity.id, 4);
  EXPECT_EQ(split.defer[1].candidate.entity.id, 5);
  EXPECT_EQ(PageBudget::byType(split.defer), (CountMap<T>{{T::person, 1}, {T::topic, 1}}));
  EXPECT_TRUE(PageBudget::spend(all, 0).build.empty());
  EXPECT_EQ(PageBudget::spend(all, -3).defer.size(), 4u);
}

TEST(PlannerTest, JudgeTargetsHashRoleNames) {
  EXPECT_EQ(judgeTarget("session_digest"), 1950220432);
  EXPECT_EQ(judgeTarget("no_such_role"), std::nullopt);
  EXPECT_EQ(judgeTarget(""), std::nullopt);
}

}  // namespace
}  // namespace tavrel::memory
