// The flow's errors.
//
// - DriftBuiltinError: a row of the built-in drift rule list that is not a built-in rule (its
//   source is not "builtin"; the payload is its pattern) or whose pattern is empty after
//   trimming. Such a list is refused whole.
// - FlowSessionStoreError: `sessionNotOpen`, a lane asked of a session that is not the open
//   one (the payload is the id the caller named).
// Database failures pass through as store::StoreError or platform::DatabaseError, model
// failures as llm::LLMError. The reducer's refusals are values, not errors. Nothing here logs.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform_errors.h"

namespace tavrel::flow {

class DriftBuiltinError : public Error {
 public:
  enum class Kind { notBuiltin, emptyPattern };

  static DriftBuiltinError notBuiltin(std::string pattern) {
    return {Kind::notBuiltin, std::move(pattern)};
  }
  static DriftBuiltinError emptyPattern() { return {Kind::emptyPattern, {}}; }

  Kind kind() const { return kind_; }
  // notBuiltin only: the row's pattern.
  const std::string& pattern() const { return pattern_; }

  // notBuiltin: "a built-in drift rule must have the source builtin: " + the pattern;
  // emptyPattern: "a built-in drift rule has an empty pattern".
  std::string description() const override;
  std::string typeName() const override { return "DriftBuiltinError"; }
  // Equal when case and pattern are.
  friend bool operator==(const DriftBuiltinError& a, const DriftBuiltinError& b) {
    return a.kind_ == b.kind_ && a.pattern_ == b.pattern_;
  }

 private:
  DriftBuiltinError(Kind kind, std::string pattern) : kind_(kind), pattern_(std::move(pattern)) {}
  Kind kind_;
  std::string pattern_;
};

class FlowSessionStoreError : public Error {
 public:
  enum class Kind { sessionNotOpen };

  static FlowSessionStoreError sessionNotOpen(int64_t sessionID) {
    return {Kind::sessionNotOpen, sessionID};
  }

  Kind kind() const { return kind_; }
  int64_t sessionID() const { return sessionID_; }

  // "flow session <id> is not open".
  std::string description() const override;
  std::string typeName() const override { return "FlowSessionStoreError"; }
  // Equal when case and session id are.
  friend bool operator==(const FlowSessionStoreError& a, const FlowSessionStoreError& b) {
    return a.kind_ == b.kind_ && a.sessionID_ == b.sessionID_;
  }

 private:
  FlowSessionStoreError(Kind kind, int64_t sessionID) : kind_(kind), sessionID_(sessionID) {}
  Kind kind_;
  int64_t sessionID_;
};

}  // namespace tavrel::flow
