// The ingest's errors.
//
// - IngestError: input the importer refuses (`malformed`, with a fixed English text), a file or
//   folder that cannot be read (`unreadable`, with the path and the platform's reason), and a
//   JSON line that the engine's JSON value cannot hold (`unsupportedJSON`, with the path, the
//   line number and the reader's reason). A line that is not JSON at all is not an error: it
//   is counted and skipped.
// - RunEraseError: the one error of the erase storage and both erase journals. It carries
//   no text: `io` holds the failed system call's errno, the other cases name what was
//   refused (a malformed argument, a malformed or foreign journal document, a size or count
//   limit, a file that is not what it must be or changed underneath, a published document
//   in the way, the journal lock held elsewhere).
// The engine store's errors pass through unchanged. Nothing here logs.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform_errors.h"

namespace tavrel::ingest {

class IngestError : public Error {
 public:
  enum class Kind { malformed, unreadable, unsupportedJSON };

  static IngestError malformed(std::string text) {
    return {Kind::malformed, std::move(text), {}, 0};
  }
  static IngestError unreadable(std::string path, std::string reason) {
    return {Kind::unreadable, std::move(path), std::move(reason), 0};
  }
  static IngestError unsupportedJSON(std::string path, int64_t line, std::string reason) {
    return {Kind::unsupportedJSON, std::move(path), std::move(reason), line};
  }

  Kind kind() const { return kind_; }
  // malformed: the text; unreadable and unsupportedJSON: the path.
  const std::string& text() const { return text_; }
  const std::string& path() const { return text_; }
  // unreadable and unsupportedJSON: the reason.
  const std::string& reason() const { return reason_; }
  // unsupportedJSON: the line number (from 1).
  int64_t line() const { return line_; }

  // malformed: "malformed input: " + text; unreadable: path + ": unreadable: " + reason;
  // unsupportedJSON: path + ":" + line + ": JSON PyJSON can't hold: " + reason.
  std::string description() const override;
  std::string typeName() const override { return "IngestError"; }
  // Equal when case and payload are.
  friend bool operator==(const IngestError& a, const IngestError& b) {
    return a.kind_ == b.kind_ && a.text_ == b.text_ && a.reason_ == b.reason_ && a.line_ == b.line_;
  }

 private:
  IngestError(Kind kind, std::string text, std::string reason, int64_t line)
      : kind_(kind), text_(std::move(text)), reason_(std::move(reason)), line_(line) {}
  Kind kind_;
  std::string text_;
  std::string reason_;
  int64_t line_;
};

class RunEraseError : public Error {
 public:
  enum class Kind { io, invalidInput, invalidPlan, limit, changedFile, pendingOperation, locked };

  static RunEraseError io(int32_t error) { return {Kind::io, error}; }
  static RunEraseError invalidInput() { return {Kind::invalidInput, 0}; }
  static RunEraseError invalidPlan() { return {Kind::invalidPlan, 0}; }
  static RunEraseError limit() { return {Kind::limit, 0}; }
  static RunEraseError changedFile() { return {Kind::changedFile, 0}; }
  static RunEraseError pendingOperation() { return {Kind::pendingOperation, 0}; }
  static RunEraseError locked() { return {Kind::locked, 0}; }

  Kind kind() const { return kind_; }
  // io: the errno value; 0 otherwise.
  int32_t error() const { return error_; }
  // The case's name, with the errno and its text for io: "io(2: No such file or directory)".
  std::string description() const override;
  std::string typeName() const override { return "RunEraseError"; }
  friend bool operator==(const RunEraseError& a, const RunEraseError& b) {
    return a.kind_ == b.kind_ && a.error_ == b.error_;
  }

 private:
  RunEraseError(Kind kind, int32_t error) : kind_(kind), error_(error) {}
  Kind kind_;
  int32_t error_;
};

// A member of an agent log record whose JSON value has the wrong type ("cwd": 5); costs
// only its line, which is counted under "bad_field" and "bad_lines".
class AgentBadField : public Error {
 public:
  explicit AgentBadField(std::string field) : field_(std::move(field)) {}
  const std::string& field() const { return field_; }
  // "bad field: " + the member's name.
  std::string description() const override { return "bad field: " + field_; }
  std::string typeName() const override { return "AgentBadField"; }
  friend bool operator==(const AgentBadField& a, const AgentBadField& b) {
    return a.field_ == b.field_;
  }

 private:
  std::string field_;
};

// The agent store statements' error: the session-thing upsert gave no integer id.
class AgentStoreError : public Error {
 public:
  enum class Kind { noThingID };
  static AgentStoreError noThingID() { return AgentStoreError(Kind::noThingID); }
  Kind kind() const { return kind_; }
  std::string description() const override { return "noThingID"; }
  std::string typeName() const override { return "AgentStoreError"; }
  friend bool operator==(const AgentStoreError& a, const AgentStoreError& b) {
    return a.kind_ == b.kind_;
  }

 private:
  explicit AgentStoreError(Kind kind) : kind_(kind) {}
  Kind kind_;
};

}  // namespace tavrel::ingest
