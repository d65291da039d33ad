// Real processes writing back one task at once (tavrel-test-task-back-race): exactly one does
// the write-back, and its follow-ups are written once.
#include <gtest/gtest.h>

#include <algorithm>

#include "store/automations/tasks.h"
#include "store/memory/memory_test_support.h"
#include "store/ownership/write_lease_test_support.h"

namespace tavrel::store {
namespace {

TEST(TaskBackRace, ProcessesWriteBackATaskOnce) {
  memtest::FileStore store;
  int64_t session = memtest::addSession(*store);
  TaskRecord t;
  t.source = TaskSource::typed;
  t.utterance = "prepare the review";
  t.budgetsJSON = "{}";
  t.contextSnapshotIDs = {memtest::addSnapshot(*store, session, "context")};
  int64_t task = insertTask(*store, t);

  const std::string program = std::string(TAVREL_BINARY_DIR) + "/tests/tavrel-test-task-back-race";
  std::vector<std::unique_ptr<testing::LeaseHolderProcess>> racers;
  for (int i = 0; i < 4; ++i) {
    racers.push_back(std::make_unique<testing::LeaseHolderProcess>(
        program, std::vector<std::string>{store.path(), std::to_string(task)}));
  }
  for (auto& r : racers) ASSERT_EQ(r->readLine(30), "ready");
  for (auto& r : racers) r->stop();
  std::vector<std::string> lines;
  for (auto& r : racers) {
    lines.push_back(r->readLine(120));
    EXPECT_EQ(r->wait(), 0) << lines.back();
  }
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{"written 0", "written 0", "written 0", "written 1"}));
  EXPECT_EQ(memtest::scalar(*store, "SELECT COUNT(*) FROM followups"), 3);
  EXPECT_EQ(memtest::scalar(*store, "SELECT COUNT(*) FROM task_writebacks"), 1);
}

}  // namespace
}  // namespace tavrel::store
