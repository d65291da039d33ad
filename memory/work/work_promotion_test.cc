#include "memory/work/work_promotion.h"

#include <gtest/gtest.h>

namespace tavrel::memory {
namespace {

using store::FollowupKind;

TEST(WorkPromotionTest, Keys) {
  EXPECT_EQ(WorkPromotion::key("Kept As-Is", "whatever"), "followup:Kept As-Is");
  EXPECT_EQ(WorkPromotion::key("", "Send the Q3 report — by Friday!"),
            "followup:send the q3 report by friday");
}

TEST(WorkPromotionTest, Ownership) {
  struct Case {
    FollowupKind kind;
    std::optional<std::string> owner;
    bool mine;
  };
  const Case cases[] = {
      {FollowupKind::question, std::nullopt, false},
      {FollowupKind::question, "me", false},
      {FollowupKind::todo, " Me\t", true},
      {FollowupKind::todo, std::nullopt, true},
      {FollowupKind::blocker, "", true},
      {FollowupKind::blocker, "UNKNOWN", true},
      {FollowupKind::commitment, "Anna", false},
      {FollowupKind::commitment, "me too", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WorkPromotion::isMine(c.kind, c.owner), c.mine) << c.owner.value_or("(none)");
  }
}

}  // namespace
}  // namespace tavrel::memory
