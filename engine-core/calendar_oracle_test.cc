// Differential tests of the local calendar against CPython's datetime on the system's zone
// files: random instants, instants around every kind of offset change (daylight saving in
// both hemispheres, half-hour and negative daylight saving, a skipped calendar day), wall
// times with both folds, and engine-day ranges, in twelve zones.
//
// tests/fixtures/engine-core/python-misc-calendar.golden holds the answers
// (scripts/refresh-python-oracle-misc writes it; its script describes the format).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>

#include "engine-core/calendar.h"
#include "engine-core/engine_day.h"

namespace tavrel::engine {
namespace {

const std::string kGolden =
    std::string(TAVREL_SOURCE_DIR) + "/tests/fixtures/engine-core/python-misc-calendar.golden";

std::vector<std::string> splitOn(const std::string& text, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == sep) {
      out.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

std::string fields(const PyNaiveDateTime& d) {
  return std::to_string(d.year) + "." + std::to_string(d.month) + "." + std::to_string(d.day) +
         "." + std::to_string(d.hour) + "." + std::to_string(d.minute) + "." +
         std::to_string(d.second) + "." + std::to_string(d.microsecond) + "." +
         (d.fold ? "1" : "0");
}

PyNaiveDateTime parseFields(const std::string& text) {
  auto f = splitOn(text, '.');
  return PyNaiveDateTime(std::stoll(f[0]), std::stoll(f[1]), std::stoll(f[2]), std::stoll(f[3]),
                         std::stoll(f[4]), std::stoll(f[5]), std::stoll(f[6]), f[7] == "1");
}

std::string errorText(const EngineDayError& e) {
  return std::string("e:") +
         (e.kind() == EngineDayError::Kind::invalidDate ? "ValueError" : "OverflowError") + ":" +
         e.message();
}

TEST(PythonCalendarOracle, ZonesWithDaylightSaving) {
  std::ifstream in(kGolden);
  ASSERT_TRUE(in) << kGolden;
  std::map<std::string, TimeZone> zones;
  std::string line;
  int compared = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    auto c = splitOn(line, '\t');
    auto found = zones.find(c[1]);
    if (found == zones.end()) {
      auto zone = TimeZone::named(c[1]);
      ASSERT_TRUE(zone.has_value()) << "zone file missing: " << c[1];
      found = zones.emplace(c[1], *zone).first;
    }
    EngineDay day(found->second);
    std::string where = line;
    if (c[0] == "fromts") {
      double x = std::strtod(c[2].c_str(), nullptr);
      std::string got;
      try {
        got = fields(day.local(x));
      } catch (const EngineDayError& e) {
        got = errorText(e);
      }
      if (c[3].rfind("e:OSError:", 0) == 0) {
        // CPython's localtime fails with EOVERFLOW past the C library's year range; the
        // engine refuses such times earlier, with the overflow text (see
        // expected-differences.md, "Timestamps of 1e17 seconds and more").
        EXPECT_EQ(got, "e:OverflowError:timestamp out of range for platform time_t") << where;
      } else {
        EXPECT_EQ(got, c[3]) << where;
      }
    } else if (c[0] == "dayof") {
      EXPECT_EQ(day.dayOf(std::strtod(c[2].c_str(), nullptr)), c[3]) << where;
    } else if (c[0] == "ts") {
      EXPECT_EQ(day.timestamp(parseFields(c[2])), std::strtod(c[3].c_str(), nullptr)) << where;
    } else if (c[0] == "range") {
      std::string got;
      try {
        auto [start, end] = day.dayRange(c[2]);
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.1f|%.1f", start, end);
        got = buf;
        auto want = splitOn(c[3], '|');
        if (want.size() == 2) {
          EXPECT_EQ(start, std::strtod(want[0].c_str(), nullptr)) << where;
          EXPECT_EQ(end, std::strtod(want[1].c_str(), nullptr)) << where;
          ++compared;
          continue;
        }
      } catch (const EngineDayError& e) {
        got = errorText(e);
      }
      EXPECT_EQ(got, c[3]) << where;
    } else {
      ADD_FAILURE() << "unknown operation: " << line;
    }
    ++compared;
  }
  EXPECT_GT(compared, 1000);
}

}  // namespace
}  // namespace tavrel::engine
