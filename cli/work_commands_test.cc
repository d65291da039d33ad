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

TEST(WorkCommandsTest, DueText) {
  constexpr int64_t minute = 60'000;
  constexpr int64_t hour = 60 * minute;
  const int64_t now = 1'796'119'200'000;
  struct Case {
    int64_t d;
    const char* text;
  } cases[] = {
      {0, "due in 0 min"},         {59 * minute + 59'999, "due in 59 min"},
      {90 * minute, "due in 1 h"}, {47 * hour + 59 * minute, "due in 47 h"},
      {48 * hour, "due in 2 d"},   {-1, "0 min overdue"},
      {-2 * hour, "2 h overdue"},  {-50 * hour, "2 d overdue"},
  };
  for (const auto& c : cases) EXPECT_EQ(dueText(now + c.d, now), c.text) << c.d;
  // Differences beyond 64 bits read as the farthest.
  EXPECT_EQ(dueText(INT64_MIN, INT64_MAX), "106751991167 d overdue");
  EXPECT_EQ(dueText(INT64_MAX, INT64_MIN), "due in 106751991167 d");
}

TEST(WorkCommandsTest, LabelLines) {
  store::WorkLabelRecord task;
  task.id = 3;
  task.day = "2026-12-01";
  task.workItemID = 12;
  task.label = store::WorkLabel::notATask;
  task.source = "island/ask";
  task.labeledAt = 5;
  store::WorkLabelRecord bare;
  bare.day = "2026-12-01";
  bare.label = store::WorkLabel::rightToSkip;
  EXPECT_EQ(formatWorkLabels({task, bare}, false),
            "not_a_task\ttask 12\tisland/ask\nright_to_skip\tcandidate ?\t-");
  EXPECT_EQ(formatWorkLabels({task}, true),
            R"([{"at":5,"day":"2026-12-01","id":3,"label":"not_a_task","source":"island\/ask",)"
            R"("task":12}])");
  EXPECT_EQ(formatWorkLabels({}, true), "[]");
  EXPECT_EQ(formatWorkLabels({}, false), "No answers on that day.");
}

}  // namespace
}  // namespace tavrel::cli
