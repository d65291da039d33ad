// Follow-up promotion: the person's own follow-ups (promises, to-dos, blockers) become tasks
// of the work list, one work item per follow-up, keyed "followup:" plus the follow-up's text
// key.
//
// This file holds the key and the ownership test every promotion path shares. A question is
// never the person's own; a commitment, to-do or blocker is, unless it names an owner other
// than "me" or "unknown".
//
//   WorkPromotion::key("send the q3 report", "Send the Q3 report")  // "followup:send the q3
//   report" WorkPromotion::isMine(FollowupKind::todo, " Me ")              // true
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "store/stored_enums.h"

namespace tavrel::memory::WorkPromotion {

// The window, in days, over which a backfill counts and promotes follow-ups.
inline constexpr int64_t backfillDays = 14;

// "followup:" followed by `textKey`, or by the normalised key of `text` when `textKey` is
// empty.
std::string key(std::string_view textKey, std::string_view text);

// Whether a follow-up of this kind and owner is the person's own.
bool isMine(store::FollowupKind kind, const std::optional<std::string>& owner);

}  // namespace tavrel::memory::WorkPromotion
