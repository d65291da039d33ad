// The list kit's error: a list document that does not read (list_json.h).
#pragma once

#include <optional>
#include <string>

#include "engine-core/core_errors.h"

namespace tavrel::listkit {

using engine::PyJSONError;

// The kit's reading error. Its text (`description`) is built only when asked for:
//   invalidJSON        not JSON: invalid(offset: 3, reason: "Expecting value")
//   unsupportedSchema  unsupported list schema "tavrel.list/2" (this kit reads tavrel.list/1)
//   missingKey         items[2].title: missing
//   wrongType          rev: expected int, found float
class ListKitError : public Error {
 public:
  enum class Kind { invalidJSON, unsupportedSchema, missingKey, wrongType };

  static ListKitError invalidJSON(PyJSONError error);
  static ListKitError unsupportedSchema(std::string found);
  static ListKitError missingKey(std::string path);
  // `path` as shown: "$" stands for the document itself.
  static ListKitError wrongType(std::string path, std::string expected, std::string found);
  // The missingKey or wrongType of a record that does not read.
  static ListKitError fromRecordError(const engine::PyRecordError& error);

  Kind kind() const { return kind_; }
  // missingKey and wrongType: where the member lies.
  const std::string& path() const { return path_; }
  // wrongType: the expected word ("object", "string", "int", "number", "bool", "array")
  // and the found kind ("bool", "int", "float", "string", "array", "object", "null").
  const std::string& expected() const { return expected_; }
  const std::string& found() const { return found_; }
  // unsupportedSchema: the schema text the document declared.
  const std::string& schema() const { return path_; }
  // invalidJSON: the parser's error.
  const std::optional<PyJSONError>& jsonError() const { return jsonError_; }

  std::string description() const override;
  std::string typeName() const override { return "ListKitError"; }
  friend bool operator==(const ListKitError& a, const ListKitError& b);

 private:
  explicit ListKitError(Kind kind) : kind_(kind) {}
  Kind kind_;
  std::string path_;
  std::string expected_;
  std::string found_;
  std::optional<PyJSONError> jsonError_;
};

}  // namespace tavrel::listkit
