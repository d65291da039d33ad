// The time tracker: turns the stream of foreground observations into the time ledger, and is
// the front door to the ledger's reports and the time rules.
//
// A run is a stretch of time with one foreground context (app, site, document, address,
// window title). The tracker opens a run when the context changes, writes it to "time_ledger"
// once it has lasted `minEntryMs`, moves the row's end forward as later observations and
// flushes arrive, and ends it when the context changes again, when tracking stops, or when
// nothing is observed for longer than `gapMs` (the run then ends `gapMs` after the last
// observation). A run never starts before the end last written to any row, so rows never
// overlap. Apps on the accrual blocklist end the current run and open none.
//
// The tracker reads no clock: every operation is told its time (ms since 1970). It keeps its
// state in memory only; after the process ends, an open run is as long in the ledger as its
// last write.
//
//   TimeTracker tracker(store, /*minEntryMs=*/2'000, /*gapMs=*/300'000);
//   tracker.foregroundChanged({.appBundleID = "com.apple.mail", .appName = "Mail"}, t0);
//   tracker.flush(t0 + 60'000);         // writes the row [t0, t0 + 60 s]
//   tracker.stop(t0 + 90'000, "pause");  // its end becomes t0 + 90 s
//
// Thread safety: every public operation runs alone under the tracker's mutex; store calls are
// made inside it. The store must outlive the tracker.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/tavrel_store.h"
#include "time/time_report.h"
#include "time/time_rules.h"

namespace tavrel::time {

// What was in front; two contexts are the same run when every field is equal.
struct ForegroundContext {
  std::string appBundleID{};
  std::string appName{};
  // The site's host, for browsers.
  std::optional<std::string> domain{};
  std::optional<std::string> url{};
  std::optional<std::string> windowTitle{};
  std::optional<std::string> documentPath{};

  friend bool operator==(const ForegroundContext&, const ForegroundContext&) = default;
};

class TimeTracker {
 public:
  // The project of the rules seeded from the flow's drift rules, and their priority.
  static constexpr std::string_view distractionProject = "Distraction";
  static constexpr int64_t seededRulePriority = -100;

  // The run in progress.
  struct OpenRun {
    ForegroundContext context{};
    int64_t startedAt = 0;
    // Its "time_ledger" row, once written, and the end last written to it.
    std::optional<int64_t> ledgerID{};
    std::optional<int64_t> persistedEndedAt{};

    friend bool operator==(const OpenRun&, const OpenRun&) = default;
  };

  // A negative `minEntryMs` becomes 0; a `gapMs` below 1,000 becomes 1,000.
  TimeTracker(store::TavrelStore& store, int64_t minEntryMs, int64_t gapMs);
  TimeTracker(const TimeTracker&) = delete;
  TimeTracker& operator=(const TimeTracker&) = delete;

  // ---- Observations (the desktop app's feed). Store errors pass through unchanged.

  // `context` is in front at `at`. With `detailWithheld` (the window's detail was not
  // readable) only the bundle identifier decides whether the open run goes on, and the run
  // keeps its first context.
  void foregroundChanged(const ForegroundContext& context, int64_t at, bool detailWithheld = false);
  // Tracking pauses: the run ends at `at`, written with authority (a stop may move a row's
  // end back). The context is kept for `resume`.
  void stop(int64_t at, const std::string& reason);
  // Tracking resumes: with no run open, a run of the last context seen opens at `at`.
  void resume(int64_t at);
  // Writes the open run up to `at` (never moving its end back), or ends it when a gap has
  // passed.
  void flush(int64_t at);

  // ---- Reports and rules

  // The report of what is written in [from, to) (the open run's unwritten time is not in
  // it). Throws TimeError::invalidRange when to is before from, and
  // StoreError::invalidArgument for a time zone id ICU does not know.
  TimeReport report(int64_t from, int64_t to, GroupBy groupBy, std::string_view timeZone);
  // The CSV export of the same; same refusal.
  std::string exportCSV(int64_t from, int64_t to);
  // Every stored rule whose match text decodes, highest priority first, then by id.
  std::vector<TimeRule> rules();
  // Stores the rule (updating the row of its id, or inserting) and returns its row id.
  // Throws TimeError::emptyRuleMatch, storing nothing, for a matcher without any field.
  int64_t upsertRule(const TimeRule& rule);
  // Throws StoreError::notFound("time_rules", id) when no row has the id.
  void deleteRule(int64_t id);
  // Makes a "Distraction" rule (priority -100) of every app and domain drift rule that is
  // not an exception and whose matcher no "Distraction" rule has yet, in one write
  // transaction: all of them are stored or, on failure, none. Returns how many.
  int64_t seedProjectRulesFromDrift();

  // ---- State, for callers that show it and for tests

  int64_t minEntryMs() const { return minEntryMs_; }
  int64_t gapMs() const { return gapMs_; }
  std::optional<OpenRun> openRun() const;
  // The context of the last run opened or closed.
  std::optional<ForegroundContext> lastContext() const;
  // The reason of the last stop; cleared when a run opens.
  std::optional<std::string> lastStopReason() const;
  // The latest time any operation was told about.
  std::optional<int64_t> lastObservedAt() const;
  // The latest end written to any row.
  std::optional<int64_t> lastPersistedEnd() const;

 private:
  bool gapAt(int64_t t) const;
  void touch(int64_t t);
  void openRunFor(const ForegroundContext& context, int64_t t);
  void closeRun(int64_t t, bool authoritative);
  bool persist(OpenRun& run, int64_t t, bool authoritative);
  std::vector<TimeRule> rulesLocked();

  store::TavrelStore& store_;
  const int64_t minEntryMs_;
  const int64_t gapMs_;

  mutable std::mutex mutex_;  // guards everything below
  std::optional<int64_t> lastObservedAt_;
  std::optional<OpenRun> openRun_;
  std::optional<ForegroundContext> lastContext_;
  std::optional<std::string> lastStopReason_;
  std::optional<int64_t> lastPersistedEnd_;
};

}  // namespace tavrel::time
