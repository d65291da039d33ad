#include "memory/followups/followup_due.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/local_time.h"
#include "platform/zone_calendar.h"

namespace tavrel::memory {
namespace {

using FollowupDue::Resolution;
using store::FollowupDuePrecision;

// Milliseconds of a local wall-clock time "yyyy-MM-dd HH:mm" in `zone`.
int64_t local(const char* text, const char* zone) {
  const std::optional<double> at = platform::parseTimeText(text, "yyyy-MM-dd HH:mm", zone);
  EXPECT_TRUE(at.has_value()) << text;
  return static_cast<int64_t>(at.value_or(0));
}

std::string shown(int64_t ms, const platform::ZoneCalendar& zone) {
  return zone.format(ms, "yyyy-MM-dd HH:mm:ss");
}

struct DueCase {
  const char* text;
  const char* written;  // local time of writing
  const char* at;       // expected local moment, or nullptr for no answer
  FollowupDuePrecision precision;
  const char* span;
  bool isExplicit;
  std::vector<const char*> alternatives;
};

void expectCases(const std::vector<DueCase>& cases, const char* zoneID,
                 std::optional<int64_t> sleepAt = std::nullopt) {
  const platform::ZoneCalendar zone(zoneID);
  for (const DueCase& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " written " + c.written + " in " + zoneID);
    const std::optional<Resolution> due =
        FollowupDue::scan(c.text, local(c.written, zoneID), zone, sleepAt);
    if (c.at == nullptr) {
      EXPECT_FALSE(due.has_value()) << (due ? shown(due->at, zone) : "");
      continue;
    }
    ASSERT_TRUE(due.has_value());
    EXPECT_EQ(shown(due->at, zone), c.at);
    EXPECT_EQ(due->precision, c.precision);
    EXPECT_EQ(due->span, c.span);
    EXPECT_EQ(due->isExplicit, c.isExplicit);
    std::vector<std::string> alternatives;
    for (int64_t a : due->alternatives) alternatives.push_back(shown(a, zone));
    EXPECT_EQ(alternatives, std::vector<std::string>(c.alternatives.begin(), c.alternatives.end()));
  }
}

constexpr auto kDay = FollowupDuePrecision::day;
constexpr auto kMinute = FollowupDuePrecision::minute;
constexpr auto kWeek = FollowupDuePrecision::week;

// Day words, times, weekdays, months and written dates. 2026-03-09 is a Monday.
const std::vector<DueCase> kDayCases = {
    {"send the deck tomorrow",
     "2026-03-10 15:00",
     "2026-03-11 23:59:59",
     kDay,
     "tomorrow",
     true,
     {}},
    {"Пришлю завтра", "2026-03-10 02:30", "2026-03-10 23:59:59", kDay, "завтра", true, {}},
    {"Пришлю завтра",
     "2026-03-10 09:00",
     "2026-03-11 23:59:59",
     kDay,
     "завтра",
     true,
     {"2026-03-10 23:59:59"}},
    {"Пришлю завтра", "2026-03-10 13:00", "2026-03-11 23:59:59", kDay, "завтра", true, {}},
    {"call him friday at 5pm",
     "2026-03-13 10:00",
     "2026-03-13 17:00:00",
     kMinute,
     "friday 5pm",
     true,
     {}},
    {"call him friday at 5pm",
     "2026-03-13 18:00",
     "2026-03-20 17:00:00",
     kMinute,
     "friday 5pm",
     true,
     {}},
    {"call on friday", "2026-03-10 09:00", "2026-03-13 23:59:59", kDay, "friday", true, {}},
    {"at 2pm", "2026-03-10 15:00", "2026-03-11 14:00:00", kMinute, "2pm", false, {}},
    {"at 2pm", "2026-03-10 11:00", "2026-03-10 14:00:00", kMinute, "2pm", false, {}},
    {"at 5:30 pm", "2026-03-10 11:00", "2026-03-10 17:30:00", kMinute, "5:30 pm", false, {}},
    {"at 14:30", "2026-03-10 11:00", "2026-03-10 14:30:00", kMinute, "14:30", false, {}},
    {"at 12am", "2026-03-10 11:00", "2026-03-11 00:00:00", kMinute, "12am", false, {}},
    {"at 12pm", "2026-03-10 11:00", "2026-03-10 12:00:00", kMinute, "12pm", false, {}},
    {"at 9", "2026-03-10 11:00", nullptr, kDay, "", true, {}},
    {"at 13pm", "2026-03-10 11:00", nullptr, kDay, "", true, {}},
    {"not tomorrow", "2026-03-10 11:00", nullptr, kDay, "", true, {}},
    {"last friday", "2026-03-10 11:00", nullptr, kDay, "", true, {}},
    {"вчера", "2026-03-10 11:00", nullptr, kDay, "", true, {}},
    {"friday ago", "2026-03-10 11:00", "2026-03-13 23:59:59", kDay, "friday", true, {}},
    {"tomorrow ago", "2026-03-10 11:00", "2026-03-11 23:59:59", kDay, "tomorrow", true, {}},
    {"march 14", "2026-03-15 10:00", "2027-03-14 23:59:59", kDay, "march 14", true, {}},
    {"march 14", "2026-03-14 10:00", "2026-03-14 23:59:59", kDay, "march 14", true, {}},
    {"14 марта 2027", "2026-03-10 10:00", "2027-03-14 23:59:59", kDay, "14 марта 2027", true, {}},
    {"due 3rd of may", "2026-03-10 10:00", nullptr, kDay, "", true, {}},
    {"due may 3rd", "2026-03-10 10:00", "2026-05-03 23:59:59", kDay, "may 3rd", true, {}},
    {"you may call", "2026-03-10 10:00", nullptr, kDay, "", true, {}},
    {"not march 14, friday", "2026-03-10 10:00", "2026-03-13 23:59:59", kDay, "friday", true, {}},
    {"2026-03-14 14:30",
     "2026-03-10 10:00",
     "2026-03-14 14:30:00",
     kMinute,
     "2026-03-14 14:30",
     true,
     {}},
    {"tomorrow or 2026-03-20",
     "2026-03-10 10:00",
     "2026-03-20 23:59:59",
     kDay,
     "2026-03-20",
     true,
     {}},
    {"by 2026/3/7", "2026-03-01 10:00", "2026-03-07 23:59:59", kDay, "2026-3-7", true, {}},
    {"end of week", "2026-03-14 10:00", "2026-03-20 23:59:59", kWeek, "end of week", true, {}},
    {"end of week", "2026-03-13 10:00", "2026-03-13 23:59:59", kWeek, "end of week", true, {}},
    {"by end of day", "2026-03-13 10:00", "2026-03-13 23:59:59", kDay, "end of day", true, {}},
    {"the end of it, friday", "2026-03-10 10:00", "2026-03-13 23:59:59", kDay, "friday", true, {}},
    {"next week", "2026-03-09 10:00", "2026-03-16 23:59:59", kWeek, "next week", true, {}},
    {"на следующей неделе",
     "2026-03-09 10:00",
     "2026-03-16 23:59:59",
     kWeek,
     "следующей неделе",
     true,
     {}},
    {"к утру", "2026-03-10 22:00", "2026-03-11 09:00:00", kMinute, "к утру", true, {}},
    {"noon", "2026-03-10 13:00", "2026-03-11 12:00:00", kMinute, "noon", false, {}},
    {"midnight", "2026-03-10 13:00", "2026-03-10 23:59:00", kMinute, "midnight", false, {}},
    {"meet sat", "2026-03-10 13:00", "2026-03-14 23:59:59", kDay, "sat", true, {}},
    {"tuesday", "2026-03-10 13:00", "2026-03-17 23:59:59", kDay, "tuesday", true, {}},
    {"tuesday tonight", "2026-03-10 13:00", "2026-03-10 23:59:59", kDay, "tuesday", true, {}},
    {"В пятницу вечером", "2026-03-10 13:00", "2026-03-13 23:59:59", kDay, "пятницу", true, {}},
    // Days the month does not have are no date.
    {"31 февраля", "2026-01-10 13:00", nullptr, kDay, "", true, {}},
    {"2026-02-31", "2026-01-10 13:00", nullptr, kDay, "", true, {}},
    {"", "2026-01-10 13:00", nullptr, kDay, "", true, {}},
    {"  ...  ", "2026-01-10 13:00", nullptr, kDay, "", true, {}},
};

// Interval phrases, written Monday 2026-03-09 10:00 unless said.
const std::vector<DueCase> kIntervalCases = {
    {"in 2-3 days", "2026-03-09 10:00", "2026-03-11 23:59:59", kDay, "in 2-3 days", true, {}},
    {"in 2 or 3 days", "2026-03-09 10:00", "2026-03-11 23:59:59", kDay, "in 2-3 days", true, {}},
    {"in 2 to 3 days", "2026-03-09 10:00", "2026-03-11 23:59:59", kDay, "in 2-3 days", true, {}},
    {"in 3 2 days", "2026-03-09 10:00", nullptr, kDay, "", true, {}},
    {"in a week", "2026-03-09 10:00", "2026-03-16 23:59:59", kWeek, "in a week", true, {}},
    {"in an hour", "2026-03-09 10:00", "2026-03-09 11:00:00", kMinute, "in an hour", true, {}},
    {"in 30 min", "2026-03-09 10:00", "2026-03-09 10:30:00", kMinute, "in 30 min", true, {}},
    {"in 2 hours", "2026-03-09 22:30", "2026-03-10 00:30:00", kMinute, "in 2 hours", true, {}},
    {"in 0 days", "2026-03-09 10:00", nullptr, kDay, "", true, {}},
    {"in few days", "2026-03-09 10:00", nullptr, kDay, "", true, {}},
    {"in -2 days", "2026-03-09 10:00", "2026-03-11 23:59:59", kDay, "in 2 days", true, {}},
    {"через час", "2026-03-09 10:00", "2026-03-09 11:00:00", kMinute, "через час", true, {}},
    {"через 2 часа", "2026-03-09 10:00", "2026-03-09 12:00:00", kMinute, "через 2 часа", true, {}},
    {"через 2 или 3 дня",
     "2026-03-09 10:00",
     "2026-03-11 23:59:59",
     kDay,
     "через 2-3 дня",
     true,
     {}},
    {"через сутки", "2026-03-09 10:00", "2026-03-10 23:59:59", kDay, "через сутки", true, {}},
    {"в течение недели",
     "2026-03-09 10:00",
     "2026-03-16 23:59:59",
     kWeek,
     "течение недели",
     true,
     {}},
    {"в течение часа",
     "2026-03-09 10:00",
     "2026-03-09 11:00:00",
     kMinute,
     "течение часа",
     true,
     {}},
    {"течение недели", "2026-03-09 10:00", nullptr, kDay, "", true, {}},
    {"через полчаса", "2026-03-09 10:00", nullptr, kDay, "", true, {}},
    {"через пару дней", "2026-03-09 10:00", nullptr, kDay, "", true, {}},
    {"через 5 минута", "2026-03-09 10:00", nullptr, kDay, "", true, {}},
    // Counts past the calendar's or 64 bits' range are no answer; the next word still reads.
    {"in 99999999999999999 weeks", "2026-03-09 10:00", nullptr, kDay, "", true, {}},
    {"in 99999999999999999999 days", "2026-03-09 10:00", nullptr, kDay, "", true, {}},
    {"in 9223372036854775807 minutes", "2026-03-09 10:00", nullptr, kDay, "", true, {}},
    {"in 99999999999 days or tomorrow",
     "2026-03-09 10:00",
     "2026-03-10 23:59:59",
     kDay,
     "tomorrow",
     true,
     {}},
};

TEST(FollowupDue, ReadsDaysTimesAndMonthsInBerlin) { expectCases(kDayCases, "Europe/Berlin"); }
TEST(FollowupDue, ReadsDaysTimesAndMonthsInNewYork) { expectCases(kDayCases, "America/New_York"); }
TEST(FollowupDue, ReadsIntervalsInBerlin) { expectCases(kIntervalCases, "Europe/Berlin"); }
TEST(FollowupDue, ReadsIntervalsInTokyo) { expectCases(kIntervalCases, "Asia/Tokyo"); }

TEST(FollowupDue, SleepTimeDecidesZavtra) {
  const platform::ZoneCalendar zone("Europe/Berlin");
  const int64_t sleep = local("2026-03-10 03:00", "Europe/Berlin");
  expectCases(
      {{"Пришлю завтра", "2026-03-10 01:00", "2026-03-10 23:59:59", kDay, "завтра", true, {}},
       {"Пришлю завтра", "2026-03-10 09:00", "2026-03-11 23:59:59", kDay, "завтра", true, {}}},
      "Europe/Berlin", sleep);
}

// Days of 23 and 25 hours: Berlin puts its clocks forward on 2026-03-29 and back on
// 2026-10-25; New York on 2026-03-08 and 2026-11-01.
TEST(FollowupDue, DaylightSavingDays) {
  expectCases(
      {
          {"tomorrow", "2026-03-28 12:00", "2026-03-29 23:59:59", kDay, "tomorrow", true, {}},
          {"in 2 days", "2026-03-28 12:00", "2026-03-30 23:59:59", kDay, "in 2 days", true, {}},
          {"in 3 hours",
           "2026-03-29 00:30",
           "2026-03-29 04:30:00",
           kMinute,
           "in 3 hours",
           true,
           {}},
          // 02:30 does not exist that day: the first time after the gap.
          {"sunday at 2:30am",
           "2026-03-28 12:00",
           "2026-03-29 03:00:00",
           kMinute,
           "sunday 2:30 am",
           true,
           {}},
          {"tomorrow", "2026-10-24 12:00", "2026-10-25 23:59:59", kDay, "tomorrow", true, {}},
          {"next week", "2026-10-24 12:00", "2026-10-26 23:59:59", kWeek, "next week", true, {}},
      },
      "Europe/Berlin");
  expectCases(
      {
          {"sunday at 2:30am",
           "2026-03-07 12:00",
           "2026-03-08 03:00:00",
           kMinute,
           "sunday 2:30 am",
           true,
           {}},
          {"tomorrow", "2026-10-31 12:00", "2026-11-01 23:59:59", kDay, "tomorrow", true, {}},
      },
      "America/New_York");
  // 02:30 shows twice on 2026-10-25 in Berlin: the first showing, still at summer time.
  const platform::ZoneCalendar berlin("Europe/Berlin");
  const auto due =
      FollowupDue::scan("sunday 2:30am", local("2026-10-24 12:00", "Europe/Berlin"), berlin);
  ASSERT_TRUE(due.has_value());
  EXPECT_EQ(due->at, 1'792'888'200'000);  // 2026-10-25T00:30:00Z
}

TEST(FollowupDue, WordsAndYears) {
  EXPECT_EQ(FollowupDue::tokenize("2026-03-14 14:30, wasn't 5:30pm"),
            (std::vector<std::string>{"2026", "03", "14", "14:30", "wasn", "t", "5:30pm"}));
  EXPECT_EQ(FollowupDue::writtenYear("2026:"), 2026);
  EXPECT_EQ(FollowupDue::writtenYear("2100"), 2100);
  EXPECT_EQ(FollowupDue::writtenYear("2101"), std::nullopt);
  EXPECT_EQ(FollowupDue::writtenYear("1969"), std::nullopt);
  EXPECT_EQ(FollowupDue::writtenYear("٢٠٢٦"), std::nullopt);
  EXPECT_EQ(FollowupDue::dayOfMonth("31th"), 31);
  EXPECT_EQ(FollowupDue::dayOfMonth("32"), std::nullopt);
  EXPECT_EQ(FollowupDue::dayOfMonth("3x"), std::nullopt);
  EXPECT_EQ(FollowupDue::dayOfMonth("١٤"), std::nullopt);
  EXPECT_TRUE(FollowupDue::contains("call the bank on friday", "Friday bank"));
  EXPECT_FALSE(FollowupDue::contains("call the bank on friday", "Friday bank loan"));
  EXPECT_FALSE(FollowupDue::contains("call the bank on friday", ""));
  EXPECT_FALSE(FollowupDue::contains("call the bank on friday", " - "));
}

TEST(FollowupDue, MomentsOutsideTheCalendarAreNoAnswer) {
  const platform::ZoneCalendar zone("Europe/Berlin");
  for (int64_t written : {std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::min(),
                          int64_t{0}, int64_t{-86'400'000}}) {
    for (const char* text : {"tomorrow", "in 5 minutes", "march 3", "friday at 5pm", "noon"}) {
      const auto due = FollowupDue::scan(text, written, zone);
      if (due && written > 0) {
        ADD_FAILURE() << text << " read at the end of time";
      }
    }
  }
  // Near the end of 64-bit milliseconds a minute interval would pass the range.
  EXPECT_FALSE(FollowupDue::scan("in 5 minutes", std::numeric_limits<int64_t>::max() - 1000, zone));
}

}  // namespace
}  // namespace tavrel::memory
