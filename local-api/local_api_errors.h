// `LocalAPIError`: the error of every call of the app's local socket client, and of the
// socket layer beneath the server. Each case prints one fixed text.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform_errors.h"

namespace tavrel::localapi {

class LocalAPIError : public Error {
 public:
  enum class Kind { protocolError, remote, notRunning, connectionRefused, timeout };

  static LocalAPIError protocolError(std::string message) {
    return LocalAPIError(Kind::protocolError, 0, std::move(message));
  }
  static LocalAPIError remote(int64_t code, std::string message) {
    return LocalAPIError(Kind::remote, code, std::move(message));
  }
  static LocalAPIError notRunning() { return LocalAPIError(Kind::notRunning, 0, {}); }
  static LocalAPIError connectionRefused() { return LocalAPIError(Kind::connectionRefused, 0, {}); }
  static LocalAPIError timeout() { return LocalAPIError(Kind::timeout, 0, {}); }

  Kind kind() const { return kind_; }
  // remote: the JSON-RPC error code.
  int64_t code() const { return code_; }
  // protocolError: the detail; remote: the app's message.
  const std::string& message() const { return message_; }

  // "local API protocol error: " + message; "local API error " + code + ": " + message;
  // "Tavrel.app is not running (no socket at the configured path)"; "the Tavrel socket
  // exists but nothing is listening"; "the Tavrel local API did not answer in time".
  std::string description() const override;
  std::string typeName() const override { return "LocalAPIError"; }

  bool operator==(const LocalAPIError& o) const {
    return kind_ == o.kind_ && code_ == o.code_ && message_ == o.message_;
  }

 private:
  LocalAPIError(Kind kind, int64_t code, std::string message)
      : kind_(kind), code_(code), message_(std::move(message)) {}

  Kind kind_;
  int64_t code_;
  std::string message_;
};

// A system error number as a protocol error: the system's text for it followed by
// " (errno " + number + ")".
LocalAPIError posixError(int error);

}  // namespace tavrel::localapi
