#include "store/memory/memory_gaps.h"

#include <gtest/gtest.h>

#include "platform/civil_days.h"
#include "platform/text.h"

namespace tavrel::store {
namespace {

TEST(MemoryGaps, FoldWithinADayCutLongQuestionsAndStampReviewed) {
  auto store = TavrelStore::inMemory();
  EXPECT_FALSE(recordMemoryGap(*store, " \n\t ", {}, MemoryGapReason::noFactNoCitation, 1));
  EXPECT_FALSE(recordMemoryGap(*store, "?!", {}, MemoryGapReason::noFactNoCitation, 1));
  EXPECT_EQ(memoryGapCount(*store, false), 0);

  const int64_t t = 10 * platform::kDayMs;
  std::optional<int64_t> a =
      recordMemoryGap(*store, "Who is Ada?", {}, MemoryGapReason::noFactNoCitation, t);
  ASSERT_TRUE(a);
  EXPECT_EQ(recordMemoryGap(*store, "who   is ADA", {"ada"}, MemoryGapReason::noFactNoCitation,
                            t + platform::kDayMs),
            a);
  std::vector<MemoryGapRecord> gaps = memoryGaps(*store, true, 10);
  ASSERT_EQ(gaps.size(), 1u);
  EXPECT_EQ(gaps[0].askedCount, 2);
  EXPECT_EQ(gaps[0].askedAt, t + platform::kDayMs);
  EXPECT_EQ(gaps[0].question, "Who is Ada?");
  EXPECT_EQ(gaps[0].wordsJSON, "[]");
  EXPECT_NE(recordMemoryGap(*store, "who is ada", {}, MemoryGapReason::noFactNoCitation,
                            t + 2 * platform::kDayMs + 1),
            a);

  EXPECT_EQ(markMemoryGapsReviewed(*store, t + platform::kDayMs, 5), 1);
  EXPECT_EQ(markMemoryGapsReviewed(*store, t + platform::kDayMs, 5), 0);
  EXPECT_EQ(memoryGapCount(*store, true), 1);
  EXPECT_EQ(memoryGapCount(*store, false), 2);

  std::string exact(240, 'a');
  std::string longer(241, 'b');
  recordMemoryGap(*store, exact, {}, MemoryGapReason::noFactNoCitation, t);
  recordMemoryGap(*store, longer, {"x", "y"}, MemoryGapReason::noFactNoCitation, t);
  gaps = memoryGaps(*store, false, -1);
  ASSERT_EQ(gaps.size(), 4u);
  EXPECT_EQ(gaps[3].question, exact);  // oldest asking, lower id
  EXPECT_EQ(gaps[2].question, std::string(240, 'b') + "\u2026");
  EXPECT_EQ(platform::graphemeCount(gaps[2].question), 241u);
  EXPECT_EQ(gaps[2].wordsJSON, R"(["x","y"])");
}

}  // namespace
}  // namespace tavrel::store
