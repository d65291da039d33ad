// The time ledger's own error: a window that ends before it starts, or a time rule whose
// matcher has no field (it would match everything). Store failures are the store's errors.
#pragma once

#include <cstdint>
#include <string>

#include "platform/error_case.h"
#include "platform/platform_errors.h"

namespace tavrel::time {

class TimeError : public Error, public ErrorCase {
 public:
  enum class Kind { invalidRange, emptyRuleMatch };

  static TimeError invalidRange(int64_t from, int64_t to) {
    return TimeError(Kind::invalidRange, from, to);
  }
  static TimeError emptyRuleMatch() { return TimeError(Kind::emptyRuleMatch, 0, 0); }

  Kind kind() const { return kind_; }
  // The window asked for (invalidRange only; 0 otherwise), in ms since 1970.
  int64_t from() const { return from_; }
  int64_t to() const { return to_; }

  std::string description() const override;
  std::string typeName() const override { return "TimeError"; }
  // "invalidRange" with "from" and "to", or "emptyRuleMatch" with no payload.
  std::string caseName() const override;
  json::Value casePayload() const override;

  // Equal when case and values are equal.
  friend bool operator==(const TimeError& a, const TimeError& b) {
    return a.kind_ == b.kind_ && a.from_ == b.from_ && a.to_ == b.to_;
  }

 private:
  TimeError(Kind kind, int64_t from, int64_t to) : kind_(kind), from_(from), to_(to) {}

  Kind kind_;
  int64_t from_;
  int64_t to_;
};

}  // namespace tavrel::time
