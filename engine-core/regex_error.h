// The error of the engine's regular expressions.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform_errors.h"

namespace tavrel::engine {

// The backtracking stack each ICU matcher may use, in bytes (process-wide). ICU's own
// default, 8 MB, runs out on a loop over an alternation after about a million iterations;
// limits of 2^30 and above overflow inside ICU and act smaller, so the limit stays at
// 256 MB. Running out is `PyRegexError::engine`.
inline constexpr int32_t kPyRegexStackLimit = 256 << 20;

// Raised by pattern compilation, template parsing and matching.
//   syntax      Python's re.error text with a code-point position in the pattern
//   unsupported a construct the ICU translation cannot carry, or ICU refused the pattern
//   template    a bad replacement template
//   engine      ICU failed while matching (stack or time limit); never "no match"
class PyRegexError : public Error {
 public:
  enum class Kind { syntax, unsupported, template_, engine };

  static PyRegexError syntax(std::string message, int64_t position) {
    return PyRegexError(Kind::syntax, std::move(message), position);
  }
  static PyRegexError unsupported(std::string message) {
    return PyRegexError(Kind::unsupported, std::move(message), -1);
  }
  static PyRegexError templateError(std::string message) {
    return PyRegexError(Kind::template_, std::move(message), -1);
  }
  static PyRegexError engine(std::string message) {
    return PyRegexError(Kind::engine, std::move(message), -1);
  }

  Kind kind() const { return kind_; }
  const std::string& message() const { return message_; }
  // Code-point offset in the pattern (syntax errors only; -1 otherwise).
  int64_t position() const { return position_; }

  std::string description() const override {
    if (kind_ == Kind::syntax) return message_ + " at position " + std::to_string(position_);
    return message_;
  }
  std::string typeName() const override { return "PyRegexError"; }

  bool operator==(const PyRegexError& o) const {
    return kind_ == o.kind_ && message_ == o.message_ &&
           (kind_ != Kind::syntax || position_ == o.position_);
  }

 private:
  PyRegexError(Kind kind, std::string message, int64_t position)
      : kind_(kind), message_(std::move(message)), position_(position) {}
  Kind kind_;
  std::string message_;
  int64_t position_;
};

}  // namespace tavrel::engine
