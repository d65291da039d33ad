// Agent log times against CPython: fromisoformat's acceptance and fields, and the
// timestamps of zoned texts, from CPython 3.12 under Pyodide; naive local times in zones
// with daylight-saving gaps and overlaps from the machine's python3 over the system's zone
// files. scripts/refresh-python-oracle-agents writes both golden files.
#include "ingest/agents/agent_time.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "engine-core/float_format.h"
#include "tests/test_paths.h"

namespace tavrel::ingest {
namespace {

using engine::TimeZone;

std::vector<std::string> tabs(const std::string& line) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t i = 0; i <= line.size(); ++i) {
    if (i == line.size() || line[i] == '\t') {
      out.push_back(line.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

std::vector<std::vector<std::string>> golden(const std::string& name, const std::string& kind) {
  std::ifstream in(std::string(testpaths::sourceDir()) + "/tests/fixtures/ingest/agents/" + name);
  std::vector<std::vector<std::string>> out;
  std::string line;
  while (std::getline(in, line)) {
    auto f = tabs(line);
    if (!f.empty() && f[0] == kind) out.push_back(f);
  }
  return out;
}

std::string decoded(const std::string& json) { return *engine::PyJSON::parse(json).stringValue(); }

std::string fieldsOf(const AgentTime::ISODateTime& d) {
  return std::to_string(d.year) + "." + std::to_string(d.month) + "." + std::to_string(d.day) +
         "." + std::to_string(d.hour) + "." + std::to_string(d.minute) + "." +
         std::to_string(d.second) + "." + std::to_string(d.microsecond);
}

TEST(AgentTimeOracle, FromISOFormatAndZonedTimestampsEqualCPython) {
  auto rows = golden("python-agents.golden", "iso");
  ASSERT_GT(rows.size(), 2000u);
  TimeZone zone = *TimeZone::named("America/New_York");
  for (const auto& row : rows) {
    std::string text = decoded(row[1]);
    auto d = AgentTime::fromISOFormat(text);
    if (row[2] == "-") {
      EXPECT_FALSE(d) << row[1] << " gave " << fieldsOf(*d);
      continue;
    }
    ASSERT_TRUE(d) << row[1];
    EXPECT_EQ(fieldsOf(*d), row[2]) << row[1];
    if (row[3] == "n") {
      EXPECT_FALSE(d->hasZone) << row[1];
      continue;
    }
    EXPECT_TRUE(d->hasZone) << row[1];
    EXPECT_EQ(std::to_string(d->offsetMicroseconds), row[3]) << row[1];
    auto t = AgentTime::timestamp(text, zone);
    ASSERT_TRUE(t) << row[1];
    EXPECT_EQ(engine::PyFloatFormat::repr(*t), row[4]) << row[1];
  }
}

TEST(AgentTimeOracle, NaiveLocalTimesEqualCPythonInZonesWithGapsAndOverlaps) {
  auto rows = golden("python-agents-local.golden", "local");
  ASSERT_GT(rows.size(), 500u);
  std::map<std::string, TimeZone> zones;
  for (const auto& row : rows) {
    if (!zones.count(row[1])) zones.emplace(row[1], *TimeZone::named(row[1]));
    auto t = AgentTime::timestamp(decoded(row[2]), zones.at(row[1]));
    std::string got = t ? engine::PyFloatFormat::repr(*t) : "-";
    EXPECT_EQ(got, row[3]) << row[1] << " " << row[2];
  }
}

TEST(AgentTime, ParseTSReplacesEveryZAndReadsOnlyNonEmptyStrings) {
  TimeZone utc2 = TimeZone::fixed(7200);
  using engine::PyJSON;
  struct Case {
    std::optional<PyJSON> value;
    std::optional<double> want;
  };
  const Case cases[] = {
      {PyJSON("2025-06-01T10:20:30.123Z"), 1748773230.123},
      {PyJSON("2025-06-01 10:20:30"), 1748766030.0},
      {PyJSON("20250601T102030Z"), 1748773230.0},
      {PyJSON(""), std::nullopt},
      {PyJSON(int64_t{1748773230}), std::nullopt},
      {PyJSON(1748773230.5), std::nullopt},
      {PyJSON(true), std::nullopt},
      {PyJSON(nullptr), std::nullopt},
      {std::nullopt, std::nullopt},
      {PyJSON(PyJSON::Array{PyJSON("2025-06-01")}), std::nullopt},
      // "Z" becomes "+00:00" everywhere, so a second Z makes the text invalid.
      {PyJSON("2025-06-01T10:20:30ZZ"), std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AgentTime::parseTS(c.value, utc2), c.want)
        << (c.value ? c.value->dumps(false) : "absent");
  }
  EXPECT_EQ(AgentTime::parseTS(std::optional<std::string>(), utc2), std::nullopt);
}

TEST(AgentTime, LocalTimesInAGapTakeTheLaterAndInAnOverlapTheEarlierInstant) {
  TimeZone berlin = *TimeZone::named("Europe/Berlin");
  // 2025-03-30 02:30 does not exist in Berlin (02:00 -> 03:00): one hour after 01:30 local.
  auto gap = AgentTime::timestamp("2025-03-30T02:30:00", berlin);
  auto before = AgentTime::timestamp("2025-03-30T01:30:00", berlin);
  ASSERT_TRUE(gap && before);
  EXPECT_EQ(*gap - *before, 3600.0);
  // 2025-10-26 02:30 happens twice (03:00 -> 02:00): the first, still at +02:00.
  EXPECT_EQ(AgentTime::timestamp("2025-10-26T02:30:00", berlin), 1761438600.0);
  // A local time whose neighbouring instants fall outside years 1 to 9999 cannot be placed.
  EXPECT_EQ(AgentTime::timestamp("0001-01-01T00:00:00", TimeZone::fixed(3600)), std::nullopt);
}

TEST(Civil, DaysAndISOWeeks) {
  EXPECT_EQ(Civil::days(1970, 1, 1), 0);
  EXPECT_EQ(Civil::days(1969, 12, 31), -1);
  EXPECT_EQ(Civil::ymd(Civil::days(2024, 2, 29)), (engine::CivilDate{2024, 2, 29}));
  EXPECT_EQ(Civil::floorDiv(-7, 2), -4);
  EXPECT_EQ(Civil::isoToYMD(2025, 1, 1), (engine::CivilDate{2024, 12, 30}));
  EXPECT_TRUE(Civil::isoToYMD(2026, 53, 1));  // 1 January 2026 is a Thursday
  EXPECT_TRUE(Civil::isoToYMD(2020, 53, 1));  // leap year starting on a Wednesday
  EXPECT_FALSE(Civil::isoToYMD(2025, 53, 1));
  EXPECT_FALSE(Civil::isoToYMD(2025, 1, 8));
  EXPECT_FALSE(Civil::isoToYMD(0, 1, 1));
}

}  // namespace
}  // namespace tavrel::ingest
