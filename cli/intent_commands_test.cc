#include "cli/intent_commands.h"

#include <gtest/gtest.h>

namespace tavrel::cli {
namespace {

TEST(IntentCommandsTest, StatsPrecisionAndTheRegisterKey) {
  IntentStatsOut::Row rules;
  rules.source = "rules";
  rules.act = "polish";
  rules.precision = IntentStatsOut::precision(0, 0);
  EXPECT_EQ(
      json::write(rules.toJSON()),
      R"({"act":"polish","judged":0,"reverted":0,"right":0,"source":"rules","total":0,"wrong":0})");
  EXPECT_EQ(IntentStatsOut::precision(3, 4), 0.75);

  IntentListOut::Row tap;
  tap.register_ = "casual";
  EXPECT_EQ(json::write(*tap.toJSON().find("register")), R"("casual")");
}

}  // namespace
}  // namespace tavrel::cli
