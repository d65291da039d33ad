// Fuzz target: reading task rows and due days off arbitrary window text.
//
// Properties: no reader fails on any bytes; every row's title is 1 to 200 characters with no
// horizontal white space at either end; titles are distinct after normalising; a due time, when
// read, is 23:59:59 local time.
//
// Seeds: tests/fixtures/cli/*.txt
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "memory/work/work_screen_lists.h"
#include "platform/local_time.h"
#include "platform/text.h"
#include "store/records/work_identity.h"

namespace {

#define require(ok) ((ok) ? (void)0 : fail(#ok))
[[noreturn]] void fail(const char* property) {
  std::fprintf(stderr, "property failed: %s\n", property);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavrel::memory::WorkScreenLists;
  std::string text(reinterpret_cast<const char*>(data), size);
  const int64_t captured = 1'740'000'000'000;
  for (App app : {App::microsoftTodo, App::todoist, App::linear}) {
    auto rows = readByRule(Reader::rules(app), text, captured, "Europe/Berlin");
    if (!rows) continue;
    std::set<std::string> seen;
    for (const Row& row : *rows) {
      size_t n = tavrel::platform::graphemeCount(row.title);
      require(n >= 1 && n <= 200);
      require(row.title ==
              tavrel::platform::trimmed(row.title, tavrel::platform::TrimSet::whitespaces));
      require(seen.insert(tavrel::store::normalizedTitle(row.title)).second);
      if (row.dueAt) {
        require(tavrel::platform::formatLocalTime(*row.dueAt, "HH:mm:ss", "Europe/Berlin") ==
                "23:59:59");
      }
    }
  }
  (void)dueDay(text, captured, "America/New_York");
  (void)isoDay(text, "UTC");
  return 0;
}
