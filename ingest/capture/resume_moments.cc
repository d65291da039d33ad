#include "ingest/capture/resume_moments.h"

#include <algorithm>
#include <cstdio>

#include "engine-core/py_number.h"

namespace tavrel::ingest::ResumeMoments {

double snapMoment(double t, double ms) { return engine::PyNumber::round(t - ms / 1000.0, 3); }

std::string resumeID(const std::string& runID, int64_t line) {
  char digits[32];
  std::snprintf(digits, sizeof digits, "%05lld", static_cast<long long>(line));
  return runID + "-r" + digits;
}

size_t bisectRight(const std::vector<double>& sorted, double x) {
  size_t lo = 0, hi = sorted.size();
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    if (x < sorted[mid]) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  return lo;
}

double end(double moment, std::optional<double> stop, std::optional<double> nextStart,
           std::optional<double> nextSwitch, std::optional<double> nextOtherFront) {
  double best = stop.value_or(moment);
  for (const std::optional<double>& c : {nextStart, nextSwitch, nextOtherFront}) {
    if (c && *c < best) best = *c;
  }
  return std::max(best, moment);
}

}  // namespace tavrel::ingest::ResumeMoments
