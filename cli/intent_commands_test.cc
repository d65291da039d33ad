#include "cli/intent_commands.h"

#include <gtest/gtest.h>

#include "store/labels/invocations.h"

namespace tavrel::cli {
namespace {

TEST(IntentCommandsTest, StatsPrecisionAndTheRegisterKey) {
  IntentStatsOut::Row rules;
  rules.source = "rules";
  rules.act = "polish";
  rules.precision = store::IntentStatRow{}.precision();
  EXPECT_EQ(
      json::write(rules.toJSON()),
      R"({"act":"polish","judged":0,"reverted":0,"right":0,"source":"rules","total":0,"wrong":0})");
  EXPECT_EQ((store::IntentStatRow{.judged = 4, .right = 3}.precision()), 0.75);

  IntentListOut::Row tap;
  tap.register_ = "casual";
  EXPECT_EQ(json::write(*tap.toJSON().find("register")), R"("casual")");
}

TEST(IntentCommandsTest, ShortAppKeepsTheLastPieceOfTheBundleIdentifier) {
  for (const auto& [id, shown] : std::vector<std::pair<std::string, std::string>>{
           {"com.apple.Safari", "Safari"},
           {"Safari", "Safari"},
           {"com..mail.", "mail"},
           {"", ""},
           {"...", "..."},
       }) {
    EXPECT_EQ(IntentCLI::shortApp(id), shown) << id;
  }
}

}  // namespace
}  // namespace tavrel::cli
