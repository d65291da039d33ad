#include "store/work/attention_budget.h"

#include "platform/app_identity.h"

namespace tavrel::store {

namespace {
constexpr auto kDefaultsKeyText =
    platform::detail::joinLiterals(platform::kAppBundleIdentifier, ".attentionAppetite");
}  // namespace

bool isInterruption(AttentionKind kind) {
  return kind != AttentionKind::now && kind != AttentionKind::pick && kind != AttentionKind::move;
}

AttentionBudget::AttentionBudget(Appetite a) : appetite(a) {
  switch (a) {
    case Appetite::quiet:
      perDay = 4;
      perHour = 2;
      break;
    case Appetite::balanced:
      perDay = 12;
      perHour = 4;
      break;
    case Appetite::assertive:
      perDay = 40;
      perHour = 8;
      break;
  }
  repeatFloorMs = 1'800'000;
}

const char* AttentionBudget::defaultsKey() { return kDefaultsKeyText.data(); }

bool AttentionBudget::raises(AttentionKind kind) const {
  switch (appetite) {
    case Appetite::quiet:
      return kind == AttentionKind::deadline || kind == AttentionKind::delivery;
    case Appetite::balanced:
      return kind != AttentionKind::dwell;
    case Appetite::assertive:
      return true;
  }
  return true;
}

std::optional<AttentionBudget::Refusal> AttentionBudget::refusal(AttentionKind kind,
                                                                 const Spend& spend,
                                                                 int64_t now) const {
  if (!raises(kind)) return Refusal::appetite;
  if (spend.lastSameAt) {
    // Computed without overflow: a stored time far in the past or future cannot wrap.
    int64_t since = 0;
    if (!__builtin_sub_overflow(now, *spend.lastSameAt, &since) && since < repeatFloorMs) {
      return Refusal::repeated;
    }
  }
  if (spend.today >= perDay) return Refusal::day;
  if (spend.lastHour >= perHour) return Refusal::hour;
  return std::nullopt;
}

}  // namespace tavrel::store
