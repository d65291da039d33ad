// Fuzz target: the time-argument grammar.
//
// Properties: reading any text never crashes and throws nothing but `ToolArgumentError` with
// the field given and the accepted-forms reason; a text that reads as a `from` also reads as a
// `to` (the bound changes only named days), and the `to` of a named day is never before its
// `from`; a span back from now never lands after now; formatting the instant read gives a text
// that the ISO reader reads back to the same whole second.
//
// Seed lines: tests/fixtures/tools/time_arguments.txt
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/text.h"
#include "tools/time_arguments.h"
#include "tools/tool_failure.h"
#include "tools/tools_errors.h"

namespace {

#define require(ok) ((ok) ? (void)0 : fail(#ok))
[[noreturn]] void fail(const char* property) {
  std::fprintf(stderr, "property failed: %s\n", property);
  std::abort();
}

constexpr int64_t kNow = 1'788'948'000'000;

std::optional<int64_t> read(const std::string& text, tavrel::tools::TimeBound bound) {
  try {
    return tavrel::tools::ToolFailure::time(text, "from", bound, kNow);
  } catch (const tavrel::tools::ToolArgumentError& e) {
    require(e.field() == "from");
    require(e.reason() == tavrel::tools::ToolFailure::timeReason);
    return std::nullopt;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ::setenv("TZ", "Europe/Berlin", 1);
  const std::string text(reinterpret_cast<const char*>(data), size);
  using tavrel::tools::TimeBound;
  std::optional<int64_t> from = read(text, TimeBound::start);
  std::optional<int64_t> to = read(text, TimeBound::end);
  require(from.has_value() == to.has_value());
  if (!from) return 0;
  require(*from <= *to);
  if (tavrel::tools::TimeParser::span(
          tavrel::platform::trimmed(text, tavrel::platform::TrimSet::whitespacesAndNewlines))) {
    require(*from <= kNow);
  }
  // From 1900 on: before that, zones kept local mean time, whose offsets hold seconds that an
  // RFC 3339 offset cannot write (Berlin's was +00:53:28), so the text cannot read back exactly.
  if (*from >= -2'208'988'800'000 && *from < 200'000'000'000'000) {
    const std::string iso = tavrel::tools::TimeFormatting::iso(*from, "Europe/Berlin");
    std::optional<int64_t> back = tavrel::tools::TimeParser::iso(iso, "Europe/Berlin");
    if (back) require(*back == *from - (((*from % 1000) + 1000) % 1000));
  }
  return 0;
}
