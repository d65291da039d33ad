// The flow's times: an end given as a clock time ("17:30", the next time the local clock
// shows it) or as a length ("90m", "2h", "45"), and the short wording of a duration.
//
//   FlowTime::nextOccurrence("15:30", now);   // 15:30 today, or tomorrow once it has passed
//   FlowTime::minutes("2h");                  // 120
//   FlowTime::span(5'400'000);                // "1h 30m"
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavrel::cli::FlowTime {

// "H:MM" or "HH:MM" (digits only, hour 0–23, minute 0–59): the first instant strictly after
// `after` at which the local clock (the current zone) shows that time, seconds zero; a time
// skipped by a daylight-saving gap is taken at the first time after the gap, a repeated
// one at its first showing. None for any other text.
std::optional<int64_t> nextOccurrence(std::string_view text, int64_t after);

// A plain whole number ("45", "+5", "-5") is that many minutes; otherwise a span ("90m",
// "2h", "90s") of at least a minute, in whole minutes cut toward zero. None otherwise.
std::optional<int64_t> minutes(std::string_view text);

// "under a minute" (negative or below 60,000 ms), "45m", "2h" or "1h 30m".
std::string span(int64_t ms);

}  // namespace tavrel::cli::FlowTime
