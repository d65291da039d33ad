#include "flow/review/days.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/test_paths.h"

namespace tavrel::flow {
namespace {

TEST(FlowDay, BerlinDaysMatchZoneinfo) {
  std::ifstream in(std::string(TAVREL_SOURCE_DIR) + "/tests/fixtures/flow/review/berlin_days.tsv");
  ASSERT_TRUE(in);
  platform::ZoneDays berlin("Europe/Berlin");
  std::string line;
  int rows = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    int64_t instant = 0, start = 0, end = 0;
    std::string key;
    fields >> instant >> key >> start >> end;
    SCOPED_TRACE(line);
    const FlowDay day = FlowDay::containing(instant, berlin);
    EXPECT_EQ(day, (FlowDay{key, start, end}));
    EXPECT_TRUE(day.contains(instant));
    ++rows;
  }
  EXPECT_GT(rows, 40);
}

TEST(FlowDay, ClockChangesAndBounds) {
  platform::ZoneDays berlin("Europe/Berlin");
  const FlowDay spring = FlowDay::containing(1774778400000, berlin);  // 2026-03-29 12:00 local
  EXPECT_EQ(spring.key, "2026-03-29");
  EXPECT_EQ(spring.lengthMs(), 82800000);
  const FlowDay autumn = FlowDay::containing(1792926000000, berlin);  // 2026-10-25 12:00 local
  EXPECT_EQ(autumn.key, "2026-10-25");
  EXPECT_EQ(autumn.lengthMs(), 90000000);
  // The day after, walked back, gives the changed day whole.
  EXPECT_EQ(FlowDay::previous(FlowDay::containing(autumn.end, berlin), berlin), autumn);
  EXPECT_EQ(FlowDay::previous(FlowDay::containing(spring.end + 5, berlin), berlin), spring);
  // Midnight belongs to its day, the millisecond before to the previous one.
  EXPECT_EQ(FlowDay::containing(spring.start, berlin).start, spring.start);
  EXPECT_EQ(FlowDay::containing(spring.start - 1, berlin).key, "2026-03-28");
  EXPECT_TRUE(spring.contains(spring.start));
  EXPECT_FALSE(spring.contains(spring.end));
  // The zone is passed in: the same instant is another day in Tokyo.
  platform::ZoneDays tokyo("Asia/Tokyo");
  EXPECT_EQ(FlowDay::keyFor(spring.start, tokyo), "2026-03-29");
  EXPECT_EQ(FlowDay::containing(spring.start, tokyo).lengthMs(), 86400000);
  EXPECT_EQ(FlowDay::containing(spring.start - 9 * 3600000, tokyo).key, "2026-03-28");
}

}  // namespace
}  // namespace tavrel::flow
