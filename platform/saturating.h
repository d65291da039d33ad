// Whole-number arithmetic on 64-bit values held at the ends of the range instead of
// wrapping: sums of durations, token counts and clock readings that come from outside.
#pragma once

#include <cstdint>
#include <limits>

namespace tavrel::platform {

// a + b, or the 64-bit maximum (minimum) where the sum would pass it.
constexpr int64_t saturatingAdd(int64_t a, int64_t b) {
  int64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) {
    return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  }
  return sum;
}

// a - b, or the 64-bit maximum (minimum) where the difference would pass it.
constexpr int64_t saturatingSub(int64_t a, int64_t b) {
  int64_t difference = 0;
  if (__builtin_sub_overflow(a, b, &difference)) {
    return b < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  }
  return difference;
}

}  // namespace tavrel::platform
