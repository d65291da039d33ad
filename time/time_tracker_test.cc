#include "time/time_tracker.h"

#include <gtest/gtest.h>

#include <limits>

#include "store/capture/capture_state.h"
#include "store/flow/flow_drift.h"
#include "store/memory/memory_test_support.h"
#include "store/store_errors.h"
#include "time/time_errors.h"

namespace tavrel::time {
namespace {

using store::memtest::exec;
using store::memtest::FileStore;

constexpr int64_t kAll = std::numeric_limits<int64_t>::max();

// One line of an observation script. `app` and `title` make the context of `see` steps.
struct Step {
  enum Op { see, seeWithheld, stop, resume, flush } op;
  int64_t at;
  std::string app{};
  std::optional<std::string> title{};
};

// A ledger row as the script expects it.
struct Row {
  int64_t start;
  int64_t end;
  std::string app;
  std::optional<std::string> title{};

  friend bool operator==(const Row&, const Row&) = default;
  friend std::ostream& operator<<(std::ostream& os, const Row& r) {
    return os << "[" << r.start << ", " << r.end << "] " << r.app << " "
              << r.title.value_or("(no title)");
  }
};

ForegroundContext context(const std::string& app, std::optional<std::string> title = {}) {
  return {.appBundleID = app, .appName = app.substr(app.rfind('.') + 1), .windowTitle = title};
}

void runStep(TimeTracker& tracker, const Step& step) {
  switch (step.op) {
    case Step::see:
      tracker.foregroundChanged(context(step.app, step.title), step.at);
      break;
    case Step::seeWithheld:
      tracker.foregroundChanged(context(step.app, step.title), step.at, true);
      break;
    case Step::stop:
      tracker.stop(step.at, "pause");
      break;
    case Step::resume:
      tracker.resume(step.at);
      break;
    case Step::flush:
      tracker.flush(step.at);
      break;
  }
}

std::vector<Row> ledger(store::TavrelStore& store) {
  std::vector<Row> rows;
  for (const store::TimeLedgerRecord& r : store::ledgerEntries(store, -kAll, kAll)) {
    rows.push_back({r.startedAt, r.endedAt, r.appBundleID, r.windowTitle});
  }
  return rows;
}

const std::string A = "com.example.editor";
const std::string B = "com.example.browser";
const std::string kLock = "com.apple.loginwindow";  // on the accrual blocklist

TEST(TimeTracker, ObservationScriptsGiveExactLedgerRows) {
  using S = Step;
  struct Script {
    const char* name;
    std::vector<Step> steps;
    std::vector<Row> want;
    int64_t minEntryMs = 2'000;
    int64_t gapMs = 300'000;
  };
  const Script scripts[] = {
      {"a run shorter than the minimum leaves no row",
       {{S::see, 0, A}, {S::see, 1'500, B}, {S::flush, 5'000}},
       {{1'500, 5'000, B}}},
      {"a run of exactly the minimum is written",
       {{S::see, 0, A}, {S::see, 2'000, B}, {S::flush, 2'000}},
       {{0, 2'000, A}}},
      {"written at the first flush past the minimum, then extended in place",
       {{S::see, 0, A}, {S::flush, 1'000}, {S::flush, 3'000}, {S::flush, 6'000}},
       {{0, 6'000, A}}},
      {"the same context again writes nothing and keeps the run",
       {{S::see, 0, A, "t"}, {S::see, 1'000, A, "t"}, {S::see, 4'000, A, "t"}, {S::flush, 5'000}},
       {{0, 5'000, A, "t"}}},
      {"a new title in the same app is a new run",
       {{S::see, 0, A, "one"}, {S::see, 3'000, A, "two"}, {S::flush, 6'000}},
       {{0, 3'000, A, "one"}, {3'000, 6'000, A, "two"}}},
      {"with detail withheld the app decides and the first context stays",
       {{S::see, 0, A, "one"}, {S::seeWithheld, 3'000, A, "two"}, {S::flush, 6'000}},
       {{0, 6'000, A, "one"}}},
      {"with detail withheld another app still splits",
       {{S::see, 0, A, "one"}, {S::seeWithheld, 3'000, B, "two"}, {S::flush, 6'000}},
       {{0, 3'000, A, "one"}, {3'000, 6'000, B, "two"}}},
      {"a gap ends the run at the last observation plus the gap, even in the same context",
       {{S::see, 0, A}, {S::see, 400'000, A}, {S::flush, 410'000}},
       {{0, 300'000, A}, {400'000, 410'000, A}}},
      {"sleep without a stop: the run counts the gap after the last flush, waking starts anew",
       {{S::see, 0, A},
        {S::flush, 60'000},
        {S::flush, 1'000'000},
        {S::see, 1'000'500, A},
        {S::flush, 1'010'000}},
       {{0, 360'000, A}, {1'000'500, 1'010'000, A}}},
      {"a gap just at the limit is no gap",
       {{S::see, 0, A}, {S::flush, 300'000}},
       {{0, 300'000, A}}},
      {"a blocklisted app ends the run and opens none",
       {{S::see, 0, A},
        {S::see, 3'000, kLock},
        {S::flush, 10'000},
        {S::see, 20'000, B},
        {S::flush, 25'000}},
       {{0, 3'000, A}, {20'000, 25'000, B}}},
      {"stop then resume: the run ends at the stop, the same context starts at the resume",
       {{S::see, 0, A, "t"},
        {S::flush, 5'000},
        {S::stop, 8'000},
        {S::resume, 20'000},
        {S::flush, 25'000}},
       {{0, 8'000, A, "t"}, {20'000, 25'000, A, "t"}}},
      {"resume without any earlier context does nothing", {{S::resume, 0}, {S::flush, 5'000}}, {}},
      {"a stop earlier than the flushed end moves the end back",
       {{S::see, 0, A}, {S::flush, 10'000}, {S::stop, 7'000}},
       {{0, 7'000, A}}},
      {"a flush earlier than the flushed end never moves it back",
       {{S::see, 0, A}, {S::flush, 10'000}, {S::flush, 7'000}},
       {{0, 10'000, A}}},
      {"a run opened before the last written end starts at that end",
       {{S::see, 0, A},
        {S::flush, 10'000},
        {S::stop, 7'000},
        {S::resume, 8'000},
        {S::flush, 15'000}},
       {{0, 7'000, A}, {10'000, 15'000, A}}},
      {"a stop of a run that never reached the minimum writes nothing",
       {{S::see, 0, A}, {S::stop, 1'000}, {S::resume, 2'000}, {S::flush, 5'000}},
       {{2'000, 5'000, A}}},
      {"a run across midnight stays one row",
       {{S::see, 1'798'759'800'000, A},
        {S::flush, 1'798'761'000'000},
        {S::flush, 1'798'762'200'000},
        {S::flush, 1'798'763'400'000}},
       {{1'798'759'800'000, 1'798'763'400'000, A}},
       2'000,
       1'200'000},
      {"a negative minimum is 0 and a gap under a second is a second",
       {{S::see, 0, A}, {S::see, 1, B}, {S::see, 1'001, A}, {S::see, 2'500, A}},
       {{0, 1, A}, {1, 1'001, B}, {1'001, 2'001, A}},
       -5,
       10},
  };
  for (const Script& script : scripts) {
    SCOPED_TRACE(script.name);
    auto store = store::TavrelStore::inMemory();
    TimeTracker tracker(*store, script.minEntryMs, script.gapMs);
    for (const Step& step : script.steps) runStep(tracker, step);
    EXPECT_EQ(ledger(*store), script.want);
  }
}

TEST(TimeTracker, KeepsItsStateAcrossStopAndResume) {
  auto store = store::TavrelStore::inMemory();
  TimeTracker tracker(*store, 2'000, 300'000);
  tracker.foregroundChanged(context(A, "t"), 1'000);
  tracker.flush(4'000);
  ASSERT_TRUE(tracker.openRun());
  EXPECT_EQ(tracker.openRun()->startedAt, 1'000);
  EXPECT_EQ(tracker.openRun()->persistedEndedAt, 4'000);

  tracker.stop(5'000, "sleep");
  EXPECT_FALSE(tracker.openRun());
  EXPECT_EQ(tracker.lastStopReason(), "sleep");
  EXPECT_EQ(tracker.lastContext(), context(A, "t"));
  EXPECT_EQ(tracker.lastPersistedEnd(), 5'000);
  EXPECT_EQ(tracker.lastObservedAt(), 5'000);

  // An observation earlier than the latest leaves the latest in place.
  tracker.resume(4'500);
  EXPECT_EQ(tracker.lastObservedAt(), 5'000);
  ASSERT_TRUE(tracker.openRun());
  EXPECT_EQ(tracker.openRun()->startedAt, 5'000);
  EXPECT_FALSE(tracker.lastStopReason());
}

TEST(TimeTracker, StoreFailuresFollowTheStepRules) {
  auto store = store::TavrelStore::inMemory();
  TimeTracker tracker(*store, 2'000, 300'000);
  tracker.foregroundChanged(context(A), 0);

  // A failed first write leaves the run open and unwritten; the time is still taken.
  exec(*store,
       "CREATE TEMP TRIGGER no_insert BEFORE INSERT ON main.time_ledger "
       "BEGIN SELECT RAISE(ABORT, 'full disk'); END");
  EXPECT_ANY_THROW(tracker.flush(5'000));
  ASSERT_TRUE(tracker.openRun());
  EXPECT_EQ(tracker.openRun()->ledgerID, std::nullopt);
  EXPECT_EQ(tracker.lastObservedAt(), 5'000);
  exec(*store, "DROP TRIGGER temp.no_insert");
  tracker.flush(6'000);
  EXPECT_EQ(ledger(*store), (std::vector<Row>{{0, 6'000, A}}));

  // A failed stop leaves the run closed, and neither the reason nor the time changes.
  exec(*store,
       "CREATE TEMP TRIGGER no_update BEFORE UPDATE ON main.time_ledger "
       "BEGIN SELECT RAISE(ABORT, 'full disk'); END");
  EXPECT_ANY_THROW(tracker.stop(9'000, "pause"));
  EXPECT_FALSE(tracker.openRun());
  EXPECT_FALSE(tracker.lastStopReason());
  EXPECT_EQ(tracker.lastObservedAt(), 6'000);
  EXPECT_EQ(ledger(*store), (std::vector<Row>{{0, 6'000, A}}));
  exec(*store, "DROP TRIGGER temp.no_update");

  // The context outlived the failed close: resuming continues it.
  tracker.resume(10'000);
  tracker.flush(13'000);
  EXPECT_EQ(ledger(*store), (std::vector<Row>{{0, 6'000, A}, {10'000, 13'000, A}}));
}

TEST(TimeTracker, ReportsWhatIsWrittenAndRefusesAnInvertedWindow) {
  auto store = store::TavrelStore::inMemory();
  TimeTracker tracker(*store, 2'000, 7'200'000);
  // 2026-12-31 23:30 to 2027-01-01 00:30 in UTC, then an unwritten run.
  const int64_t t0 = 1'798'759'800'000, t1 = 1'798'763'400'000;
  tracker.foregroundChanged(context(A, "acme plan"), t0);
  tracker.flush(t1);
  tracker.foregroundChanged(context(B), t1);
  tracker.upsertRule({std::nullopt, "Acme", TimeRuleMatch{.titleContains = "ACME"}, 0});

  const TimeReport days = tracker.report(t0 - 3'600'000, t1 + 3'600'000, GroupBy::day, "UTC");
  EXPECT_EQ(days.totalMs, 3'600'000);
  EXPECT_EQ(days.unclassifiedMs, 0);
  EXPECT_EQ(days.buckets,
            (std::vector<TimeBucket>{{"2026-12-31", TimeBucket::Kind::day, 1'800'000, 1},
                                     {"2027-01-01", TimeBucket::Kind::day, 1'800'000, 1}}));
  EXPECT_EQ(tracker.exportCSV(t0, t1),
            "started_at_iso,ended_at_iso,duration_s,app,domain,title,project,category\r\n"
            "2026-12-31T23:30:00Z,2027-01-01T00:30:00Z,3600,com.example.editor,,acme "
            "plan,Acme,other\r\n");

  const TimeReport empty = tracker.report(t0, t0, GroupBy::project, "UTC");
  EXPECT_EQ(empty.totalMs, 0);
  EXPECT_TRUE(empty.buckets.empty());

  for (const auto& call : std::initializer_list<std::function<void()>>{
           [&] { tracker.report(t1, t0, GroupBy::app, "UTC"); },
           [&] { tracker.exportCSV(t1, t0); }}) {
    try {
      call();
      ADD_FAILURE() << "expected invalidRange";
    } catch (const TimeError& e) {
      EXPECT_EQ(e, TimeError::invalidRange(t1, t0));
    }
  }
  try {
    tracker.report(t0, t1, GroupBy::day, "Mars/Olympus_Mons");
    ADD_FAILURE() << "expected invalidArgument";
  } catch (const store::StoreError& e) {
    EXPECT_EQ(e, store::StoreError::invalidArgument("unknown time zone: Mars/Olympus_Mons"));
  }
}

TEST(TimeTracker, RulesAreCheckedStoredListedAndDeleted) {
  auto store = store::TavrelStore::inMemory();
  TimeTracker tracker(*store, 2'000, 300'000);

  try {
    tracker.upsertRule({std::nullopt, "Nothing", TimeRuleMatch{}, 0});
    ADD_FAILURE() << "expected emptyRuleMatch";
  } catch (const TimeError& e) {
    EXPECT_EQ(e, TimeError::emptyRuleMatch());
  }
  EXPECT_TRUE(store::timeRules(*store).empty());

  // An empty text is a field: accepted.
  const int64_t blank = tracker.upsertRule({std::nullopt, "Blank", {.titleContains = ""}, 1});
  const int64_t code = tracker.upsertRule({std::nullopt, "Code", {.appGlob = "com.jet*"}, 5});
  // A row whose match text does not decode is left out without a word.
  exec(*store, "INSERT INTO time_rules (project, match, priority) VALUES ('Bad', 'not json', 9)");
  EXPECT_EQ(tracker.rules(), (std::vector<TimeRule>{{code, "Code", {.appGlob = "com.jet*"}, 5},
                                                    {blank, "Blank", {.titleContains = ""}, 1}}));

  // Updating by id keeps the row.
  EXPECT_EQ(tracker.upsertRule({code, "Code", {.appGlob = "com.jetbrains.*"}, 5}), code);
  EXPECT_EQ(tracker.rules().front().match.appGlob, "com.jetbrains.*");

  tracker.deleteRule(blank);
  EXPECT_EQ(tracker.rules().size(), 1u);
  try {
    tracker.deleteRule(blank);
    ADD_FAILURE() << "expected notFound";
  } catch (const store::StoreError& e) {
    EXPECT_EQ(e, store::StoreError::notFound("time_rules", blank));
  }
}

// Drift rules of every kind and source, with a "Distraction" rule already made for one of
// them and another project's rule for another.
void addDriftFixture(store::TavrelStore& store, TimeTracker& tracker) {
  auto drift = [&](const char* kind, const char* pattern, const char* source) {
    store::upsertDriftRule(store, {.kind = kind, .pattern = pattern, .source = source});
  };
  drift("app", "Slack", "learned");
  drift("app", "slack", "user");
  drift("domain", "YouTube.com", "builtin");
  drift("domain", "Reddit.com", "user");
  drift("app", "com.example.work", "exception");
  drift("window", "Games", "user");
  tracker.upsertRule({std::nullopt, "Distraction", {.domain = "youtube.com"}, 0});
  tracker.upsertRule({std::nullopt, "Chat", {.appGlob = "*slack*"}, 3});
}

TEST(TimeTracker, SeedsDistractionRulesOnceFromTheDriftRules) {
  auto store = store::TavrelStore::inMemory();
  TimeTracker tracker(*store, 2'000, 300'000);
  addDriftFixture(*store, tracker);
  const std::vector<TimeRule> before = tracker.rules();

  // "Slack" and "slack" make one rule; YouTube has one already; the exception and the
  // unknown kind make none.
  EXPECT_EQ(tracker.seedProjectRulesFromDrift(), 2);
  std::vector<TimeRule> seeded;
  for (const TimeRule& rule : tracker.rules()) {
    if (rule.priority == TimeTracker::seededRulePriority) seeded.push_back(rule);
  }
  ASSERT_EQ(seeded.size(), 2u);
  EXPECT_EQ(seeded[0].project, "Distraction");
  EXPECT_EQ(seeded[0].match, (TimeRuleMatch{.appGlob = "*slack*"}));
  EXPECT_EQ(seeded[1].match, (TimeRuleMatch{.domain = "reddit.com"}));
  EXPECT_EQ(tracker.rules().size(), before.size() + 2);

  const std::vector<TimeRule> after = tracker.rules();
  EXPECT_EQ(tracker.seedProjectRulesFromDrift(), 0);
  EXPECT_EQ(tracker.rules(), after);
}

TEST(TimeTracker, SeedingIsStoredWholeOrNotAtAll) {
  FileStore store;
  TimeTracker tracker(*store, 2'000, 300'000);
  addDriftFixture(*store, tracker);
  // Reddit's rule is the last one written.
  store.expectAtomic(
      "CREATE TEMP TRIGGER fail_last BEFORE INSERT ON main.time_rules "
      "WHEN NEW.match LIKE '%reddit%' BEGIN SELECT RAISE(ABORT, 'last statement'); END",
      [&] { tracker.seedProjectRulesFromDrift(); });
  EXPECT_EQ(tracker.seedProjectRulesFromDrift(), 2);
}

TEST(TimeTracker, SeedingOnAReadOnlyStoreFailsWithTheStoresError) {
  FileStore writable;
  {
    TimeTracker tracker(*writable, 2'000, 300'000);
    addDriftFixture(*writable, tracker);
  }
  auto readOnly = store::TavrelStore::openReadOnly(writable.path());
  TimeTracker tracker(*readOnly, 2'000, 300'000);
  EXPECT_THROW(tracker.seedProjectRulesFromDrift(), Error);
  EXPECT_EQ(tracker.rules().size(), 2u);
}

}  // namespace
}  // namespace tavrel::time
