// The ranking of wiki page candidates and the split of a day's page budget.
//
// A candidate's score is (ln(1 + evidence weight) + ln(1 + sessions) + ln(1 + typed links))
// times its tier's weight (candidate 0, entity 1.0, page 0.6) times its type's weight (person
// 3.0, project 2.5, org 2.0, tool 1.5, topic 1.0); negative inputs count as 0. Pure.
#pragma once

#include <cstdint>
#include <vector>

#include "memory/run_report.h"
#include "store/entities/entity_pages.h"

namespace tavrel::memory {

struct PageBudget {
  struct Scored {
    store::PageCandidate candidate{};
    double score = 0;
    bool operator==(const Scored&) const = default;
  };
  struct Split {
    std::vector<Scored> build{};
    std::vector<Scored> defer{};
  };

  static double score(const store::PageCandidate& candidate);
  // Highest score first; equal scores keep the lower entity id (none counts 0) first.
  static std::vector<Scored> rank(const std::vector<store::PageCandidate>& candidates);
  // The ranked candidates scoring above 0: the first `budget` to build, the rest deferred.
  static Split spend(const std::vector<store::PageCandidate>& candidates, int64_t budget);
  // How many of them are of each entity type.
  static CountMap<store::EntityType> byType(const std::vector<Scored>& scored);
};

}  // namespace tavrel::memory
