#include "store/automations/schedules.h"

#include <gtest/gtest.h>

#include "platform/platform_errors.h"
#include "store/automations/briefs.h"
#include "store/memory/memory_test_support.h"
#include "store/store_error_test_support.h"

namespace tavrel::store {
namespace {

using memtest::exec;
using memtest::FileStore;
using testing::storeErrorOf;

ScheduleRecord makeSchedule(ScheduleKind kind, bool enabled = true) {
  ScheduleRecord s;
  s.kind = kind;
  s.cron = "0 8 * * *";
  s.enabled = enabled;
  return s;
}

TEST(Schedules, ListUpsertWriteFieldsAndDelete) {
  FileStore store;
  TavrelStore& s = *store;
  EXPECT_TRUE(schedules(s, std::nullopt, false).empty());
  ScheduleRecord a = makeSchedule(ScheduleKind::briefMorning);
  ScheduleRecord b = makeSchedule(ScheduleKind::briefMorning, false);
  ScheduleRecord c = makeSchedule(ScheduleKind::weekly);
  int64_t ia = upsertSchedule(s, a);
  int64_t ib = upsertSchedule(s, b);
  int64_t ic = upsertSchedule(s, c);
  EXPECT_NE(ia, ib);
  EXPECT_EQ(a.id, ia);
  auto ids = [&](std::optional<ScheduleKind> kind, bool enabledOnly) {
    std::vector<int64_t> out;
    for (const auto& r : schedules(s, kind, enabledOnly)) out.push_back(*r.id);
    return out;
  };
  EXPECT_EQ(ids(ScheduleKind::briefMorning, true), std::vector<int64_t>{ia});
  EXPECT_EQ(ids(ScheduleKind::briefMorning, false), (std::vector<int64_t>{ia, ib}));
  EXPECT_EQ(ids(std::nullopt, true), (std::vector<int64_t>{ia, ic}));
  EXPECT_EQ(ids(std::nullopt, false), (std::vector<int64_t>{ia, ib, ic}));

  a.cron = "0 7 * * *";
  EXPECT_EQ(upsertSchedule(s, a), ia);
  EXPECT_EQ(schedule(s, ia)->cron, "0 7 * * *");
  ScheduleRecord ghost = makeSchedule(ScheduleKind::reminder);
  ghost.id = ic + 10;
  EXPECT_EQ(storeErrorOf([&] { upsertSchedule(s, ghost); }).kind(), StoreError::Kind::notFound);
  EXPECT_EQ(schedules(s, std::nullopt, false).size(), 3u);

  setScheduleLastRun(s, ia, 50);
  setScheduleRetrySlot(s, ia, 60);
  setScheduleLastRun(s, ia, 70);
  EXPECT_EQ((std::pair{schedule(s, ia)->lastRun, schedule(s, ia)->retrySlot}),
            (std::pair{std::optional<int64_t>{70}, std::optional<int64_t>{60}}));
  setScheduleLastRun(s, ia, std::nullopt);
  setScheduleRetrySlot(s, ia, std::nullopt);
  setScheduleEnabled(s, ia, false);
  EXPECT_EQ(schedule(s, ia), (ScheduleRecord{ia, ScheduleKind::briefMorning, "0 7 * * *",
                                             std::nullopt, std::nullopt, false, std::nullopt}));
  setScheduleEnabled(s, 999, true);  // missing: no error
  setScheduleLastRun(s, 999, 1);

  BriefRecord brief;
  brief.scheduleID = ib;
  brief.kind = ScheduleKind::briefMorning;
  brief.title = "t";
  brief.bodyMD = "b";
  int64_t briefID = insertBrief(s, brief);
  deleteSchedule(s, ib);
  deleteSchedule(s, 999);
  EXPECT_EQ(schedule(s, ib), std::nullopt);
  EXPECT_EQ(store::brief(s, briefID)->scheduleID, ib);

  exec(s, "UPDATE schedules SET kind = 'hourly' WHERE id = ?", {ic});
  EXPECT_THROW(schedules(s, std::nullopt, false), DecodingError);
}

}  // namespace
}  // namespace tavrel::store
