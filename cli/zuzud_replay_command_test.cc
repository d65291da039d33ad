#include "cli/zuzud_replay_command.h"

#include <gtest/gtest.h>

namespace tavrel::cli {
namespace {

TEST(ZuzudReplayCommandTest, ZuzudPercentilesAndCost) {
  EXPECT_EQ(ZuzudReplayOut::percentile({}, 0.5), 0);
  EXPECT_EQ(ZuzudReplayOut::percentile({30, 10, 20.5}, 0.5), 21);  // index 1, 20.5 rounds up
  EXPECT_EQ(ZuzudReplayOut::percentile({30, 10, 20}, 0.95), 30);   // min(2, floor(2.85))
  EXPECT_EQ(ZuzudReplayOut::percentile({7}, 0.95), 7);
  EXPECT_DOUBLE_EQ(ZuzudReplayOut::roundedCost(0.123456), 0.1235);
  EXPECT_DOUBLE_EQ(ZuzudReplayOut::roundedCost(0.00004), 0.0);

  ZuzudReplayOut::Payload p;
  p.from = 1'796'119'200.5;
  EXPECT_EQ(p.toJSON().find("replay"), nullptr);
  EXPECT_EQ(json::write(*p.toJSON().find("from")), "1796119200.5");
}

}  // namespace
}  // namespace tavrel::cli
