// Fuzz target: the texts the flow verbs read from their arguments and from the log tool — the
// "since" of `flow profile` and `flow trace` ("48h", "1.5d", "YYYY-MM-DD"), the end of
// `flow start` (a clock time or a length) and the log tool's output kept by `flow trace`.
//
// Input: the whole input is the text, read at a fixed current instant; and, when it is long
// enough, its first 8 bytes are a current instant (milliseconds) for the rest of it.
//
// Properties: nothing crashes or throws. A "since" read as hours or days lies at or before
// the current instant (one millisecond of rounding allowed) and a calendar day is a UTC
// midnight. A clock time read from the text lies after the current instant and at most a day
// and a clock change later. A length is a whole number of minutes that, written back by
// `span`, reads again as itself. The kept log is well-formed UTF-8 whose every line starts
// with four blanks, or the one italic line that says nothing was logged.
//
// Seed lines: tests/fixtures/cli/flow_values_seeds.txt
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "cli/flow_command.h"
#include "cli/flow_time.h"
#include "platform/text.h"

namespace {

using namespace tavrel::cli;

#define require(ok) ((ok) ? (void)0 : fail(#ok))
[[noreturn]] void fail(const char* property) {
  std::fprintf(stderr, "property failed: %s\n", property);
  std::abort();
}

constexpr int64_t kDayMs = 86'400'000;
// Instants a clock can show: the years 1900 to 2200.
constexpr int64_t kEarliest = -2'208'988'800'000;
constexpr int64_t kLatest = 7'258'118'400'000;

void checkSince(std::string_view text, int64_t now) {
  std::optional<int64_t> at = FlowCLI::sinceInstant(text, now);
  if (!at) return;
  const std::string trimmed =
      tavrel::platform::trimmed(text, tavrel::platform::TrimSet::whitespaces);
  const bool relative = !trimmed.empty() && (trimmed.back() == 'h' || trimmed.back() == 'd');
  if (relative) {
    if (now >= kEarliest && now <= kLatest) require(*at <= now + 1);
  } else {
    require(*at % kDayMs == 0);
  }
}

void checkEnd(std::string_view text, int64_t now) {
  if (now >= kEarliest && now <= kLatest) {
    if (std::optional<int64_t> at = FlowTime::nextOccurrence(text, now)) {
      require(*at > now);
      require(*at - now <= kDayMs + 3 * 3'600'000);
    }
  }
  if (std::optional<int64_t> minutes = FlowTime::minutes(text)) {
    if (*minutes >= 1 && *minutes <= 1'000'000) {
      const std::string written = FlowTime::span(*minutes * 60'000);
      const std::string compact = written.find(' ') == std::string::npos
                                      ? written
                                      : std::string();  // "1h 30m" is read only as two words
      if (!compact.empty()) require(FlowTime::minutes(compact) == minutes);
    }
  }
  (void)FlowTime::span(now);
}

void checkLog(std::string_view text) {
  const std::string kept = FlowTraceLog::keep(text);
  require(tavrel::platform::isWellFormedUTF8(kept));
  if (kept == "_nothing logged in this window_") return;
  size_t start = 0;
  while (start <= kept.size()) {
    size_t end = kept.find('\n', start);
    if (end == std::string::npos) end = kept.size();
    require(kept.compare(start, 4, "    ") == 0);
    start = end + 1;
  }
}

void checkAll(std::string_view text, int64_t now) {
  checkSince(text, now);
  checkEnd(text, now);
  checkLog(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  checkAll(std::string_view(reinterpret_cast<const char*>(data), size), 1'782'900'000'000);
  int64_t now = 0;
  if (size >= sizeof now) {
    std::memcpy(&now, data, sizeof now);
    checkAll(std::string_view(reinterpret_cast<const char*>(data) + sizeof now, size - sizeof now),
             now);
  }
  return 0;
}
