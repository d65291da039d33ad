#include "ingest/capture/resume_moments.h"

#include <gtest/gtest.h>

namespace tavrel::ingest {
namespace {

TEST(ResumeMomentsTest, SnapMomentSubtractsTheCostAndRoundsToThreeDecimals) {
  struct Case {
    double t, ms, moment;
  };
  const Case cases[] = {
      {100.0, 250, 99.75}, {25.0, 0, 25.0},    {10.0, 1, 9.999},
      {1.0005, 0, 1.0},    {2.0015, 0, 2.002}, {1749550000.1234, 0.4, 1749550000.123},
      {0.0, 1500, -1.5},   {5.0, 0.5, 5.0},    {5.0, 1.5, 4.998},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ResumeMoments::snapMoment(c.t, c.ms), c.moment) << c.t << " " << c.ms;
  }
}

TEST(ResumeMomentsTest, IdsPadTheLineToFiveDigits) {
  EXPECT_EQ(ResumeMoments::resumeID("run1", 7), "run1-r00007");
  EXPECT_EQ(ResumeMoments::resumeID("r", 99999), "r-r99999");
  EXPECT_EQ(ResumeMoments::resumeID("r", 123456), "r-r123456");
}

TEST(ResumeMomentsTest, BisectRightCountsTiesAsBefore) {
  const std::vector<double> xs = {1, 2, 2, 5};
  EXPECT_EQ(ResumeMoments::bisectRight(xs, 0), 0u);
  EXPECT_EQ(ResumeMoments::bisectRight(xs, 2), 3u);
  EXPECT_EQ(ResumeMoments::bisectRight(xs, 4.9), 3u);
  EXPECT_EQ(ResumeMoments::bisectRight(xs, 9), 4u);
  EXPECT_EQ(ResumeMoments::bisectRight({}, 1), 0u);
  // An unsorted list gives what Python's bisect gives: probes 1 (5 > 3), then 0 (9 > 3).
  EXPECT_EQ(ResumeMoments::bisectRight({9, 5, 1}, 3), 0u);
}

TEST(ResumeMomentsTest, EndIsTheFirstLaterEventButNeverBeforeTheStart) {
  using O = std::optional<double>;
  struct Case {
    O stop, nextStart, nextSwitch, nextOther;
    double end;
  };
  const Case cases[] = {
      {40.0, {}, {}, 30.0, 30.0},     {40.0, {}, {}, {}, 40.0},     {{}, {}, {}, {}, 25.0},
      {40.0, 28.0, 29.0, 30.0, 28.0}, {40.0, {}, 26.0, 30.0, 26.0}, {20.0, {}, {}, {}, 25.0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ResumeMoments::end(25.0, c.stop, c.nextStart, c.nextSwitch, c.nextOther), c.end);
  }
}

}  // namespace
}  // namespace tavrel::ingest
