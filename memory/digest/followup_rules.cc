#include "memory/digest/followup_rules.h"

#include "memory/followups/followup_admission.h"
#include "memory/followups/followup_due.h"
#include "memory/followups/followup_source.h"
#include "platform/enum_texts.h"

namespace tavrel::memory {

std::optional<std::string> FollowupRules::refusal(const FollowupCandidate& candidate) const {
  std::optional<store::SnapshotRecord> snapshot;
  if (candidate.snapshot) snapshot = *candidate.snapshot;
  const FollowupAdmission::Verdict verdict = FollowupAdmission::decide(FollowupAdmission::context(
      candidate.text, candidate.owner, snapshot, candidate.sessionKind, candidate.dueHint,
      candidate.createdAt, candidate.witnessed, &calendar_));
  if (verdict.admitted()) return std::nullopt;
  return std::string(FollowupAdmission::rawValue(*verdict.refusal));
}

std::optional<DueReading> FollowupRules::due(std::string_view text, int64_t createdAt) const {
  const std::optional<FollowupDue::Resolution> found =
      FollowupDue::scan(text, createdAt, calendar_);
  if (!found) return std::nullopt;
  return DueReading{found->at, std::string(enumText(found->precision)), found->span,
                    found->isExplicit};
}

bool FollowupRules::containsPhrase(std::string_view text, std::string_view phrase) const {
  return FollowupDue::contains(text, phrase);
}

std::optional<std::string> FollowupRules::windowClass(const store::SnapshotRecord& snapshot) const {
  return std::string(FollowupSource::of(snapshot).rawValue());
}

std::string FollowupRules::windowDescription(std::string_view windowClass) const {
  if (std::optional<FollowupSource> source = FollowupSource::fromRawValue(windowClass)) {
    return std::string(source->windowDescription());
  }
  return std::string(windowClass);
}

}  // namespace tavrel::memory
