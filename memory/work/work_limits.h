// The fixed limits, thresholds and periods of the work list, and the auto-done threshold.
//
// `WorkLimits` is one table of constants: how many context rows a task keeps, how many open
// tasks one context pass reads, the lowest match confidence worth keeping, quiet periods,
// decision budgets and the rules by which quiet closing is promoted and demoted. Some rows
// have no reader in this system; the desktop app reads them.
//
// `WorkTau` computes the auto-done threshold: the confidence at or above which a task may be
// closed without asking. It is learned from labelled past answers, falls back to 1.0 when the
// answers support no lower value, is forced to 1.0 when too many quiet closings were undone,
// and is fixed by `TAVREL_MEMORY_TAU_AUTO_DONE` when that variable is set.
//
//   WorkTau::calibrate(labels, {0.95, 0.9}, 0.8, 0.95)  // the lowest rung that holds, or 1.0
//   WorkTau::current(labels, autoClosed, undone)       // the threshold now in force
//
// Everything here is pure and thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace tavrel::memory {

namespace WorkLimits {

// Context rows kept per work item; a context pass trims each task it touched to this many.
inline constexpr int64_t deck = 12;
// Days without a touch after which a queued task is archived.
inline constexpr int64_t archiveDays = 30;
// Open work items read by one context pass.
inline constexpr int64_t targetsPerPass = 200;
// Lowest window-match confidence a context pass keeps.
inline constexpr double confidenceFloor = 0.45;
// After the person's last word on a task, screen evidence that it is done is not proposed
// for this long unless the task was reopened after that word.
inline constexpr int64_t notYetQuietMs = 86'400'000;
// Probability from which the done rule closes a task without asking.
inline constexpr double doneCloseAt = 0.9;
// Probability from which the done rule asks the person.
inline constexpr double doneAskAt = 0.5;
inline constexpr int64_t doneDecisionsPerDay = 120;
inline constexpr int64_t doneDecisionDeadlineMs = 8'000;
// Characters of evidence text given to the done decision.
inline constexpr int64_t evidenceExcerptChars = 1'500;
// Entries of past quiet closings the demotion test looks at.
inline constexpr int64_t demoteWindow = 20;
// Fewest entries before the demotion test can demote.
inline constexpr int64_t demoteMinimum = 5;
// Share of undone quiet closings above which quiet closing is demoted.
inline constexpr double demoteUndoShare = 0.1;
// Fewest labelled answers at or above a rung before the rung can be chosen.
inline constexpr int64_t promoteMinimum = 20;
// Precision the done rule's own calibration requires.
inline constexpr double promotePrecision = 0.95;
inline constexpr int64_t doneQuestionPerTaskMs = 86'400'000;
inline constexpr int64_t closedVisibleMs = 86'400'000;
inline constexpr int64_t awayReleaseMs = 10'800'000;
inline constexpr int64_t timeSpentEveryMs = 300'000;

}  // namespace WorkLimits

namespace WorkTau {

// One past answer about a proposal: the confidence it had and whether it turned out right.
struct Label {
  double confidence = 0;
  bool correct = false;
  bool operator==(const Label&) const = default;
};

// The lowest rung, walking down from the highest, whose labelled answers reach `precision`;
// 1.0 when none does. Rungs below `floor` are skipped; a rung with fewer than
// `WorkLimits::promoteMinimum` answers at or above it neither qualifies nor stops the walk; a
// rung that adds no new answers, or misses the precision, stops it. A label whose confidence
// is not a number counts nowhere. The rungs may come in any order.
double calibrate(const std::vector<Label>& labels, std::vector<double> rungs, double floor,
                 double precision);

// The auto-done threshold in force: the environment's value while
// `TAVREL_MEMORY_TAU_AUTO_DONE` is set (whatever it holds); 1.0 when at least 10 tasks were
// closed quietly and more than 0.15 of them were undone; else the calibration over rungs
// 0.95 down to 0.7 at precision 0.85.
double current(const std::vector<Label>& labels, int64_t autoClosed, int64_t undone);

// The environment's threshold: `TAVREL_MEMORY_TAU_AUTO_DONE` read as every memory threshold
// is (`MemoryTau`), 1.0 when absent or unusable. Read once per process.
double autoDone();

}  // namespace WorkTau

}  // namespace tavrel::memory
