#include "llm/config_refresh.h"

namespace tavrel::llm {

namespace {

// Whether an age lies in [0, spacing): the recorded event is recent. A NaN age is not.
bool recent(double now, double at, double spacing) {
  double age = now - at;
  return age >= 0 && age < spacing;
}

}  // namespace

bool ConfigRefreshSchedule::isDue(Trigger trigger, double now) const {
  switch (trigger) {
    case Trigger::launch:
    case Trigger::account:
      return true;
    case Trigger::wake:
      return !(lastAttempt_ && recent(now, *lastAttempt_, wakeSpacing));
    case Trigger::tick:
      if (lastSuccess_ && recent(now, *lastSuccess_, interval)) return false;
      return !(lastAttempt_ && recent(now, *lastAttempt_, retryAfterFailure));
  }
  return true;
}

std::string_view rawValue(ConfigRefreshSchedule::Trigger trigger) {
  switch (trigger) {
    case ConfigRefreshSchedule::Trigger::launch:
      return "launch";
    case ConfigRefreshSchedule::Trigger::account:
      return "account";
    case ConfigRefreshSchedule::Trigger::wake:
      return "wake";
    case ConfigRefreshSchedule::Trigger::tick:
      return "tick";
  }
  return "launch";
}

const std::vector<ConfigRefreshSchedule::Trigger>& allRefreshTriggers() {
  static const std::vector<ConfigRefreshSchedule::Trigger> all = {
      ConfigRefreshSchedule::Trigger::launch, ConfigRefreshSchedule::Trigger::account,
      ConfigRefreshSchedule::Trigger::wake, ConfigRefreshSchedule::Trigger::tick};
  return all;
}

std::optional<ConfigRefreshSchedule::Trigger> refreshTriggerFromRaw(std::string_view text) {
  for (auto t : allRefreshTriggers())
    if (rawValue(t) == text) return t;
  return std::nullopt;
}

}  // namespace tavrel::llm
