// One local calendar day, and what one run of the foreground-time ledger counts as.
//
// A `FlowDay` runs from one local midnight to the next in the zone of the `ZoneDays` it was
// made with, so a day on which the clocks change is 23 or 25 hours long; its key is the local
// date "YYYY-MM-DD":
//
//   platform::ZoneDays berlin("Europe/Berlin");
//   FlowDay day = FlowDay::containing(ms, berlin);   // 2026-03-29: 82,800,000 ms long
//   FlowDay::previous(day, berlin);                   // 2026-03-28 whole
//
// A ledger run belongs to a lane whose anchor claims it, is drift under a rule's key, or
// is other time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "flow/drift/drift_values.h"
#include "flow/session/lanes.h"
#include "platform/zone_days.h"

namespace tavrel::flow {

struct FlowDay {
  // "YYYY-MM-DD".
  std::string key{};
  // The local midnight that begins the day, and the one that begins the next.
  int64_t start = 0;
  int64_t end = 0;

  // The local date of an instant.
  static std::string keyFor(int64_t ms, platform::ZoneDays& calendar);
  static FlowDay containing(int64_t ms, platform::ZoneDays& calendar);
  static FlowDay previous(const FlowDay& day, platform::ZoneDays& calendar);
  bool contains(int64_t ms) const { return start <= ms && ms < end; }
  int64_t lengthMs() const { return end - start; }
  bool operator==(const FlowDay&) const = default;
};

struct FlowLedgerClass {
  enum class Kind { lane, drift, other };
  Kind kind = Kind::other;
  std::optional<FlowLane> lane{};
  std::optional<DriftKey> key{};

  static FlowLedgerClass ofLane(FlowLane lane) { return {Kind::lane, std::move(lane), {}}; }
  static FlowLedgerClass ofDrift(DriftKey key) { return {Kind::drift, {}, std::move(key)}; }
  static FlowLedgerClass other() { return {}; }
  bool operator==(const FlowLedgerClass&) const = default;
};

}  // namespace tavrel::flow
