// Work days and the undo log of the work tools (see work_days.h).
#include "tools/catalogue/work_days.h"

#include <cstdio>

#include "platform/civil_days.h"
#include "platform/text.h"
#include "platform/zone_days.h"
#include "tools/tools_errors.h"

namespace tavrel::tools {
namespace {

std::string dayText(const platform::CivilDate& date) {
  char out[32];
  std::snprintf(out, sizeof out, "%04lld-%02u-%02u", static_cast<long long>(date.year), date.month,
                date.day);
  return out;
}

// The civil date of the local day of `ms`.
platform::CivilDate localDate(int64_t ms, std::string_view timeZone) {
  platform::ZoneDays days(timeZone);
  if (std::optional<platform::CivilDate> date = platform::parseDayText(days.dayText(ms))) {
    return *date;
  }
  return platform::utcTime(ms).date;
}

// "^(\d{4})-(\d{1,2})-(\d{1,2})" over ASCII digits at the start of `text`.
std::optional<platform::CivilDate> leadingDate(std::string_view text) {
  size_t at = 0;
  auto number = [&](size_t least, size_t most) -> std::optional<int64_t> {
    size_t begin = at;
    int64_t value = 0;
    while (at < text.size() && at - begin < most && text[at] >= '0' && text[at] <= '9') {
      value = value * 10 + (text[at] - '0');
      ++at;
    }
    if (at - begin < least) return std::nullopt;
    return value;
  };
  auto dash = [&] { return at < text.size() && text[at++] == '-'; };
  std::optional<int64_t> year = number(4, 4);
  if (!year || !dash()) return std::nullopt;
  std::optional<int64_t> month = number(1, 2);
  if (!month || !dash()) return std::nullopt;
  std::optional<int64_t> day = number(1, 2);
  if (!day || !platform::isValidCivilDate(*year, *month, *day)) return std::nullopt;
  return platform::CivilDate{*year, static_cast<unsigned>(*month), static_cast<unsigned>(*day)};
}

struct KnownHost {
  std::string_view host;
  std::string_view app;
};

constexpr KnownHost kKnownHosts[] = {
    {"mail.google.com", "gmail"},      {"slack.com", "slack"},
    {"linear.app", "linear"},          {"github.com", "github"},
    {"notion.so", "notion"},           {"calendar.google.com", "googlecalendar"},
    {"docs.google.com", "googledocs"}, {"figma.com", "figma"},
    {"atlassian.net", "jira"},         {"todoist.com", "todoist"},
};

}  // namespace

namespace WorkDays {

std::string day(int64_t ms, std::string_view timeZone) { return dayText(localDate(ms, timeZone)); }

std::string adding(int64_t days, int64_t ms, std::string_view timeZone) {
  const platform::CivilDate date = localDate(ms, timeZone);
  return dayText(
      platform::civilFromDays(platform::daysFromCivil(date.year, date.month, date.day) + days));
}

std::string nextMonday(int64_t after, std::string_view timeZone) {
  const platform::CivilDate date = localDate(after, timeZone);
  const int64_t number = platform::daysFromCivil(date.year, date.month, date.day);
  // Day 0 (1970-01-01) was a Thursday: Monday is 0 here.
  const int64_t weekday = platform::floorMod(number + 3, 7);
  return dayText(platform::civilFromDays(number + 7 - weekday));
}

std::optional<int64_t> start(std::string_view day, std::string_view timeZone) {
  std::optional<platform::CivilDate> date = platform::parseDayText(day);
  if (!date) return std::nullopt;
  return platform::ZoneDays(timeZone).localDayStart(date->year, date->month, date->day,
                                                    platform::WallTimeRule::calendar);
}

std::optional<std::string> day(const ToolJSON* value, std::string_view field, int64_t now,
                               std::string_view timeZone) {
  const std::string* text = value ? stringValue(*value) : nullptr;
  if (!text) return std::nullopt;
  const std::string lower =
      platform::lowercased(platform::trimmed(*text, platform::TrimSet::whitespaces));
  if (lower.empty()) return std::nullopt;
  if (lower == "today" || lower == "\u0441\u0435\u0433\u043e\u0434\u043d\u044f") {
    return day(now, timeZone);
  }
  if (lower == "tomorrow" || lower == "\u0437\u0430\u0432\u0442\u0440\u0430") {
    return adding(1, now, timeZone);
  }
  if (std::optional<platform::CivilDate> date = leadingDate(lower)) return dayText(*date);
  throw ToolArgumentError(std::string(field),
                          "must be a day, yyyy-MM-dd \u2014 today is " + day(now, timeZone));
}

std::optional<std::string> appName(std::string_view host) {
  const std::string lower = platform::lowercased(host);
  const std::string_view h = lower;
  for (const KnownHost& known : kKnownHosts) {
    if (h == known.host) return std::string(known.app);
    if (h.size() > known.host.size() && h.ends_with(known.host) &&
        h[h.size() - known.host.size() - 1] == '.') {
      return std::string(known.app);
    }
  }
  return std::nullopt;
}

}  // namespace WorkDays

WorkUndoLog& WorkUndoLog::shared() {
  static WorkUndoLog* log = new WorkUndoLog();
  return *log;
}

void WorkUndoLog::record(Change change) {
  std::lock_guard<std::mutex> hold(lock_);
  last_ = std::move(change);
}

std::optional<WorkUndoLog::Change> WorkUndoLog::take(int64_t now) {
  std::lock_guard<std::mutex> hold(lock_);
  if (!last_) return std::nullopt;
  int64_t age = 0;
  // A difference beyond 64 bits is far outside the window, unless `now` is the earlier.
  const bool within =
      __builtin_sub_overflow(now, last_->at, &age) ? now < last_->at : age <= windowMs;
  if (!within) return std::nullopt;
  std::optional<Change> change = std::move(last_);
  last_.reset();
  return change;
}

}  // namespace tavrel::tools
