#include "memory/pipeline/page_budget.h"

#include <algorithm>
#include <cmath>

namespace tavrel::memory {
namespace {

double tierWeight(store::EntityTier tier) {
  switch (tier) {
    case store::EntityTier::candidate:
      return 0;
    case store::EntityTier::entity:
      return 1.0;
    case store::EntityTier::page:
      return 0.6;
  }
  return 0;
}

double typeWeight(store::EntityType type) {
  switch (type) {
    case store::EntityType::person:
      return 3.0;
    case store::EntityType::project:
      return 2.5;
    case store::EntityType::org:
      return 2.0;
    case store::EntityType::tool:
      return 1.5;
    case store::EntityType::topic:
      return 1.0;
  }
  return 0;
}

double logOnePlus(double x) { return std::log1p(std::max(0.0, x)); }

}  // namespace

double PageBudget::score(const store::PageCandidate& c) {
  return (logOnePlus(c.evidenceWeight) + logOnePlus(static_cast<double>(c.sessions)) +
          logOnePlus(static_cast<double>(c.typedLinks))) *
         tierWeight(c.entity.tier) * typeWeight(c.entity.type);
}

std::vector<PageBudget::Scored> PageBudget::rank(
    const std::vector<store::PageCandidate>& candidates) {
  std::vector<Scored> scored;
  scored.reserve(candidates.size());
  for (const store::PageCandidate& c : candidates) scored.push_back({c, score(c)});
  std::stable_sort(scored.begin(), scored.end(), [](const Scored& a, const Scored& b) {
    if (a.score != b.score) return a.score > b.score;
    return a.candidate.entity.id.value_or(0) < b.candidate.entity.id.value_or(0);
  });
  return scored;
}

PageBudget::Split PageBudget::spend(const std::vector<store::PageCandidate>& candidates,
                                    int64_t budget) {
  Split split;
  for (Scored& s : rank(candidates)) {
    if (!(s.score > 0)) continue;
    if (static_cast<int64_t>(split.build.size()) < budget) {
      split.build.push_back(std::move(s));
    } else {
      split.defer.push_back(std::move(s));
    }
  }
  return split;
}

CountMap<store::EntityType> PageBudget::byType(const std::vector<Scored>& scored) {
  CountMap<store::EntityType> counts;
  for (const Scored& s : scored) counts[s.candidate.entity.type] += 1;
  return counts;
}

}  // namespace tavrel::memory
