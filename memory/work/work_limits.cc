// The auto-done threshold: calibration over labelled answers and the environment override.
#include "memory/work/work_limits.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string_view>

#include "memory/memory_config.h"

namespace tavrel::memory::WorkTau {

namespace {

constexpr const char* kAutoDoneVariable = "TAVREL_MEMORY_TAU_AUTO_DONE";

}  // namespace

double calibrate(const std::vector<Label>& labels, std::vector<double> rungs, double floor,
                 double precision) {
  std::sort(rungs.begin(), rungs.end(), std::greater<>());
  double result = 1.0;
  double above = std::numeric_limits<double>::infinity();
  for (double rung : rungs) {
    if (rung < floor) continue;
    int64_t atOrAbove = 0, correct = 0, band = 0;
    for (const Label& label : labels) {
      if (std::isnan(label.confidence)) continue;
      if (label.confidence >= rung) {
        ++atOrAbove;
        if (label.correct) ++correct;
        if (label.confidence < above) ++band;
      }
    }
    if (atOrAbove >= WorkLimits::promoteMinimum) {
      if (band == 0) return result;
      double p = static_cast<double>(correct) / static_cast<double>(atOrAbove);
      if (p >= precision) {
        result = rung;
      } else {
        return result;
      }
    }
    above = rung;
  }
  return result;
}

double current(const std::vector<Label>& labels, int64_t autoClosed, int64_t undone) {
  if (std::getenv(kAutoDoneVariable) != nullptr) return autoDone();
  if (autoClosed >= 10 && static_cast<double>(undone) / static_cast<double>(autoClosed) > 0.15) {
    return 1.0;
  }
  return calibrate(labels, {0.95, 0.9, 0.85, 0.8, 0.75, 0.7}, 0.7, 0.85);
}

double autoDone() { return MemoryTau::held("AUTO_DONE", 1.0); }

}  // namespace tavrel::memory::WorkTau
