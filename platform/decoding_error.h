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
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/error.h"

namespace tavrel {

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
