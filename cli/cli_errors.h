// The command line's shared error and its exit codes.
//
//   usage        exit 1: the message, an empty line and the usage text (JSON: the message)
//   failure      exit 1: the message
//   noDatabase   exit 2: "No Tavrel database at <path>. Launch Tavrel.app first."
//   notRunning   exit 2: "Tavrel.app is not running. Launch it and try again."
#pragma once

#include <string>

#include "platform/platform_errors.h"

namespace tavrel::cli {

class CLIError : public Error {
 public:
  enum class Kind { usage, failure, noDatabase, notRunning };

  static CLIError usage(std::string message) { return CLIError(Kind::usage, std::move(message)); }
  static CLIError failure(std::string message) {
    return CLIError(Kind::failure, std::move(message));
  }
  static CLIError noDatabase(std::string path) {
    return CLIError(Kind::noDatabase, std::move(path));
  }
  static CLIError notRunning() { return CLIError(Kind::notRunning, {}); }

  Kind kind() const { return kind_; }
  // The message of `usage` and `failure`; the path of `noDatabase`.
  const std::string& value() const { return value_; }
  // The text reported for this error (without the usage text that `usage` adds).
  std::string description() const override;
  std::string typeName() const override { return "CLIError"; }
  int exitCode() const { return kind_ == Kind::usage || kind_ == Kind::failure ? 1 : 2; }

  bool operator==(const CLIError& other) const {
    return kind_ == other.kind_ && value_ == other.value_;
  }

 private:
  CLIError(Kind kind, std::string value) : kind_(kind), value_(std::move(value)) {}
  Kind kind_;
  std::string value_;
};

}  // namespace tavrel::cli
