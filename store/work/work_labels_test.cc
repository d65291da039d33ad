// Work labels on a migrated file: one verdict per day and subject.
#include "store/work/work_labels.h"

#include <gtest/gtest.h>

#include "store/work/work_test_support.h"

namespace tavrel::store {
namespace {

using namespace worktest;

WorkLabelRecord labelWorkLabels(const std::string& day, std::optional<int64_t> item,
                                std::optional<std::string> candidate, WorkLabel verdict,
                                int64_t at) {
  WorkLabelRecord l;
  l.day = day;
  l.workItemID = item;
  l.candidateKey = std::move(candidate);
  l.label = verdict;
  l.labeledAt = at;
  l.id = 777;  // ignored
  return l;
}

std::vector<std::string> verdicts(const std::vector<WorkLabelRecord>& rows) {
  std::vector<std::string> out;
  for (const WorkLabelRecord& r : rows) {
    out.push_back(r.day + " " + (r.workItemID ? std::to_string(*r.workItemID) : "-") + " " +
                  r.candidateKey.value_or("-") + " " + std::string(enumText(r.label)));
  }
  return out;
}

TEST(WorkLabels, OneVerdictPerDayAndSubject) {
  FileStore store;
  const int64_t item = addItem(*store, {.key = "manual:a"});
  const std::string i = std::to_string(item);
  const int64_t id =
      labelWork(*store, labelWorkLabels("2025-03-07", item, std::nullopt, WorkLabel::real, 5));
  EXPECT_NE(id, 777);
  labelWork(*store, labelWorkLabels("2025-03-07", item, std::nullopt, WorkLabel::notATask, 6));
  labelWork(*store, labelWorkLabels("2025-03-08", item, std::nullopt, WorkLabel::missed, 1));
  // Candidate-only, then item with the same candidate: both stay.
  labelWork(*store, labelWorkLabels("2025-03-07", std::nullopt, "K", WorkLabel::shouldHaveBeen, 6));
  // Candidate-only again on another day, and the reverse order on that day.
  labelWork(*store, labelWorkLabels("2025-03-09", item, "L", WorkLabel::real, 1));
  labelWork(*store, labelWorkLabels("2025-03-09", std::nullopt, "L", WorkLabel::rightToSkip, 2));
  EXPECT_EQ(verdicts(workLabels(*store, "2025-03-07")),
            (std::vector<std::string>{"2025-03-07 " + i + " - not_a_task",
                                      "2025-03-07 - K should_have_been"}));
  EXPECT_EQ(verdicts(workLabels(*store, "2025-03-09")),
            (std::vector<std::string>{"2025-03-09 - L right_to_skip"}));
  EXPECT_TRUE(workLabels(*store, "2025-03-10").empty());

  // The label outlives its item; days export in text order.
  labelWork(*store, labelWorkLabels("2025-02-28", std::nullopt, "M", WorkLabel::real, 9));
  exec(*store, "DELETE FROM work_items WHERE id = ?", {item});
  EXPECT_EQ(verdicts(exportWorkLabels(*store)),
            (std::vector<std::string>{"2025-02-28 - M real", "2025-03-07 - - not_a_task",
                                      "2025-03-07 - K should_have_been", "2025-03-08 - - missed",
                                      "2025-03-09 - L right_to_skip"}));
}

TEST(WorkLabels, RefusalsLeaveTheDayAsItWas) {
  FileStore store;
  const int64_t item = addItem(*store, {.key = "manual:a"});
  labelWork(*store, labelWorkLabels("2025-03-07", item, std::nullopt, WorkLabel::real, 5));
  const std::string before = memtest::sqliteDump(store.path());
  // Neither subject: refused before anything is read or written.
  EXPECT_THROW(labelWork(*store, labelWorkLabels("2025-03-07", std::nullopt, std::nullopt,
                                                 WorkLabel::missed, 6)),
               WorkLabelRefusal);
  // A moment that does not exist: the insert fails and the deleted label comes back.
  WorkLabelRecord bad = labelWorkLabels("2025-03-07", item, std::nullopt, WorkLabel::missed, 6);
  bad.snapshotID = 4242;
  EXPECT_THROW(labelWork(*store, bad), platform::DatabaseError);
  EXPECT_EQ(memtest::sqliteDump(store.path()), before);
  // A stored text that is not a label fails the read.
  exec(*store, "UPDATE work_labels SET label = 'Real'");
  EXPECT_THROW(workLabels(*store, "2025-03-07"), DecodingError);
}

}  // namespace
}  // namespace tavrel::store
