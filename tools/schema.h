// Input schemas and argument validation.
//
// Every tool publishes the JSON schema of its arguments, and every call is checked against it
// before the tool runs. `Schema` builds the schemas; `SchemaValidator::validate` checks a
// call's arguments and gives the normalised arguments the tool receives (defaults filled in,
// integers read from whole reals, numbers as reals, no null member).
//
// The validator reads a small, fixed subset of JSON Schema, and the builders write nothing
// else. An object schema has "type": "object", "properties", "required" (only when something
// is required) and "additionalProperties": false. A property schema may hold:
//
//   "type"                  "integer", "number", "boolean", "string", "array" or "object";
//                           another text means no check; none (or not a text) means "string"
//   "default"               put in, unchecked, when the argument is absent or null
//   "minimum", "maximum"    inclusive bounds of "integer" and "number"
//   "enum"                  the allowed texts of a "string" (other elements ignored)
//   "minLength"             the least characters of a "string" once trimmed
//   "minItems", "maxItems"  inclusive bounds on the element count of an "array"
//   "items"                 the property schema of every element of an "array"
//
// A malformed schema never fails validation: a missing or ill-typed key is not applied.
//
//   ToolJSON schema = Schema::object(
//       {{"query", Schema::string("Words to look for.", std::nullopt, std::nullopt, 1)},
//        {"limit", object({{"type", "integer"}, {"minimum", 1}, {"maximum", 50},
//                          {"default", 10}})}},
//       {"query"});
//   ToolJSON args = SchemaValidator::validate(decode(R"({"query":"x"})"), schema);
//   // {"limit":10,"query":"x"}
//
// Everything here is pure and may run on any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/tool_json.h"
#include "tools/tools_errors.h"

namespace tavrel::tools {

namespace Schema {

// {"type": "object", "properties": properties, "required": required (only when not empty),
// "additionalProperties": false}.
ToolJSON object(json::Object properties, std::vector<std::string> required = {});
// The object schema with no properties and nothing required (built once).
const ToolJSON& none();
// {"type": "string", "description": description} plus "default", "enum" (the values in
// order) and "minLength" when given.
ToolJSON string(std::string description, std::optional<std::string> defaultValue = std::nullopt,
                std::optional<std::vector<std::string>> values = std::nullopt,
                std::optional<int64_t> minLength = std::nullopt);
// {"type": "boolean", "description": description} plus "default" when given.
ToolJSON boolean(std::string description, std::optional<bool> defaultValue = std::nullopt);
// {"type": "array", "description": description, "items": {"type": "integer"},
// "minItems": minItems} plus "maxItems" when given.
ToolJSON integerArray(std::string description, int64_t minItems,
                      std::optional<int64_t> maxItems = std::nullopt);
// The same with "items": {"type": "string"}.
ToolJSON stringArray(std::string description, int64_t minItems,
                     std::optional<int64_t> maxItems = std::nullopt);

}  // namespace Schema

namespace SchemaValidator {

// Checks `arguments` (an object, or null for none) against `schema` and gives the normalised
// arguments: an object holding only property names, each checked value in its normal form
// (an integer as an integer, a number as a real), absent optional ones replaced by their
// defaults. Throws `ToolArgumentError` for the first rule broken; argument names are checked
// (in the arguments' order) before any property (in the schema's order).
ToolJSON validate(const ToolJSON& arguments, const ToolJSON& schema);

}  // namespace SchemaValidator

}  // namespace tavrel::tools
