// The ingest's errors.
//
// - IngestError: input the importer refuses (`malformed`, with a fixed English text), a file or
//   folder that cannot be read (`unreadable`, with the path and the platform's reason), and a
//   JSON line that the engine's JSON value cannot hold (`unsupportedJSON`, with the path, the
//   line number and the reader's reason). A line that is not JSON at all is not an error: it
//   is counted and skipped.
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

}  // namespace tavrel::ingest
