// The engine runtime's errors.
//
// - EngineError: the engine could not start, lacks the handler a command needs, has stopped,
//   or is idle because the account signed out. Each case has a stable snake_case `code` and
//   the text users see.
// - EngineCheckpointCancelled: a checkpoint's guard cancelled it (a sign-out, a privacy
//   command, the engine's end); the tick records the stage as cancelled.
// The stages' own errors and the engine store's (engine-store/store_errors.h) pass through
// unchanged. Nothing here logs.
#pragma once

#include <string>

#include "platform/platform_errors.h"

namespace tavrel::engine {

class EngineError : public Error {
 public:
  enum class Kind { startFailed, unavailable, stopped, signedOut };

  // Opening the engine's environment failed with `message`.
  static EngineError startFailed(std::string message) {
    return {Kind::startFailed, std::move(message)};
  }
  // The engine's environment has no handler for what `name` names ("act", "erase").
  static EngineError unavailable(std::string name) { return {Kind::unavailable, std::move(name)}; }
  static EngineError stopped() { return {Kind::stopped, {}}; }
  static EngineError signedOut() { return {Kind::signedOut, {}}; }

  Kind kind() const { return kind_; }
  // startFailed: the message; unavailable: the name; empty otherwise.
  const std::string& payload() const { return payload_; }
  // "start_failed", "unavailable", "stopped" or "signed_out".
  std::string code() const;

  // startFailed: "the engine could not start: " + message; unavailable: name + ": not
  // available in this engine"; stopped: "the engine is stopped"; signedOut: "signed out: the
  // engine is idle until the account signs in again".
  std::string description() const override;
  std::string typeName() const override { return "EngineError"; }
  // Equal when case and payload are.
  friend bool operator==(const EngineError& a, const EngineError& b) {
    return a.kind_ == b.kind_ && a.payload_ == b.payload_;
  }

 private:
  EngineError(Kind kind, std::string payload) : kind_(kind), payload_(std::move(payload)) {}
  Kind kind_;
  std::string payload_;
};

class EngineCheckpointCancelled : public Error {
 public:
  std::string description() const override { return "checkpoint cancelled"; }
  std::string typeName() const override { return "EngineCheckpointCancelled"; }
};

}  // namespace tavrel::engine
