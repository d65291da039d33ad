// The work score: over a window of days, whether the task list serves the person. Of the
// tasks each source put on the list, how many were taken up; of the interruptions of each
// kind, how many were acted on; how often "are you done?" answers were right and quiet
// closes were reopened, with the auto-done threshold in force and the one the answers have
// earned; whether deadline nudges changed the outcome. Advice lines follow from fixed
// thresholds, each needing at least 10 decided cases. `text` renders the report for the
// command line; its JSON form is the command line's output record.
//
// Pure over the store's facts; the environment is read only through `WorkTau` and the
// presence test of `TAVREL_MEMORY_TAU_AUTO_DONE` (advice on the earned threshold).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/stored_enums.h"
#include "store/work/attention_budget.h"
#include "store/work/work_score.h"

namespace tavrel::memory {

struct WorkScore {
  static constexpr int64_t enough = 10;
  static constexpr double precisionFloor = 0.5;
  static constexpr double yieldFloor = 0.2;
  static constexpr double undoCeiling = 0.15;

  // `hits` successes of `of` decided cases.
  struct Rate {
    int64_t hits = 0;
    int64_t of = 0;
    Rate() = default;
    Rate(int64_t hits, int64_t of) : hits(hits), of(of) {}
    bool operator==(const Rate&) const = default;

    std::optional<double> value() const;
    bool isEnough() const { return of >= enough; }
    // "none yet", or "<hits> of <of> (<p>%)" with p rounded half away from zero.
    std::string text() const;
  };
  struct SourceLine {
    store::WorkSourceKind kind = store::WorkSourceKind::manual;
    Rate precision;
    int64_t undecided = 0;
    bool operator==(const SourceLine&) const = default;
  };
  struct AttentionLine {
    store::AttentionKind kind = store::AttentionKind::deadline;
    Rate yield;
    int64_t dismissed = 0;
    int64_t ignored = 0;
    int64_t unanswered = 0;
    bool operator==(const AttentionLine&) const = default;
  };
  struct RuleLine {
    std::string rule;
    Rate accuracy;
    bool operator==(const RuleLine&) const = default;
  };
  struct Completions {
    Rate accuracy;
    int64_t autoClosed = 0;
    int64_t undone = 0;
    double current = 1;
    double earned = 1;
    std::vector<RuleLine> byRule;
    bool operator==(const Completions&) const = default;
  };
  struct Deadlines {
    Rate nudged;
    Rate unnudged;
    int64_t late = 0;
    int64_t missed = 0;
    bool operator==(const Deadlines&) const = default;
  };

  int64_t days = 1;
  store::AttentionBudget::Appetite appetite = store::AttentionBudget::Appetite::assertive;
  Rate precision;
  std::vector<SourceLine> sources;
  std::vector<AttentionLine> attention;
  Completions completions;
  Deadlines deadlines;
  std::vector<std::string> advice;
  bool operator==(const WorkScore&) const = default;

  // The report with the threshold in force from `WorkTau::current`.
  static WorkScore score(const store::WorkScoreFacts& facts,
                         store::AttentionBudget::Appetite appetite);
  static WorkScore score(const store::WorkScoreFacts& facts,
                         store::AttentionBudget::Appetite appetite, double autoDone);
  // The advice lines of a report (its own `advice` ignored).
  static std::vector<std::string> advise(const WorkScore& score);
  // The plain-text report; no line feed after the last line.
  std::string text() const;
};

}  // namespace tavrel::memory
