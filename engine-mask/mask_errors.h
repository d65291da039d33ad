// The engine mask's error: a capture exclusion rules document that does not read
// (exclusion_rules.h).
#pragma once

#include <string>
#include <utility>

#include "platform/platform_errors.h"

namespace tavrel::engine {

// The error of parsing a rules document; the first fault found is the one reported.
class ExclusionRulesError : public Error {
 public:
  enum class Kind { invalid, unsupported, notAnObject };
  static ExclusionRulesError invalid(std::string message) {
    return ExclusionRulesError(Kind::invalid, std::move(message));
  }
  static ExclusionRulesError unsupported(std::string message) {
    return ExclusionRulesError(Kind::unsupported, std::move(message));
  }
  static ExclusionRulesError notAnObject() { return ExclusionRulesError(Kind::notAnObject, {}); }

  Kind kind() const { return kind_; }
  const std::string& message() const { return message_; }
  // ValueError("<message>"), unsupported("<message>") or ValueError('not a JSON object').
  std::string description() const override;
  std::string typeName() const override { return "ExclusionRulesError"; }
  friend bool operator==(const ExclusionRulesError& a, const ExclusionRulesError& b) {
    return a.kind_ == b.kind_ && a.message_ == b.message_;
  }

 private:
  ExclusionRulesError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}
  Kind kind_;
  std::string message_;
};

}  // namespace tavrel::engine
