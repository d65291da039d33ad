// The rule verdict on a digest entity and the confidence formula of an entity row.
#include "memory/entities/admission_rules.h"

#include <algorithm>
#include <cmath>

#include "platform/text.h"
#include "store/records/entity_naming.h"

namespace tavrel::memory {
namespace {

constexpr double kLog2Of21 = 4.392317422778761;

bool isTrimmedEmpty(const std::string& text) {
  return platform::trimmed(text, platform::TrimSet::whitespacesAndNewlines).empty();
}

}  // namespace

EntityAdmission::Verdict EntityAdmission::verdict(const DigestEntity& entity,
                                                  const Context& context, int64_t recurrenceKeys) {
  using store::EntityTier;
  using store::EntityType;
  using store::SourceClass;
  const std::string name =
      platform::trimmed(entity.name, platform::TrimSet::whitespacesAndNewlines);
  if (name.empty() || store::EntityNaming::normalize(name).empty()) {
    return AdmissionRefusal::unnamed;
  }
  if (store::EntityNaming::isJunk(name)) return AdmissionRefusal::junkName;
  if (isTrimmedEmpty(entity.evidence)) return AdmissionRefusal::noEvidence;
  if (context.evidenceIsChrome) return AdmissionRefusal::evidenceIsChrome;
  if (!context.evidenceFound) return AdmissionRefusal::evidenceNotFound;

  const bool recurs = context.sessionKeys >= std::max<int64_t>(recurrenceKeys, 2);
  const EntityTier recurring = recurs ? EntityTier::entity : EntityTier::candidate;
  if (entity.source == SourceClass::media) {
    const bool content = entity.type == EntityType::person || entity.type == EntityType::org;
    return Admit{content ? EntityType::topic : entity.type, EntityTier::candidate};
  }
  if (entity.type == EntityType::person) {
    if (store::EntityNaming::isEmailAddress(name)) {
      return Admit{EntityType::person, EntityTier::candidate};
    }
    if (store::isRelational(entity.source) || context.relationalKeys > 0) {
      return Admit{EntityType::person, EntityTier::entity};
    }
    return Admit{EntityType::person, recurring};
  }
  if (entity.source == SourceClass::navigation) return Admit{entity.type, recurring};
  return Admit{entity.type, EntityTier::entity};
}

double EntityConfidence::compute(int64_t mentions, int64_t sessionKeys, int64_t relationalKeys,
                                 std::optional<double> inUsersLife) {
  const double m = static_cast<double>(std::max<int64_t>(mentions, 0));
  const double s = static_cast<double>(std::max<int64_t>(sessionKeys, 0));
  const double r = static_cast<double>(std::max<int64_t>(relationalKeys, 0));
  const double base = 0.15 + 0.35 * std::min(std::log2(m + 1) / kLog2Of21, 1.0) +
                      0.25 * std::min(s / 5, 1.0) + 0.25 * std::min(r / 3, 1.0);
  double score = base;
  if (inUsersLife) {
    const double p = *inUsersLife;
    score = (p >= 0) ? 0.5 * base + 0.5 * std::min(p, 1.0) : 0.5 * base;  // NaN: not >= 0
  }
  return std::round(score * 100) / 100;
}

}  // namespace tavrel::memory
