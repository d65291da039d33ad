#include "memory/work/work_rhythm.h"

#include <gtest/gtest.h>

#include "platform/zone_days.h"
#include "store/work/work_test_support.h"

namespace tavrel::memory::WorkRhythm {
namespace {

using store::WorkPartOfDay;

// 2026-03-10 00:00 in Berlin (UTC+1).
constexpr int64_t kBerlinMidnight = 1'773'097'200'000;
constexpr int64_t kRhythmHour = 3'600'000;

TEST(WorkRhythmTest, PartsOfTheDayFollowTheZone) {
  platform::ZoneCalendar berlin("Europe/Berlin");
  struct Case {
    int64_t minutes;
    WorkPartOfDay want;
  };
  const Case cases[] = {{4 * 60 + 59, WorkPartOfDay::evening},
                        {5 * 60, WorkPartOfDay::morning},
                        {11 * 60 + 59, WorkPartOfDay::morning},
                        {12 * 60, WorkPartOfDay::afternoon},
                        {16 * 60 + 59, WorkPartOfDay::afternoon},
                        {17 * 60, WorkPartOfDay::evening},
                        {0, WorkPartOfDay::evening}};
  for (const Case& c : cases) {
    EXPECT_EQ(part(kBerlinMidnight + c.minutes * 60'000, berlin), c.want) << c.minutes;
  }
  // 12:00 in Berlin is 07:00 in New York.
  platform::ZoneCalendar newYork("America/New_York");
  EXPECT_EQ(part(kBerlinMidnight + 12 * kRhythmHour, newYork), WorkPartOfDay::morning);
  // On the spring-forward day (2026-03-29) 03:00 local is two hours after midnight.
  platform::ZoneDays days("Europe/Berlin");
  int64_t springMidnight = *days.localDayStart(2026, 3, 29, platform::WallTimeRule::earliest);
  EXPECT_EQ(hour(springMidnight + 2 * kRhythmHour, berlin), 3);
  EXPECT_EQ(part(springMidnight + 4 * kRhythmHour, berlin), WorkPartOfDay::morning);
}

TEST(WorkRhythmTest, KindsOfTitles) {
  // The kinds are tried in order, and "write" comes before "call".
  EXPECT_EQ(kind("Call Anna and write the memo"), "write");
  EXPECT_EQ(kind("Call Anna and pay the bill"), "pay");
  EXPECT_EQ(kind("Send the invoice"), "send");
  EXPECT_EQ(kind("Customer calls"), std::nullopt);
  EXPECT_EQ(kind("re-write the intro"), "write");
  EXPECT_EQ(kind("FIX2build"), "build");
  EXPECT_EQ(kinds().size(), 12u);
  EXPECT_EQ(kinds()[8].name, "write");
}

std::vector<Finished> rhythmRepeat(const std::string& title, int n, int64_t at) {
  return std::vector<Finished>(static_cast<size_t>(n), Finished{title, at});
}

TEST(WorkRhythmTest, LearnsOpinions) {
  platform::ZoneCalendar berlin("Europe/Berlin");
  int64_t morning = kBerlinMidnight + 9 * kRhythmHour;
  int64_t afternoon = kBerlinMidnight + 14 * kRhythmHour;
  int64_t evening = kBerlinMidnight + 20 * kRhythmHour;
  struct Case {
    const char* name;
    std::vector<Finished> finished;
    Opinion want;
  };
  auto join = [](std::vector<Finished> a, const std::vector<Finished>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const Case cases[] = {
      {"seven are too few",
       rhythmRepeat("Write memo", 7, morning),
       {"write", WorkPartOfDay::any, 7, WorkPartOfDay::morning, 7}},
      {"eight are enough",
       rhythmRepeat("Write memo", 8, morning),
       {"write", WorkPartOfDay::morning, 8, WorkPartOfDay::morning, 8}},
      {"six of ten is a majority",
       join(rhythmRepeat("Call Bob", 6, afternoon), rhythmRepeat("Call Bob", 4, evening)),
       {"call", WorkPartOfDay::afternoon, 10, WorkPartOfDay::afternoon, 6}},
      {"a tie goes to the earlier part",
       join(rhythmRepeat("Call Bob", 5, evening), rhythmRepeat("Call Bob", 5, morning)),
       {"call", WorkPartOfDay::any, 10, WorkPartOfDay::morning, 5}},
  };
  for (const Case& c : cases) {
    auto got = learn(c.finished, berlin);
    ASSERT_EQ(got.size(), 1u) << c.name;
    EXPECT_EQ(got.begin()->second, c.want) << c.name;
  }
  EXPECT_TRUE(learn(rhythmRepeat("Lunch", 3, morning), berlin).empty());
}

TEST(WorkRhythmTest, RefreshesOpenTasksOnARealDatabase) {
  using namespace store::worktest;
  FileStore file;
  platform::ZoneCalendar berlin("Europe/Berlin");
  int64_t now = kBerlinMidnight + 10 * kDay;
  auto finish = [&](const std::string& key, const std::string& title, int64_t doneAt,
                    std::optional<int64_t> startedAt) {
    int64_t id = addItem(*file, {key, title, "done", doneAt - kDay});
    exec(*file, "UPDATE work_items SET done_at = ?, started_at = ? WHERE id = ?",
         {doneAt, platform::dbValue(startedAt), id});
  };
  // Seven morning "write" tasks (one started in the morning, done in the evening).
  for (int i = 0; i < 6; ++i) {
    finish("w" + std::to_string(i), "Write note " + std::to_string(i),
           kBerlinMidnight + 9 * kRhythmHour, std::nullopt);
  }
  finish("w6", "Write note 6", kBerlinMidnight + 21 * kRhythmHour,
         kBerlinMidnight + 8 * kRhythmHour);
  // Too old to count.
  finish("old", "Write old", now - 61 * kDay, std::nullopt);
  int64_t openWrite = addItem(*file, {"o1", "Write the memo", "queued"});
  int64_t openCall = addItem(*file, {"o2", "Call the bank", "queued"});
  addItem(*file, {"o3", "Lunch", "queued"});
  exec(*file, "UPDATE work_items SET part_of_day = 'any' WHERE id = ?", {openCall});

  Outcome dry = refresh(*file, now, berlin, false);
  EXPECT_EQ(dry.kinds, 1);
  EXPECT_EQ(dry.opinions, 0);
  EXPECT_EQ(dry.byKind.at("write").part, WorkPartOfDay::any);
  EXPECT_EQ(dry.byKind.at("write").completions, 7);
  // The write task gets "any"; the call task already holds it; the lunch has no kind.
  EXPECT_EQ(dry.updated, 1);
  EXPECT_EQ(text(*file, "SELECT part_of_day FROM work_items WHERE id = ?", {openWrite}),
            std::nullopt);

  finish("w7", "Write note 7", kBerlinMidnight + 9 * kRhythmHour, std::nullopt);
  Outcome wet = refresh(*file, now, berlin, true);
  EXPECT_EQ(wet.opinions, 1);
  EXPECT_EQ(wet.byKind.at("write").part, WorkPartOfDay::morning);
  EXPECT_EQ(wet.updated, 1);
  EXPECT_EQ(text(*file, "SELECT part_of_day FROM work_items WHERE id = ?", {openWrite}), "morning");
  EXPECT_EQ(text(*file, "SELECT part_of_day FROM work_items WHERE id = ?", {openCall}), "any");
  EXPECT_EQ(refresh(*file, now, berlin, true).updated, 0);
}

}  // namespace
}  // namespace tavrel::memory::WorkRhythm
