// `ToolJSON`: the one JSON value of the tool framework.
//
// Tool arguments, tool results, input schemas and every message of the local socket and the
// MCP bridge are `ToolJSON` values. It is the app side's generic document (platform/json.h)
// under the tool framework's rules:
//
// - seven cases: boolean, integer (signed 64-bit), real (double), string, array, object
//   (unique keys, no member order) and null; the integer 1 and the real 1.0 differ;
// - equality by case and payload, reals numerically (0.0 equals -0.0), objects as maps;
// - text form: keys of every object in ascending byte order, "/" written as "\/", every
//   other character unescaped UTF-8; compact unless pretty printing is asked for;
// - reading: null, boolean, a number that fits a signed 64-bit integer (written without
//   fraction or exponent) as an integer, any other number as a real, string, array, object;
//   a repeated key keeps the later member.
//
//   ToolJSON args = tools::object({{"query", "invoice"}, {"limit", 5}});
//   std::string line = tools::encoded(args);             // {"limit":5,"query":"invoice"}
//   if (auto n = tools::intValue(*args.find("limit"))) ...
//
// The accessors below are total: a wrong case, a missing key or an index out of range
// gives none. A value is a plain value type; concurrent reads are safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "platform/json.h"

namespace tavrel::tools {

using ToolJSON = json::Value;

// ---- Construction ------------------------------------------------------------------------

// An object from key-value pairs; when a key repeats, the later pair wins.
ToolJSON object(std::initializer_list<json::Member> members = {});
// `int` when present, null when absent.
ToolJSON optionalInt(std::optional<int64_t> value);
// `string` when present, null when absent.
ToolJSON optionalString(std::optional<std::string> value);

// ---- Accessors ---------------------------------------------------------------------------

std::optional<bool> boolValue(const ToolJSON& value);
// An integer unchanged; a real that is whole and whose magnitude is strictly below 9.2e18,
// truncated; none for everything else (a numeric string included).
std::optional<int64_t> intValue(const ToolJSON& value);
// A real; an integer converted; none for everything else.
std::optional<double> doubleValue(const ToolJSON& value);
const std::string* stringValue(const ToolJSON& value);
const json::Array* arrayValue(const ToolJSON& value);
const json::Object* objectValue(const ToolJSON& value);
// The member under `key` of an object (a null member is present, as null); nullptr when the
// value is not an object or has no such key.
const ToolJSON* member(const ToolJSON& value, std::string_view key);
// The element at a zero-based index of an array; nullptr when not an array or out of range.
const ToolJSON* element(const ToolJSON& value, int64_t index);

// ---- Text form ---------------------------------------------------------------------------

// The value as UTF-8 JSON, keys sorted, "/" escaped. Throws `json::WriteError` when the
// value holds a real that is not finite.
std::string encoded(const ToolJSON& value, bool prettyPrinted = false);
// As `encoded`, but "" when encoding fails; never throws.
std::string jsonString(const ToolJSON& value, bool prettyPrinted = false);
// The byte count of the compact encoding; 0 when encoding fails.
size_t encodedByteCount(const ToolJSON& value);
// Reads one JSON document from UTF-8 bytes. Throws `json::ParseError` when the bytes are
// not exactly one JSON document (invalid UTF-8 included).
ToolJSON decode(std::string_view bytes);
// As `decode`, none on failure.
std::optional<ToolJSON> tryDecode(std::string_view bytes);

// A hash consistent with equality (a real that equals zero hashes as zero; an object's
// hash does not depend on member order).
size_t hashValue(const ToolJSON& value);

}  // namespace tavrel::tools
