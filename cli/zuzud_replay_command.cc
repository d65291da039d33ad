#include "cli/zuzud_replay_command.h"

#include <algorithm>
#include <cmath>

#include "platform/record_coding.h"

namespace tavrel::cli {

int64_t ZuzudReplayOut::percentile(std::vector<double> durationsMs, double p) {
  if (durationsMs.empty()) return 0;
  std::sort(durationsMs.begin(), durationsMs.end());
  size_t n = durationsMs.size();
  size_t index = std::min(n - 1, static_cast<size_t>(std::floor(static_cast<double>(n) * p)));
  double value = std::round(durationsMs[index]);
  // Durations are small; a value no 64-bit integer holds is clamped rather than undefined.
  if (!(value > -9.2e18)) return 0;
  if (value >= 9.2e18) return INT64_MAX;
  return static_cast<int64_t>(value);
}

double ZuzudReplayOut::roundedCost(double usd) { return std::round(usd * 10'000) / 10'000; }

TAVREL_DEFINE_RECORD(ZuzudReplayOut::Payload)

}  // namespace tavrel::cli
