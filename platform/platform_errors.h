// The root of every error this system throws, and the platform's own errors.
//
// Each area derives one error type from `tavrel::Error` with a `Kind` enumeration and the
// payload of each case. `description()` is the exact text a user sees; `typeName()` is a
// stable name for places that print an error's type. `what()` returns the description.
//
// - Error: the root; Cancelled: cooperative cancellation, one type everywhere.
// - DecodingError: the one error of every decoding (rows and JSON into records and values).
// - json::ParseError, json::WriteError: a document that is not JSON; a value JSON cannot hold.
// - platform::DatabaseError: SQLite's errors and misuses of the database layer.
// - platform::FileError: a whole-file read or write that failed.
// - platform::RegexError: an ICU expression that does not compile or stopped matching.
// - platform::UserDefaultsError: a preferences file that could not be written.
#pragma once

#include <cstddef>
#include <exception>
#include <string>
#include <utility>
#include <vector>

namespace tavrel {

class Error : public std::exception {
 public:
  ~Error() override = default;

  // The text shown to users, exactly as the design gives it.
  virtual std::string description() const = 0;
  // A stable name of the error's type (for example "StoreError").
  virtual std::string typeName() const = 0;

  const char* what() const noexcept override;

 private:
  mutable std::string what_;
};

// Cooperative cancellation: thrown by blocking operations whose stop token was triggered.
class Cancelled : public Error {
 public:
  std::string description() const override { return "cancelled"; }
  std::string typeName() const override { return "CancellationError"; }
};

// The one error of every decoding: a database row into a record, a JSON document into a
// record or value.
//
// The four kinds are those of the platform's coders:
// - `keyNotFound`: a required member (or column) is missing;
// - `valueNotFound`: a required member (or column) holds null;
// - `typeMismatch`: a value of the wrong JSON or column type;
// - `dataCorrupted`: a value of the right type that cannot be meant (a number that does not
//   fit, an enumeration text that names no case, bytes that are not Base64, text that is not
//   JSON).
//
// `codingPath` is the member names and array indices from the document's root to the value
// that failed; for `keyNotFound` it ends with the missing key. For a row it is the column.
// `description()` is the message alone, without the path.
class DecodingError : public Error {
 public:
  enum class Kind { typeMismatch, valueNotFound, keyNotFound, dataCorrupted };

  DecodingError(Kind kind, std::vector<std::string> codingPath, std::string message)
      : kind_(kind), codingPath_(std::move(codingPath)), message_(std::move(message)) {}

  std::string description() const override { return message_; }
  std::string typeName() const override { return "DecodingError"; }
  Kind kind() const { return kind_; }
  const std::vector<std::string>& codingPath() const { return codingPath_; }
  // Where the decoder stood, joined with ".": the coding path, less the missing key for
  // `keyNotFound` (the object that lacks it). "parts.0.type"; "" at the root.
  std::string pathText() const;
  // The message without the coding path (the same text as `description()`).
  const std::string& message() const { return message_; }

 private:
  Kind kind_;
  std::vector<std::string> codingPath_;
  std::string message_;
};

}  // namespace tavrel

namespace tavrel::json {

// A document that is not JSON. `offset` is the byte position where reading stopped.
class ParseError : public Error {
 public:
  ParseError(std::string message, size_t offset) : message_(std::move(message)), offset_(offset) {}
  std::string description() const override;
  std::string typeName() const override { return "JSONParseError"; }
  const std::string& message() const { return message_; }
  size_t offset() const { return offset_; }

 private:
  std::string message_;
  size_t offset_;
};

// A value that JSON cannot represent (a number that is not finite).
class WriteError : public Error {
 public:
  explicit WriteError(std::string message) : message_(std::move(message)) {}
  std::string description() const override { return message_; }
  std::string typeName() const override { return "JSONWriteError"; }

 private:
  std::string message_;
};

}  // namespace tavrel::json

namespace tavrel::platform {

// An error reported by SQLite, or a misuse of this layer (a closed connection, a re-entrant
// access). `resultCode` is SQLite's primary result code.
class DatabaseError : public Error {
 public:
  DatabaseError(int extendedCode, std::string message, std::string sql = {});
  int resultCode() const { return extendedCode_ & 0xff; }
  int extendedResultCode() const { return extendedCode_; }
  const std::string& message() const { return message_; }
  const std::string& sql() const { return sql_; }
  // "SQLite error <code>: <message>" and, when known, " - while executing `<sql>`".
  std::string description() const override;
  std::string typeName() const override { return "DatabaseError"; }

 private:
  int extendedCode_;
  std::string message_;
  std::string sql_;
};

// A file-system failure of a whole-file read or write: the path and the system's reason.
class FileError : public Error {
 public:
  FileError(std::string path, std::string reason)
      : path_(std::move(path)), reason_(std::move(reason)) {}
  std::string description() const override { return path_ + ": " + reason_; }
  std::string typeName() const override { return "FileError"; }

  const std::string& path() const { return path_; }
  const std::string& reason() const { return reason_; }

 private:
  std::string path_;
  std::string reason_;
};

class RegexError : public Error {
 public:
  enum class Kind {
    invalidPattern,  // the expression does not compile
    timedOut,        // a match ran out of its time limit
    matchFailed,     // ICU stopped a match for another reason (stack overflow, memory)
  };

  RegexError(Kind kind, std::string pattern, std::string detail)
      : kind_(kind), pattern_(std::move(pattern)), detail_(std::move(detail)) {}

  std::string description() const override;
  std::string typeName() const override { return "RegexError"; }

  Kind kind() const { return kind_; }
  const std::string& pattern() const { return pattern_; }
  // ICU's error name (and the offending position for a pattern that does not compile).
  const std::string& detail() const { return detail_; }

 private:
  Kind kind_;
  std::string pattern_;
  std::string detail_;
};

class UserDefaultsError : public Error {
 public:
  UserDefaultsError(std::string path, std::string reason)
      : path_(std::move(path)), reason_(std::move(reason)) {}
  std::string description() const override {
    return "could not write preferences " + path_ + ": " + reason_;
  }
  std::string typeName() const override { return "UserDefaultsError"; }

 private:
  std::string path_;
  std::string reason_;
};

}  // namespace tavrel::platform
