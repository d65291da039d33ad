#include "memory/work/work_focus.h"

#include <gtest/gtest.h>

#include "store/snapshots/snapshots.h"
#include "store/work/work_test_support.h"

namespace tavrel::memory::WorkFocus {
namespace {

constexpr int64_t kFocusNow = 1'773'144'000'000;
constexpr int64_t kFocusMinute = 60'000;

// Ten frames over `span`, the last `lastAgo` before now; the first `showing` name task 7.
std::vector<Frame> focusFrames(int showing, int64_t span, int64_t lastAgo) {
  std::vector<Frame> out;
  for (int i = 0; i < 10; ++i) {
    Frame f;
    f.at = kFocusNow - lastAgo - span + span * i / 9;
    bool shows = i >= 10 - showing;
    if (shows) f.tasks[7] = "why " + std::to_string(i);
    out.push_back(f);
  }
  return out;
}

TEST(WorkFocusTest, Detects) {
  // Six of the last ten frames span only 5/9 of the window.
  EXPECT_FALSE(detect(focusFrames(6, 15 * kFocusMinute, 3 * kFocusMinute), kFocusNow));
  // Six of ten spread over exactly 15 minutes, the last 3 minutes ago.
  std::vector<Frame> spread = focusFrames(0, 15 * kFocusMinute, 3 * kFocusMinute);
  for (int i : {0, 2, 4, 6, 8, 9})
    spread[static_cast<size_t>(i)].tasks[7] = "w" + std::to_string(i);
  auto found = detect(spread, kFocusNow);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->workItemID, 7);
  EXPECT_EQ(found->why, "w9");
  EXPECT_EQ(found->since, spread[0].at);
  std::vector<Frame> short_ = focusFrames(0, 15 * kFocusMinute - 1000, 3 * kFocusMinute);
  for (int i : {0, 2, 4, 6, 8, 9}) short_[static_cast<size_t>(i)].tasks[7] = "w";
  EXPECT_FALSE(detect(short_, kFocusNow));  // 14 min 59 s
  std::vector<Frame> late = focusFrames(0, 15 * kFocusMinute, 3 * kFocusMinute + 1);
  for (int i : {0, 2, 4, 6, 8, 9}) late[static_cast<size_t>(i)].tasks[7] = "w";
  EXPECT_FALSE(detect(late, kFocusNow));
  std::vector<Frame> five = focusFrames(0, 15 * kFocusMinute, 0);
  for (int i : {0, 2, 4, 6, 9}) five[static_cast<size_t>(i)].tasks[7] = "w";
  EXPECT_FALSE(detect(five, kFocusNow));
  EXPECT_FALSE(detect({spread[8], spread[9]}, kFocusNow));
  // Equal share and span: the smaller id.
  for (Frame& f : spread) {
    if (f.tasks.count(7)) f.tasks[3] = "three";
  }
  EXPECT_EQ(detect(spread, kFocusNow)->workItemID, 3);
  // A frame older than 20 minutes counts nowhere.
  std::vector<Frame> old = spread;
  old.push_back(Frame{kFocusNow - 21 * kFocusMinute, {}});
  EXPECT_EQ(detect(old, kFocusNow)->workItemID, 3);
}

TEST(WorkFocusTest, SuggestsFromARealDatabase) {
  using namespace store::worktest;
  FileStore file;
  int64_t budget = addItem(*file, {"k1", "Quarterly budget review", "queued"});
  addItem(*file, {"k2", "Call the dentist", "queued"});
  auto moment = [&](int64_t at, const std::string& title) {
    store::SnapshotRecord r = store::SnapshotRecord::make({.capturedAt = at,
                                                           .appBundleID = "com.example.sheets",
                                                           .appName = "Sheets",
                                                           .windowTitle = title,
                                                           .text = title + "\nrows and totals"});
    store::insertSnapshot(*file, r);
  };
  auto fill = [&](int64_t span) {
    exec(*file, "DELETE FROM snapshots");
    for (int i = 0; i < 10; ++i) {
      bool shows = i % 2 == 0 || i == 9;
      moment(kFocusNow - 3 * kFocusMinute - span + span * i / 9,
             shows ? "Quarterly budget review — draft" : "Inbox");
    }
  };
  fill(15 * kFocusMinute);
  auto s = suggest(*file, kFocusNow);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->workItemID, budget);
  EXPECT_EQ(s->title, "Quarterly budget review");
  EXPECT_EQ(s->since, kFocusNow - 18 * kFocusMinute);
  fill(15 * kFocusMinute - 1000);
  EXPECT_FALSE(suggest(*file, kFocusNow));
  fill(15 * kFocusMinute);
  exec(*file, "UPDATE work_items SET snoozed_until = ? WHERE id = ?", {kFocusNow + 1, budget});
  EXPECT_FALSE(suggest(*file, kFocusNow));
  exec(*file, "UPDATE work_items SET snoozed_until = NULL WHERE id = ?", {budget});
  addItem(*file, {"k3", "Something else", "doing"});
  EXPECT_FALSE(suggest(*file, kFocusNow));
}

}  // namespace
}  // namespace tavrel::memory::WorkFocus
