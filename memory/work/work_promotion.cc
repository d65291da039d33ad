// The key and ownership test of follow-up promotion.
#include "memory/work/work_promotion.h"

#include "platform/text.h"
#include "store/records/fact_key.h"

namespace tavrel::memory::WorkPromotion {

namespace {
constexpr std::string_view kFollowupKeyPrefix = "followup:";
}

std::string key(std::string_view textKey, std::string_view text) {
  std::string out(kFollowupKeyPrefix);
  out += textKey.empty() ? store::FactKey::make(text) : std::string(textKey);
  return out;
}

bool isMine(store::FollowupKind kind, const std::optional<std::string>& owner) {
  if (kind == store::FollowupKind::question) return false;
  if (!owner) return true;
  std::string who = platform::lowercased(platform::trimmed(*owner, platform::TrimSet::whitespaces));
  return who.empty() || who == "me" || who == "unknown";
}

}  // namespace tavrel::memory::WorkPromotion
