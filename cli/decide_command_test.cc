#include "cli/decide_command.h"

#include <gtest/gtest.h>

namespace tavrel::cli {
namespace {

TEST(DecideCommandTest, NestedRecordsAndAbsentThresholds) {
  DecideReplayOut::Group group;
  group.group = "g";
  group.ladder.push_back({std::nullopt, 0, 0, 0, std::nullopt, 1, 0, 0.5});
  auto json = group.toJSON();
  EXPECT_EQ(json.find("threshold"), nullptr);
  EXPECT_EQ(json.find("accuracy"), nullptr);
  EXPECT_EQ(json::write(*json.find("ladder")),
            R"([{"covered":0,"hits":0,"of":0,"precision_high":1,"precision_low":0,"tau":0.5}])");
  EXPECT_EQ(json::write(*json.find("precision_target")), "0.85");
}

}  // namespace
}  // namespace tavrel::cli
