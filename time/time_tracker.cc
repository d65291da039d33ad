#include "time/time_tracker.h"

#include <algorithm>
#include <limits>

#include "platform/saturating.h"
#include "platform/text.h"
#include "store/capture/capture_state.h"
#include "store/flow/flow_drift.h"
#include "time/categories.h"
#include "time/time_errors.h"

namespace tavrel::time {

namespace {

constexpr int64_t kMinGapMs = 1'000;

// The matcher a drift rule stands for: an app pattern is a bundle-identifier fragment, a
// domain pattern a host. None for any other kind.
std::optional<TimeRuleMatch> matcherOfDriftRule(const store::DriftRuleRecord& drift) {
  TimeRuleMatch match;
  if (drift.kind == "app") {
    match.appGlob = "*" + platform::lowercased(drift.pattern) + "*";
  } else if (drift.kind == "domain") {
    match.domain = platform::lowercased(drift.pattern);
  } else {
    return std::nullopt;
  }
  return match;
}

}  // namespace

TimeTracker::TimeTracker(store::TavrelStore& store, int64_t minEntryMs, int64_t gapMs)
    : store_(store),
      minEntryMs_(std::max<int64_t>(minEntryMs, 0)),
      gapMs_(std::max(gapMs, kMinGapMs)) {}

// ---- Steps shared by the operations (the mutex is held) -------------------------------------

bool TimeTracker::gapAt(int64_t t) const {
  return lastObservedAt_ && platform::saturatingSub(t, *lastObservedAt_) > gapMs_;
}

void TimeTracker::touch(int64_t t) {
  lastObservedAt_ = lastObservedAt_ ? std::max(*lastObservedAt_, t) : t;
}

void TimeTracker::openRunFor(const ForegroundContext& context, int64_t t) {
  // A new run never overlaps a written one.
  const int64_t start = lastPersistedEnd_ ? std::max(t, *lastPersistedEnd_) : t;
  openRun_ = OpenRun{context, start, std::nullopt, std::nullopt};
  lastContext_ = context;
  lastStopReason_.reset();
}

// Takes the run out first, so a failed write leaves it closed. After a gap the run ends
// `gapMs` after the last observation rather than at `t`.
void TimeTracker::closeRun(int64_t t, bool authoritative) {
  if (!openRun_) return;
  OpenRun run = std::move(*openRun_);
  openRun_.reset();
  lastContext_ = run.context;
  const int64_t end = gapAt(t) ? platform::saturatingAdd(*lastObservedAt_, gapMs_) : t;
  persist(run, end, authoritative);
}

// Writes `run` up to `t` and answers whether anything was written; `run` takes the row id and
// written end only after the write succeeded. An authoritative write sets the row's end to
// `t` even when that moves it back; any other write only moves it forward, and a run is first
// inserted once it has lasted `minEntryMs`.
bool TimeTracker::persist(OpenRun& run, int64_t t, bool authoritative) {
  t = std::max(t, run.startedAt);
  if (authoritative && run.ledgerID) {
    if (run.persistedEndedAt == t) return false;
    store::updateLedgerEntry(store_, *run.ledgerID, t);
  } else {
    if (t <= run.persistedEndedAt.value_or(run.startedAt)) return false;
    if (!run.ledgerID) {
      if (platform::saturatingSub(t, run.startedAt) < minEntryMs_) return false;
      const ForegroundContext& c = run.context;
      store::TimeLedgerRecord row;
      row.startedAt = run.startedAt;
      row.endedAt = t;
      row.appBundleID = c.appBundleID;
      row.appName = c.appName;
      row.domain = c.domain;
      row.url = c.url;
      row.windowTitle = c.windowTitle;
      row.documentPath = c.documentPath;
      run.ledgerID = store::insertLedgerEntry(store_, row);
    } else {
      store::updateLedgerEntry(store_, *run.ledgerID, t);
    }
  }
  run.persistedEndedAt = t;
  lastPersistedEnd_ = lastPersistedEnd_ ? std::max(*lastPersistedEnd_, t) : t;
  return true;
}

// ---- Observations ---------------------------------------------------------------------------

void TimeTracker::foregroundChanged(const ForegroundContext& context, int64_t at,
                                    bool detailWithheld) {
  std::lock_guard lock(mutex_);
  // A failure of the gap's close leaves the observation untouched.
  if (gapAt(at)) closeRun(at, /*authoritative=*/false);
  try {
    if (AccrualBlocklist::contains(context.appBundleID)) {
      closeRun(at, false);
    } else if (openRun_ &&
               (openRun_->context == context ||
                (detailWithheld && openRun_->context.appBundleID == context.appBundleID))) {
      // The same run goes on; nothing is written now.
    } else {
      closeRun(at, false);
      openRunFor(context, at);
    }
  } catch (...) {
    touch(at);
    throw;
  }
  touch(at);
}

void TimeTracker::stop(int64_t at, const std::string& reason) {
  std::lock_guard lock(mutex_);
  closeRun(at, /*authoritative=*/true);
  lastStopReason_ = reason;
  touch(at);
}

void TimeTracker::resume(int64_t at) {
  std::lock_guard lock(mutex_);
  if (!openRun_ && lastContext_) openRunFor(*lastContext_, at);
  touch(at);
}

void TimeTracker::flush(int64_t at) {
  std::lock_guard lock(mutex_);
  try {
    if (gapAt(at)) {
      closeRun(at, false);
    } else if (openRun_) {
      OpenRun run = *openRun_;
      if (persist(run, at, false)) *openRun_ = std::move(run);
    }
  } catch (...) {
    touch(at);
    throw;
  }
  touch(at);
}

// ---- Reports and rules ----------------------------------------------------------------------

// Both stream the ledger rows into the report or the CSV as they are read, so a year of
// ledger is never held in memory as records, and read only the columns a report uses.
TimeReport TimeTracker::report(int64_t from, int64_t to, GroupBy groupBy,
                               std::string_view timeZone) {
  std::lock_guard lock(mutex_);
  if (to < from) throw TimeError::invalidRange(from, to);
  const std::vector<TimeRule> rules = rulesLocked();
  TimeReportTally tally(from, to, groupBy, rules, timeZone);
  store::forEachLedgerEntry(
      store_, from, to, [&](const store::TimeLedgerRecord& entry) { tally.add(entry); },
      store::LedgerColumns::reported);
  return tally.finish();
}

std::string TimeTracker::exportCSV(int64_t from, int64_t to) {
  std::lock_guard lock(mutex_);
  if (to < from) throw TimeError::invalidRange(from, to);
  const std::vector<TimeRule> rules = rulesLocked();
  TimeCSVWriter writer(from, to, rules);
  // A year's CSV is tens of megabytes: room for it is made once rather than by doubling.
  writer.reserve(static_cast<size_t>(store::ledgerEntryCount(store_, from, to)));
  store::forEachLedgerEntry(
      store_, from, to, [&](const store::TimeLedgerRecord& entry) { writer.add(entry); },
      store::LedgerColumns::reported);
  return writer.finish();
}

std::vector<TimeRule> TimeTracker::rulesLocked() {
  std::vector<TimeRule> out;
  for (const store::TimeRuleRecord& record : store::timeRules(store_)) {
    if (std::optional<TimeRule> rule = TimeRule::fromRecord(record))
      out.push_back(std::move(*rule));
  }
  return out;
}

std::vector<TimeRule> TimeTracker::rules() {
  std::lock_guard lock(mutex_);
  return rulesLocked();
}

int64_t TimeTracker::upsertRule(const TimeRule& rule) {
  std::lock_guard lock(mutex_);
  if (rule.match.isEmpty()) throw TimeError::emptyRuleMatch();
  return store::upsertTimeRule(store_, rule.record());
}

void TimeTracker::deleteRule(int64_t id) {
  std::lock_guard lock(mutex_);
  store::deleteTimeRule(store_, id);
}

// Reads the rules and the drift rules and stores the new ones in one write transaction under
// the write lease, so the seeding is stored whole or not at all, and another writer cannot
// add a rule between the reading and the writing. A matcher is made once: one already held
// by a "Distraction" rule, or made earlier in the same pass ("Slack" and "slack"), is skipped.
int64_t TimeTracker::seedProjectRulesFromDrift() {
  std::lock_guard lock(mutex_);
  return store_.dbQueue().write([&](platform::Database& db) {
    std::vector<TimeRuleMatch> made;
    for (const store::TimeRuleRecord& record : store::timeRules(db)) {
      std::optional<TimeRule> rule = TimeRule::fromRecord(record);
      if (rule && rule->project == distractionProject) made.push_back(std::move(rule->match));
    }
    int64_t stored = 0;
    for (const store::DriftRuleRecord& drift : store::driftRules(db, std::nullopt)) {
      if (drift.source == "exception") continue;
      std::optional<TimeRuleMatch> match = matcherOfDriftRule(drift);
      if (!match || std::find(made.begin(), made.end(), *match) != made.end()) continue;
      const TimeRule rule{std::nullopt, std::string(distractionProject), *match,
                          seededRulePriority};
      store::upsertTimeRule(db, rule.record());
      made.push_back(std::move(*match));
      ++stored;
    }
    return stored;
  });
}

// ---- State ----------------------------------------------------------------------------------

std::optional<TimeTracker::OpenRun> TimeTracker::openRun() const {
  std::lock_guard lock(mutex_);
  return openRun_;
}

std::optional<ForegroundContext> TimeTracker::lastContext() const {
  std::lock_guard lock(mutex_);
  return lastContext_;
}

std::optional<std::string> TimeTracker::lastStopReason() const {
  std::lock_guard lock(mutex_);
  return lastStopReason_;
}

std::optional<int64_t> TimeTracker::lastObservedAt() const {
  std::lock_guard lock(mutex_);
  return lastObservedAt_;
}

std::optional<int64_t> TimeTracker::lastPersistedEnd() const {
  std::lock_guard lock(mutex_);
  return lastPersistedEnd_;
}

}  // namespace tavrel::time
