#include "llm/config_refresh.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tavrel::llm {
namespace {

using S = ConfigRefreshSchedule;
using T = S::Trigger;

// What each trigger answers at `now`: launch, account, wake, tick.
std::string answers(const S& s, double now) {
  std::string out;
  for (T t : allRefreshTriggers()) out += s.isDue(t, now) ? '1' : '0';
  return out;
}

TEST(ConfigRefreshSchedule, FollowsItsTable) {
  const double t0 = 1'000'000;
  struct Case {
    const char* name;
    std::optional<double> attempt, success;
    double now;
    const char* expected;  // launch account wake tick
  };
  const Case cases[] = {
      {"fresh", {}, {}, t0, "1111"},
      {"just fetched", t0, t0, t0, "1100"},
      {"wake 59 s after", t0, t0, t0 + 59, "1100"},
      {"wake 60 s after", t0, t0, t0 + 60, "1110"},
      {"success 1799 s old", t0, t0, t0 + 1799, "1110"},
      {"success 1800 s old", t0, t0, t0 + 1800, "1111"},
      {"failed 299 s ago", t0, {}, t0 + 299, "1110"},
      {"failed 300 s ago", t0, {}, t0 + 300, "1111"},
      {"current success, attempt 100 s ago", t0 + 1700, t0, t0 + 1800, "1110"},
      {"success alone: wake at once", {}, t0, t0, "1110"},
      {"success alone, 1800 s old", {}, t0, t0 + 1800, "1111"},
      {"attempt in the future (clock set back)", t0 + 500, {}, t0, "1111"},
      {"success in the future", t0 + 500, t0 + 500, t0, "1111"},
      {"now is not a number", t0, t0, NAN, "1111"},
  };
  for (const Case& c : cases) {
    S s;
    if (c.attempt) s.attempted(*c.attempt);
    if (c.success) s.succeeded(*c.success);
    EXPECT_EQ(answers(s, c.now), c.expected) << c.name;
  }
}

TEST(ConfigRefreshSchedule, FailingFetchRetriesEvery300Seconds) {
  S s;
  double now = 0;
  std::vector<double> fetches;
  for (; now <= 1000; now += 1) {
    if (s.isDue(T::tick, now)) {
      s.attempted(now);
      fetches.push_back(now);
    }
  }
  EXPECT_EQ(fetches, (std::vector<double>{0, 300, 600, 900}));
  // A success then holds ticks for 1800 s.
  s.attempted(1000);
  s.succeeded(1000);
  EXPECT_FALSE(s.isDue(T::tick, 2799));
  EXPECT_TRUE(s.isDue(T::tick, 2800));
  EXPECT_EQ(s.lastAttempt(), 1000);
  EXPECT_EQ(s.lastSuccess(), 1000);
}

TEST(ConfigRefreshSchedule, TriggerNames) {
  EXPECT_EQ(allRefreshTriggers().size(), 4u);
  for (T t : allRefreshTriggers()) EXPECT_EQ(refreshTriggerFromRaw(rawValue(t)), t);
  EXPECT_EQ(rawValue(T::account), "account");
  EXPECT_EQ(refreshTriggerFromRaw("Tick"), std::nullopt);
  EXPECT_EQ(S{}, S{});
}

}  // namespace
}  // namespace tavrel::llm
