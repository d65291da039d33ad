#include "cli/work_commands.h"

#include <gtest/gtest.h>

namespace tavrel::cli {
namespace {

TEST(WorkCommandsTest, WorkRecords) {
  store::WorkItemRecord item;
  item.key = "manual:abc";
  item.title = "Send the deck";
  item.sourceKind = store::WorkSourceKind::followup;
  item.state = store::WorkState::doing;
  item.priority = 0.5;
  item.createdAt = 1000;
  auto list = WorkListOut::from({item});
  EXPECT_EQ(json::write(list.toJSON()),
            R"({"count":1,"items":[{"created_at":1000,"id":0,"key":"manual:abc","priority":0.5,)"
            R"("source":"followup","state":"doing","title":"Send the deck"}]})");
  item.id = 9;
  item.dueAt = 5000;
  item.duePrecision = "day";
  item.scheduledFor = "2026-12-01";
  EXPECT_EQ(json::write(WorkItemOut::from(item).toJSON()),
            R"({"created_at":1000,"due_at":5000,"due_precision":"day","id":9,"key":"manual:abc",)"
            R"("priority":0.5,"scheduled_for":"2026-12-01","source":"followup","state":"doing",)"
            R"("title":"Send the deck"})");

  EXPECT_EQ(json::write(WorkArchiveOut::make(30, 4, false).toJSON()),
            R"({"days":30,"would_archive":4})");
  EXPECT_EQ(json::write(WorkArchiveOut::make(7, 4, true).toJSON()), R"({"archived":4,"days":7})");

  std::map<int64_t, std::string> titles = {{1, "Deck"}};
  EXPECT_EQ(PlanOut::entryText(store::WorkPlanEntry::item(1), titles), "Deck");
  EXPECT_EQ(PlanOut::entryText(store::WorkPlanEntry::item(2), titles), "#2");
  EXPECT_EQ(PlanOut::entryText(store::WorkPlanEntry::added("call Ann"), titles), "call Ann (new)");

  std::vector<RhythmOut::Opinion> opinions = {{"morning", 1, 2, "a", "any"},
                                              {"evening", 5, 9, "b", "evening"},
                                              {"morning", 1, 2, "c", "any"}};
  RhythmOut::sortOpinions(opinions);
  EXPECT_EQ(opinions[0].kind, "b");
  EXPECT_EQ(opinions[1].kind, "a");
  EXPECT_EQ(opinions[2].kind, "c");
}

}  // namespace
}  // namespace tavrel::cli
