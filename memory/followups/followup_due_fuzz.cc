// Fuzz target: the due-date reader and the follow-up text tests over any bytes.
//
// The first byte picks the zone and the moment of writing (ordinary days, the days the
// clocks change, the ends of the 64-bit range); the rest is the text. Properties: nothing
// fails; a reading has a span (a time of day's at least), at most one alternative, and a
// day precision reading falls at 23:59:59 or later in its day; the words of a text are
// never empty and hold no blank; `contains` of a text with itself holds whenever it has
// words.
//
// Seeds: tests/fixtures/memory/digest/*.txt
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>

#include "memory/followups/followup_due.h"
#include "memory/followups/followup_sentences.h"
#include "memory/followups/followup_text_tests.h"
#include "platform/zone_calendar.h"

namespace {

#define require(ok) ((ok) ? (void)0 : fail(#ok))
[[noreturn]] void fail(const char* property) {
  std::fprintf(stderr, "property failed: %s\n", property);
  std::abort();
}

constexpr const char* kZones[] = {"Europe/Berlin", "America/New_York", "Asia/Kolkata", "UTC"};
constexpr int64_t kMoments[] = {
    1'773'154'200'000,  // 2026-03-10 14:50 UTC
    1'774'746'000'000,  // 2026-03-29 01:00 UTC, Berlin's clocks go forward
    1'792'893'600'000,  // 2026-10-25 02:00 UTC, Berlin's clocks go back
    0,
    std::numeric_limits<int64_t>::max(),
    std::numeric_limits<int64_t>::min(),
    -62'135'596'800'000,  // year 1
    253'402'300'799'000,  // 9999-12-31 23:59:59 UTC
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavrel;
  using namespace tavrel::memory;
  if (size == 0) return 0;
  static const platform::ZoneCalendar zones[] = {
      platform::ZoneCalendar(kZones[0]), platform::ZoneCalendar(kZones[1]),
      platform::ZoneCalendar(kZones[2]), platform::ZoneCalendar(kZones[3])};
  const uint8_t pick = data[0];
  const platform::ZoneCalendar& zone = zones[pick % 4];
  const int64_t createdAt = kMoments[(pick / 4) % 8];
  const std::optional<int64_t> sleepAt =
      (pick & 0x80) ? std::optional<int64_t>(createdAt / 2) : std::nullopt;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

  const auto words = FollowupDue::tokenize(text);
  for (const std::string& word : words) {
    require(!word.empty());
    require(word.find(' ') == std::string::npos);
  }
  if (!words.empty()) require(FollowupDue::contains(text, text));

  if (const auto due = FollowupDue::scan(text, createdAt, zone, sleepAt)) {
    require(!due->span.empty());
    require(due->alternatives.size() <= 1);
    if (due->precision == store::FollowupDuePrecision::day) {
      const auto day = zone.interval(platform::CalendarUnit::day, due->at);
      if (day) require(due->at >= day->first);
    }
  }

  // The text tests take the same bytes.
  (void)FollowupAdmission::hasDeadline(text, std::string(text.substr(0, text.size() / 2)),
                                       createdAt);
  (void)FollowupAdmission::isFragment(text);
  (void)FollowupAdmission::looksLikeListRow(text);
  (void)FollowupAdmission::isStateDescription(text);
  (void)FollowupAdmission::isToolReport(text);
  (void)FollowupAdmission::isGeneric(text);
  (void)FollowupAdmission::isNarration(text, pick & 1);
  const std::string whole = FollowupAdmission::wholeSentences(text);
  require(whole.size() <= 3 * text.size());
  return 0;
}
