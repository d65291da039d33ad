// The attention budget: the person's appetite for attention the product raises on its own
// (quiet, balanced or assertive) fixes which kinds may be raised at all, how many events a day
// and an hour are allowed, and how soon the same kind may come back about the same work item.
// A pure value: the store supplies the spend (work_attention.h).
//
//   AttentionBudget budget(AttentionBudget::Appetite::balanced);
//   if (auto why = budget.refusal(AttentionKind::promise, spend, now)) { ...not raised... }
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/enum_texts.h"
#include "store/stored_enums.h"

namespace tavrel::store {

// Whether a kind interrupts the person: every kind except now, pick and move.
bool isInterruption(AttentionKind kind);

struct AttentionBudget {
  enum class Appetite { quiet, balanced, assertive };
  // Why attention may not be raised now.
  enum class Refusal { appetite, day, hour, repeated };

  // What has been spent: events since the start of the day and within the last hour (every
  // kind, answered or not), and when the same kind was last raised about the same item.
  struct Spend {
    int64_t today = 0;
    int64_t lastHour = 0;
    std::optional<int64_t> lastSameAt{};
    bool operator==(const Spend&) const = default;
  };

  Appetite appetite = Appetite::assertive;
  int64_t perDay = 40;
  int64_t perHour = 8;
  int64_t repeatFloorMs = 1'800'000;

  // quiet 4 a day, 2 an hour; balanced 12 and 4; assertive 40 and 8; a 30-minute floor.
  explicit AttentionBudget(Appetite appetite);
  AttentionBudget(Appetite appetite, int64_t perDay, int64_t perHour, int64_t repeatFloorMs)
      : appetite(appetite), perDay(perDay), perHour(perHour), repeatFloorMs(repeatFloorMs) {}

  // The user-defaults key (in the app's suite) holding the person's appetite as its text.
  static const char* defaultsKey();

  // quiet: deadline and delivery only; balanced: every kind but dwell; assertive: all.
  bool raises(AttentionKind kind) const;
  // The first reason that forbids raising `kind` now, in the order appetite, repeated, day,
  // hour; none when allowed.
  std::optional<Refusal> refusal(AttentionKind kind, const Spend& spend, int64_t now) const;
  bool allows(AttentionKind kind, const Spend& spend, int64_t now) const {
    return !refusal(kind, spend, now).has_value();
  }
  bool operator==(const AttentionBudget&) const = default;
};

TAVREL_ENUM_TEXTS(AttentionBudget::Appetite, "quiet", "balanced", "assertive");
TAVREL_ENUM_TEXTS(AttentionBudget::Refusal, "appetite", "day", "hour", "repeated");

}  // namespace tavrel::store
