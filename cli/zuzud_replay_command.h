// "zuzud-replay", a row of the command table (cli/command_table.cc), and the result it
// prints under --json: a plain value record built once after the replay; the keys are the
// printed ones, and optional members are left out when absent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/output.h"
#include "platform/record.h"

namespace tavrel::cli {

// zuzud-replay
struct ZuzudReplayOut {
  struct Payload {
    int64_t adopted = 0;
    double costUSD = 0;  // rounded to 4 decimals
    std::string day;
    std::string decisions;
    bool dryRun = false;
    double end = 0;   // seconds since 1970
    double from = 0;  // seconds since 1970
    int64_t lines = 0;
    int64_t msP50 = 0;
    int64_t msP95 = 0;
    std::optional<std::string> replay;  // absent when the replay failed and wrote no file
    int64_t rowsShown = 0;
    std::string scratch;
    int64_t spans = 0;
    std::optional<std::string> stopped;
    double to = 0;  // seconds since 1970
    int64_t wakes = 0;
    Counts wakesByKind;
    static constexpr auto members() {
      using R = Payload;
      return Members{member("adopted", &R::adopted), member("cost_usd", &R::costUSD),
                     member("day", &R::day),         member("decisions", &R::decisions),
                     member("dry_run", &R::dryRun),  member("end", &R::end),
                     member("from", &R::from),       member("lines", &R::lines),
                     member("ms_p50", &R::msP50),    member("ms_p95", &R::msP95),
                     member("replay", &R::replay),   member("rows_shown", &R::rowsShown),
                     member("scratch", &R::scratch), member("spans", &R::spans),
                     member("stopped", &R::stopped), member("to", &R::to),
                     member("wakes", &R::wakes),     member("wakes_by_kind", &R::wakesByKind)};
    }
    TAVREL_RECORD(Payload)
  };
  // The p-th percentile of the durations (milliseconds) of the wakes that made a model
  // call: sorted ascending, the one at min(n - 1, floor(n * p)), rounded half away from
  // zero; 0 when there are none.
  static int64_t percentile(std::vector<double> durationsMs, double p);
  // A cost in US dollars rounded to 4 decimals, halves away from zero.
  static double roundedCost(double usd);
};

}  // namespace tavrel::cli
