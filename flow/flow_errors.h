// The flow's errors.
//
// - FlowSessionStoreError: `sessionNotOpen`, a lane asked of a session that is not the open
//   one (the payload is the id the caller named).
// Database failures pass through as store::StoreError or platform::DatabaseError. The
// reducer's refusals are values, not errors. Nothing here logs.
#pragma once

#include <cstdint>
#include <string>

#include "platform/error.h"

namespace tavrel::flow {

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
