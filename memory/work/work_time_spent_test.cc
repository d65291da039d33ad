#include "memory/work/work_time_spent.h"

#include <gtest/gtest.h>

#include "store/capture/capture_state.h"
#include "store/work/work_test_support.h"

namespace tavrel::memory {
namespace {

namespace TS = WorkTimeSpent;

constexpr int64_t kMin = 60'000;
constexpr int64_t kTenOClock = 10 * 60 * kMin;
int64_t at(int hour, int minute) { return (hour * 60 + minute) * kMin; }

TEST(WorkTimeSpentTest, SpentIsTheUnionInsideTheWindow) {
  struct Case {
    const char* name;
    std::vector<TS::Run> runs;
    int64_t from, to;
    int64_t want;
  };
  const Case cases[] = {
      {"overlap counts once",
       {{at(10, 0), at(10, 30), {1}}, {at(10, 20), at(10, 50), {1}}},
       at(9, 0),
       at(12, 0),
       50 * kMin},
      {"clipped at the window's start",
       {{at(9, 50), at(10, 10), {1}}},
       kTenOClock,
       at(12, 0),
       10 * kMin},
      {"no length, or outside",
       {{at(10, 0), at(10, 0), {1}}, {at(13, 0), at(14, 0), {1}}},
       kTenOClock,
       at(12, 0),
       0},
      {"unmatched runs count for every task",
       {{at(10, 0), at(10, 10), {}}},
       kTenOClock,
       at(12, 0),
       10 * kMin},
      {"runs of other tasks do not", {{at(10, 0), at(10, 10), {2, 3}}}, kTenOClock, at(12, 0), 0},
      {"touching runs merge",
       {{at(10, 0), at(10, 10), {1}}, {at(10, 10), at(10, 20), {1, 2}}},
       kTenOClock,
       at(12, 0),
       20 * kMin},
  };
  for (const Case& c : cases) EXPECT_EQ(TS::spent(1, c.runs, c.from, c.to), c.want) << c.name;
}

TEST(WorkTimeSpentTest, LeftAt) {
  std::vector<TS::Run> runs = {{at(10, 40), at(11, 0), {}}, {at(10, 0), at(10, 30), {}}};
  EXPECT_EQ(TS::leftAt(runs, at(9, 0), at(12, 0), 15 * kMin), at(11, 0));
  EXPECT_EQ(TS::leftAt(runs, at(9, 0), at(12, 0), 5 * kMin), at(10, 30));
  EXPECT_EQ(TS::leftAt(runs, at(9, 0), at(11, 10), 15 * kMin), std::nullopt);
  EXPECT_EQ(TS::leftAt(runs, at(9, 0), at(11, 15), 15 * kMin), at(11, 0));  // exactly the gap
  EXPECT_EQ(TS::leftAt({}, at(9, 0), at(12, 0), kMin), std::nullopt);
}

TEST(WorkTimeSpentTest, RunsFromTheLedger) {
  using namespace store::worktest;
  FileStore file;
  EXPECT_TRUE(TS::runs(*file, 0, at(12, 0)).empty());
  auto ledger = [&](int64_t start, int64_t end, std::optional<std::string> title,
                    std::optional<int64_t> snapshot) {
    store::TimeLedgerRecord r;
    r.startedAt = start;
    r.endedAt = end;
    r.appBundleID = "com.example.editor";
    r.windowTitle = std::move(title);
    r.snapshotID = snapshot;
    store::insertLedgerEntry(*file, r);
  };
  ledger(at(10, 0), at(10, 30), "Quarterly budget forecast.xlsx", std::nullopt);
  int64_t snap = addSnapshot(*file, std::nullopt, "notes on the kestrel migration plan");
  ledger(at(10, 30), at(10, 45), "Editor", snap);
  ledger(at(10, 45), at(11, 0), "Editor", 999);  // a snapshot that is gone
  // No open task: every run is about nothing.
  auto none = TS::runs(*file, at(9, 0), at(12, 0));
  ASSERT_EQ(none.size(), 3u);
  for (const auto& r : none) EXPECT_TRUE(r.about.empty());

  int64_t budget = addItem(*file, {.key = "a", .title = "Quarterly budget forecast"});
  int64_t kestrel = addItem(*file, {.key = "b", .title = "Kestrel migration"});
  int64_t asleep = addItem(*file, {.key = "c", .title = "Kestrel migration review"});
  exec(*file, "UPDATE work_items SET snoozed_until = " + std::to_string(at(13, 0)) +
                  " WHERE id = " + std::to_string(asleep));
  auto runs = TS::runs(*file, at(9, 0), at(12, 0));
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0], (TS::Run{at(10, 0), at(10, 30), {budget}}));
  EXPECT_EQ(runs[1], (TS::Run{at(10, 30), at(10, 45), {kestrel}}));
  EXPECT_EQ(runs[2], (TS::Run{at(10, 45), at(11, 0), {}}));
  EXPECT_EQ(TS::spent(kestrel, runs, at(9, 0), at(12, 0)), 30 * kMin);
}

}  // namespace
}  // namespace tavrel::memory
