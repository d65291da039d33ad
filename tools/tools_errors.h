// The tool framework's errors. A tool's own failures are results, never exceptions
// (`ToolResult::failure`).
//
// - ToolArgumentError: the one error of argument reading: the argument's name (`field`:
//   "arguments" for the whole argument value, or a name with an element index such as
//   "tags[2]") and why it cannot be used (`reason`). Callers see it as "<field>: <reason>",
//   reported with the code "invalid_arguments". The schema validator raises it, and tools
//   raise it for arguments a schema cannot express.
// - DefinitionError: a tool definition object that does not read (tool_values.h).
#pragma once

#include <string>
#include <utility>

#include "platform/platform_errors.h"

namespace tavrel::tools {

class ToolArgumentError : public Error {
 public:
  ToolArgumentError(std::string field, std::string reason)
      : field_(std::move(field)), reason_(std::move(reason)) {}

  const std::string& field() const { return field_; }
  const std::string& reason() const { return reason_; }

  // "<field>: <reason>".
  std::string description() const override { return field_ + ": " + reason_; }
  std::string typeName() const override { return "ToolArgumentError"; }

  friend bool operator==(const ToolArgumentError& a, const ToolArgumentError& b) {
    return a.field_ == b.field_ && a.reason_ == b.reason_;
  }

 private:
  std::string field_;
  std::string reason_;
};

// A definition object that does not read.
class DefinitionError : public Error {
 public:
  explicit DefinitionError(std::string message) : message_(std::move(message)) {}
  std::string description() const override { return message_; }
  std::string typeName() const override { return "DecodingError"; }

 private:
  std::string message_;
};

}  // namespace tavrel::tools
