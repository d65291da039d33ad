#include "memory/work/work_limits.h"

#include "memory/memory_config.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

namespace tavrel::memory {
namespace {

using WorkTau::Label;

std::vector<Label> repeat(int n, double confidence, bool correct) {
  return std::vector<Label>(static_cast<size_t>(n), Label{confidence, correct});
}

std::vector<Label> operator+(std::vector<Label> a, const std::vector<Label>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const std::vector<double> kRungs = {0.95, 0.9, 0.85, 0.8, 0.75, 0.7};

TEST(WorkTauTest, CalibratesOverRungs) {
  struct Case {
    const char* name;
    std::vector<Label> labels;
    double want;
  };
  const Case cases[] = {
      {"no labels", {}, 1.0},
      {"fewer than 20 at the lowest rung", repeat(19, 0.99, true), 1.0},
      {"an empty band below a qualified rung stops", repeat(25, 0.97, true), 0.95},
      {"a rung below precision stops",
       repeat(20, 0.96, true) + repeat(10, 0.91, true) + repeat(10, 0.91, false), 0.95},
      {"a thin rung is passed over for a lower one",
       repeat(10, 0.96, true) + repeat(10, 0.86, true), 0.85},
      {"walks down to the floor",
       repeat(20, 0.96, true) + repeat(5, 0.92, true) + repeat(5, 0.87, true) +
           repeat(5, 0.82, true) + repeat(5, 0.77, true) + repeat(5, 0.72, true),
       0.7},
      {"labels below the floor never qualify", repeat(40, 0.65, true), 1.0},
      {"a confidence that is not a number counts nowhere",
       repeat(19, 0.97, true) + repeat(5, std::numeric_limits<double>::quiet_NaN(), true), 1.0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WorkTau::calibrate(c.labels, kRungs, 0.7, 0.85), c.want) << c.name;
    std::vector<double> ascending(kRungs.rbegin(), kRungs.rend());
    EXPECT_EQ(WorkTau::calibrate(c.labels, ascending, 0.7, 0.85), c.want) << c.name;
  }
}

TEST(WorkTauTest, UndoShareForcesOneWithoutTheOverride) {
  unsetenv("TAVREL_MEMORY_TAU_AUTO_DONE");
  auto good = repeat(25, 0.97, true);
  EXPECT_EQ(WorkTau::current(good, 9, 9), 0.95);   // too few closings to judge
  EXPECT_EQ(WorkTau::current(good, 10, 2), 1.0);   // share 0.2
  EXPECT_EQ(WorkTau::current(good, 10, 1), 0.95);  // share 0.1
  EXPECT_EQ(WorkTau::current({}, 0, 0), 1.0);
}

TEST(WorkTauTest, OverrideWinsWhilePresent) {
  setenv("TAVREL_MEMORY_TAU_AUTO_DONE", "whatever", 1);
  auto good = repeat(25, 0.97, true);
  EXPECT_EQ(WorkTau::current(good, 10, 9), WorkTau::autoDone());
  EXPECT_EQ(WorkTau::current(good, 0, 0), WorkTau::autoDone());
  unsetenv("TAVREL_MEMORY_TAU_AUTO_DONE");
}

TEST(WorkTauTest, ReadsTheOverrideAsAUnitDecimal) {
  struct Case {
    const char* text;
    std::optional<double> want;
  };
  const Case cases[] = {
      {" \t0.8 ", 0.8},
      {"0", 0.0},
      {"1", 1.0},
      {"+0.25", 0.25},
      {"1.5", std::nullopt},
      {"-0.1", std::nullopt},
      {"high", std::nullopt},
      {"", std::nullopt},
      {"  ", std::nullopt},
      {"0.5x", std::nullopt},
      {"nan", std::nullopt},
      {"inf", std::nullopt},
      {"0.5 0.6", std::nullopt},
      {"++0.5", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MemoryTau::parse(c.text, -1.0), c.want.value_or(-1.0)) << c.text;
  }
}

}  // namespace
}  // namespace tavrel::memory
