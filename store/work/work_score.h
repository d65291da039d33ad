// Work score facts: the raw numbers behind the work report, gathered in one read over the
// half-open window [since, now): what became of the items created in it by source, what
// became of the attention raised in it by kind, whether the deadlines falling in it were met
// (and whether a deadline nudge preceded them), and how right the automatic closes and asked
// completions are (the labels and per-rule counts are of all time).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "store/stored_enums.h"
#include "store/tavrel_store.h"
#include "store/work/work_completions.h"

namespace tavrel::store {

struct WorkScoreFacts {
  struct Source {
    int64_t actedOn = 0;
    int64_t refused = 0;
    int64_t undecided = 0;
    bool operator==(const Source&) const = default;
  };
  struct Attention {
    int64_t shown = 0;
    int64_t acted = 0;
    int64_t dismissed = 0;
    int64_t ignored = 0;
    bool operator==(const Attention&) const = default;
  };
  struct Deadlines {
    int64_t onTime = 0;
    int64_t late = 0;
    int64_t missed = 0;
    int64_t onTimeNudged = 0;
    int64_t notOnTimeNudged = 0;
    bool operator==(const Deadlines&) const = default;
  };
  int64_t since = 0;
  int64_t now = 0;
  std::map<WorkSourceKind, Source> bySource{};
  std::map<AttentionKind, Attention> byAttention{};
  Deadlines deadlines{};
  std::vector<WorkCompletionLabel> completionLabels{};
  int64_t completionsAuto = 0;
  int64_t completionsUndone = 0;
  std::map<std::string, Source> completionsByRule{};
  bool operator==(const WorkScoreFacts&) const = default;
};

WorkScoreFacts workScoreFacts(TavrelStore& store, int64_t since, int64_t now);

}  // namespace tavrel::store
