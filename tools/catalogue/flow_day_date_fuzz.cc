// Fuzz target: flow_day's reading of its `date` argument.
//
// Properties: reading never crashes; a day read has a key "yyyy-mm-dd" of a calendar day,
// reading that key again gives the same day, and the day is 23 to 25 hours long in a zone
// with daylight saving. Seed lines: tests/fixtures/flow/day/dates.txt
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/zone_days.h"
#include "tools/catalogue/flow_day_tool.h"

namespace {

#define require(ok) ((ok) ? (void)0 : fail(#ok))
[[noreturn]] void fail(const char* property) {
  std::fprintf(stderr, "property failed: %s\n", property);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static tavrel::platform::ZoneDays berlin("Europe/Berlin");
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto day = tavrel::tools::FlowDayTool::parse(text, berlin);
  if (!day) return 0;
  require(day->key.size() == 10 && day->key[4] == '-' && day->key[7] == '-');
  require(tavrel::platform::parseDayText(day->key).has_value());
  const auto again = tavrel::tools::FlowDayTool::parse(day->key, berlin);
  require(again && *again == *day);
  require(day->end - day->start >= 23 * 3'600'000 && day->end - day->start <= 25 * 3'600'000);
  return 0;
}
