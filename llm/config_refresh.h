// `ConfigRefreshSchedule`: when the gateway's served configuration (the model catalogue and
// the feature flags of GET /v1/config) is due to be fetched again.
//
// The host feeds it the events that could start a fetch and reports each fetch back:
//
//   if (schedule.isDue(ConfigRefreshSchedule::Trigger::wake, now)) {
//     schedule.attempted(now);
//     if (fetch()) schedule.succeeded(now);
//   }
//
// launch and account events always fetch. A wake fetches unless the last attempt is less
// than 60 s old. A periodic tick fetches when no success is less than 1800 s old and the
// last attempt is at least 300 s old, so a failing fetch is retried every 300 s and a
// success holds for 1800 s. An age is now minus the recorded instant; a negative age (the
// clock went back) or one that is not a number counts as old.
//
// A plain value; the owner serialises its updates.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace tavrel::llm {

class ConfigRefreshSchedule {
 public:
  enum class Trigger { launch, account, wake, tick };

  static constexpr double interval = 1800;          // a success stays fresh for ticks
  static constexpr double wakeSpacing = 60;         // least age of the last attempt on wake
  static constexpr double retryAfterFailure = 300;  // least age of the last attempt on tick

  // Instants are seconds since 1970.
  bool isDue(Trigger trigger, double now) const;
  void attempted(double at) { lastAttempt_ = at; }
  // Records a success only; the caller records the attempt too.
  void succeeded(double at) { lastSuccess_ = at; }

  const std::optional<double>& lastAttempt() const { return lastAttempt_; }
  const std::optional<double>& lastSuccess() const { return lastSuccess_; }

  friend bool operator==(const ConfigRefreshSchedule&, const ConfigRefreshSchedule&) = default;

 private:
  std::optional<double> lastAttempt_;
  std::optional<double> lastSuccess_;
};

// "launch", "account", "wake", "tick".
std::string_view rawValue(ConfigRefreshSchedule::Trigger trigger);
std::optional<ConfigRefreshSchedule::Trigger> refreshTriggerFromRaw(std::string_view text);
// The four triggers in order.
const std::vector<ConfigRefreshSchedule::Trigger>& allRefreshTriggers();

}  // namespace tavrel::llm
