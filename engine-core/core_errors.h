// The engine core's errors, each named after the Python exception it stands for.
//
// - PyJSONError: JSON reading and writing (py_json.h).
// - EngineDayError: the calendar and the engine day (calendar.h).
// - PyStrError: a violated precondition of a string operation (py_str.h).
// - PyKeyOrderError: an order asked between keys Python cannot compare (ordering.h).
// - PyURLError: urllib.parse's ValueError (url_parse.h).
// - PyRegexError: the regular expressions (py_regex.h).
// - PyRecordError: a record that does not read (py_record.h).
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "platform/platform_errors.h"

namespace tavrel::engine {

// The error of JSON reading (`invalid`, `unsupported`) and writing (`nonFiniteFloat`).
class PyJSONError : public Error {
 public:
  enum class Kind { invalid, unsupported, nonFiniteFloat };
  PyJSONError(Kind kind, int64_t offset, std::string reason)
      : kind_(kind), offset_(offset), reason_(std::move(reason)) {}
  static PyJSONError nonFiniteFloat() { return PyJSONError(Kind::nonFiniteFloat, 0, {}); }

  Kind kind() const { return kind_; }
  // Byte offset into the UTF-8 input (0 for nonFiniteFloat).
  int64_t offset() const { return offset_; }
  // Python's message without its position suffix, or what Python would have built.
  const std::string& reason() const { return reason_; }
  std::string description() const override;
  std::string typeName() const override { return "PyJSONError"; }
  friend bool operator==(const PyJSONError& a, const PyJSONError& b) {
    return a.kind_ == b.kind_ && a.offset_ == b.offset_ && a.reason_ == b.reason_;
  }

 private:
  Kind kind_;
  int64_t offset_;
  std::string reason_;
};

// The error of the calendar and of the engine day: Python's ValueError cases
// (`invalidDate`) and OverflowError cases (`outOfRange`), with Python's message texts.
class EngineDayError : public Error {
 public:
  enum class Kind { invalidDate, outOfRange };
  EngineDayError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}
  static EngineDayError invalidDate(std::string m) { return {Kind::invalidDate, std::move(m)}; }
  static EngineDayError outOfRange(std::string m) { return {Kind::outOfRange, std::move(m)}; }
  Kind kind() const { return kind_; }
  const std::string& message() const { return message_; }
  std::string description() const override { return message_; }
  std::string typeName() const override {
    return kind_ == Kind::invalidDate ? "ValueError" : "OverflowError";
  }
  friend bool operator==(const EngineDayError& a, const EngineDayError& b) {
    return a.kind_ == b.kind_ && a.message_ == b.message_;
  }

 private:
  Kind kind_;
  std::string message_;
};

// A violated precondition of a string operation, named after the Python exception.
class PyStrError : public Error {
 public:
  enum class Kind { indexError, valueError };
  PyStrError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

  Kind kind() const { return kind_; }
  // The Python exception text, for example "string index out of range".
  std::string description() const override { return message_; }
  std::string typeName() const override {
    return kind_ == Kind::indexError ? "IndexError" : "ValueError";
  }

 private:
  Kind kind_;
  std::string message_;
};

// Python's TypeError: a less-than between keys of two families (ordering.h).
class PyKeyOrderError : public Error {
 public:
  explicit PyKeyOrderError(std::string message) : message_(std::move(message)) {}
  std::string description() const override { return message_; }
  std::string typeName() const override { return "TypeError"; }

 private:
  std::string message_;
};

// Python's ValueError from urllib.parse, with its message.
class PyURLError : public Error {
 public:
  explicit PyURLError(std::string message) : message_(std::move(message)) {}
  const std::string& message() const { return message_; }
  std::string description() const override { return "ValueError: " + message_; }
  std::string typeName() const override { return "ValueError"; }
  friend bool operator==(const PyURLError& a, const PyURLError& b) {
    return a.message_ == b.message_;
  }

 private:
  std::string message_;
};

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

// A record that does not read. Its text (`description`):
//   missingKey  items[2].title: missing
//   wrongType   rev: expected int, found float
class PyRecordError : public Error {
 public:
  enum class Kind { missingKey, wrongType };

  static PyRecordError missingKey(std::string path);
  // `path` as shown: "$" stands for the document itself.
  static PyRecordError wrongType(std::string path, std::string expected, std::string found);

  Kind kind() const { return kind_; }
  // Where the member lies.
  const std::string& path() const { return path_; }
  // wrongType: the expected word ("object", "string", "int", "number", "bool", "array")
  // and the found kind ("bool", "int", "float", "string", "array", "object", "null").
  const std::string& expected() const { return expected_; }
  const std::string& found() const { return found_; }

  std::string description() const override;
  std::string typeName() const override { return "PyRecordError"; }

 private:
  explicit PyRecordError(Kind kind) : kind_(kind) {}
  Kind kind_;
  std::string path_;
  std::string expected_;
  std::string found_;
};

}  // namespace tavrel::engine
