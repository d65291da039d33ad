#include "platform/local_time.h"

#include <unicode/gregocal.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/ucal.h>
#include <unicode/unistr.h>

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "platform/civil_days.h"
#include "platform/icu_zone.h"

namespace tavrel::platform {
namespace {

icu::UnicodeString unicode(std::string_view text) {
  return icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::unique_ptr<icu::TimeZone> zoneNamed(std::string_view zoneID) {
  return std::unique_ptr<icu::TimeZone>(newICUZone(zoneID));
}

// The formatter of a pattern (Gregorian calendar, en_US_POSIX), made once per thread and
// pattern and then reused with the zone of each call: building one loads locale data and
// costs far more than formatting with it. Null for a pattern ICU refuses. A thread keeps at
// most kMaxFormatters; a further pattern starts the set afresh.
icu::SimpleDateFormat* formatterFor(std::string_view pattern) {
  constexpr size_t kMaxFormatters = 16;
  thread_local std::unordered_map<std::string, std::unique_ptr<icu::SimpleDateFormat>> formatters;
  auto found = formatters.find(std::string(pattern));
  if (found != formatters.end()) return found->second.get();
  if (formatters.size() >= kMaxFormatters) formatters.clear();
  UErrorCode status = U_ZERO_ERROR;
  const icu::Locale posix("en_US_POSIX");
  auto calendar = std::make_unique<icu::GregorianCalendar>(posix, status);
  auto format = std::make_unique<icu::SimpleDateFormat>(unicode(pattern), posix, status);
  if (U_FAILURE(status)) format.reset();
  if (format) format->adoptCalendar(calendar.release());
  return formatters.emplace(std::string(pattern), std::move(format)).first->second.get();
}

// Whether `pattern` holds no field but yyyy, MM, dd, HH, mm and ss, and no literal but ASCII
// characters that are neither letters nor quotes.
bool isNumericPattern(std::string_view pattern) {
  for (size_t i = 0; i < pattern.size();) {
    char c = pattern[i];
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letter) {
      if (c == '\'' || static_cast<unsigned char>(c) >= 0x80) return false;
      ++i;
      continue;
    }
    size_t run = 1;
    while (i + run < pattern.size() && pattern[i + run] == c) ++run;
    bool known = (c == 'y' && run == 4) ||
                 (run == 2 && (c == 'M' || c == 'd' || c == 'H' || c == 'm' || c == 's'));
    if (!known) return false;
    i += run;
  }
  return true;
}

// The numeric pattern's text for `ms` in `zone`, computed as ICU's Gregorian calendar computes
// its fields (the zone's raw and daylight offsets at the instant added to it, then the civil
// date and time of the local milliseconds), without an ICU formatter, whose construction loads
// the locale's names and number formats. None outside 2 January 1970 to 30 December 9999 UTC,
// where the year has four digits and the calendar is Gregorian throughout.
std::optional<std::string> formatNumeric(int64_t ms, std::string_view pattern,
                                         const icu::TimeZone& zone) {
  if (ms < kDayMs || ms >= 253'402'128'000'000) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  int32_t raw = 0;
  int32_t dst = 0;
  zone.getOffset(static_cast<UDate>(ms), false, raw, dst, status);
  if (U_FAILURE(status)) return std::nullopt;
  const int64_t local = ms + raw + dst;
  const int64_t msOfDay = floorMod(local, kDayMs);
  const CivilDate date = civilFromDays(floorDiv(local, kDayMs));
  const int64_t year = date.year, month = date.month, day = date.day;
  const int64_t seconds = msOfDay / 1000;
  std::string out;
  out.reserve(pattern.size());
  auto digits = [&out](int64_t value, int width) {
    char buf[8];
    for (int k = width - 1; k >= 0; --k) {
      buf[k] = static_cast<char>('0' + value % 10);
      value /= 10;
    }
    out.append(buf, static_cast<size_t>(width));
  };
  for (size_t i = 0; i < pattern.size();) {
    switch (pattern[i]) {
      case 'y':
        digits(year, 4);
        i += 4;
        continue;
      case 'M':
        digits(month, 2);
        break;
      case 'd':
        digits(day, 2);
        break;
      case 'H':
        digits(seconds / 3600, 2);
        break;
      case 'm':
        digits(seconds / 60 % 60, 2);
        break;
      case 's':
        digits(seconds % 60, 2);
        break;
      default:
        out.push_back(pattern[i]);
        ++i;
        continue;
    }
    i += 2;
  }
  return out;
}

}  // namespace

std::string formatLocalTime(int64_t ms, std::string_view pattern, std::string_view zoneID) {
  std::unique_ptr<icu::TimeZone> zone = zoneNamed(zoneID);
  if (isNumericPattern(pattern)) {
    if (std::optional<std::string> text = formatNumeric(ms, pattern, *zone)) return *text;
  }
  icu::SimpleDateFormat* format = formatterFor(pattern);
  if (format == nullptr) return {};
  format->adoptTimeZone(zone.release());
  icu::UnicodeString out;
  format->format(static_cast<UDate>(ms), out);
  std::string text;
  out.toUTF8String(text);
  return text;
}

std::optional<double> parseTimeText(std::string_view text, std::string_view pattern,
                                    std::string_view zoneID) {
  UErrorCode status = U_ZERO_ERROR;
  icu::SimpleDateFormat format(unicode(pattern), icu::Locale("en_US_POSIX"), status);
  if (U_FAILURE(status)) return std::nullopt;
  format.adoptTimeZone(zoneNamed(zoneID).release());
  format.setLenient(false);
  const icu::UnicodeString whole = unicode(text);
  icu::ParsePosition position(0);
  const UDate date = format.parse(whole, position);
  if (position.getErrorIndex() >= 0 || position.getIndex() != whole.length()) return std::nullopt;
  return date;
}

bool isKnownTimeZone(std::string_view zoneID) {
  if (zoneID.empty()) return false;
  // ICU answers an id it does not know with its unknown zone, "Etc/Unknown", which it also
  // gives for that id itself: either way the zone would be read as UTC.
  std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(unicode(zoneID)));
  if (!zone) return false;
  icu::UnicodeString id;
  zone->getID(id);
  return id != icu::UnicodeString(UCAL_UNKNOWN_ZONE_ID);
}

std::string timeZoneID(std::string_view zoneID) {
  icu::UnicodeString id;
  zoneNamed(zoneID)->getID(id);
  std::string out;
  id.toUTF8String(out);
  return out;
}

}  // namespace tavrel::platform
