#include "cli/flow_time.h"

#include "cli/arguments.h"
#include "cli/time_values.h"
#include "platform/zone_days.h"

namespace tavrel::cli::FlowTime {
namespace {

bool allDigits(std::string_view text) {
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return !text.empty();
}

}  // namespace

std::optional<int64_t> nextOccurrence(std::string_view text, int64_t after) {
  size_t colon = text.find(':');
  if (colon == std::string_view::npos || text.find(':', colon + 1) != std::string_view::npos) {
    return std::nullopt;
  }
  std::string_view hourText = text.substr(0, colon);
  std::string_view minuteText = text.substr(colon + 1);
  if (hourText.size() < 1 || hourText.size() > 2 || minuteText.size() != 2) return std::nullopt;
  if (!allDigits(hourText) || !allDigits(minuteText)) return std::nullopt;
  int hour =
      hourText.size() == 1 ? hourText[0] - '0' : (hourText[0] - '0') * 10 + hourText[1] - '0';
  int minute = (minuteText[0] - '0') * 10 + minuteText[1] - '0';
  if (hour > 23 || minute > 59) return std::nullopt;
  platform::ZoneDays zone;
  return zone.nextClockTime(after, hour, minute);
}

std::optional<int64_t> minutes(std::string_view text) {
  if (auto whole = parseWholeNumber(text)) return whole;
  std::optional<int64_t> ms = TimeParse::relativeMs(text);
  if (!ms || *ms < 60'000) return std::nullopt;
  return *ms / 60'000;
}

std::string span(int64_t ms) {
  if (ms < 60'000) return "under a minute";
  if (ms < 3'600'000) return std::to_string(ms / 60'000) + "m";
  int64_t hours = ms / 3'600'000;
  int64_t minutes = (ms / 60'000) % 60;
  if (minutes == 0) return std::to_string(hours) + "h";
  return std::to_string(hours) + "h " + std::to_string(minutes) + "m";
}

}  // namespace tavrel::cli::FlowTime
