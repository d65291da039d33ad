// Strict JSON schemas for structured output.
//
// `StrictSchema::transform` rewrites a schema so that every object schema is closed
// ("additionalProperties": false), lists every property as required, and makes each
// property that was optional nullable instead; the keywords outside the strict subset
// (`unsupportedKeywords`) are removed from every schema object the rewrite visits. The
// rewrite recurses through "anyOf", "oneOf", "allOf" (arrays), "$defs" and "definitions"
// (objects), "items" (a schema) and "properties"; every other keyword, "$ref" included, is
// kept as it is. It never fails; values of unexpected kinds are left unchanged.
//
//   {"type":"object","properties":{"a":{"type":"string"}}}
//   → {"additionalProperties":false,"properties":{"a":{"type":["string","null"]}},
//      "required":["a"],"type":"object"}
#pragma once

#include <set>
#include <string>

#include "llm/json_value.h"

namespace tavrel::llm::StrictSchema {

// The 17 keywords dropped wherever they appear in a visited schema object.
const std::set<std::string>& unsupportedKeywords();

// The strict form of a schema; anything but an object comes back unchanged.
JSONValue transform(const JSONValue& schema);
// The schema widened to admit null: "null" added to "type" (a text becomes a two-element
// array) and null to an "enum" array, unless already there. Non-objects are unchanged.
JSONValue nullable(const JSONValue& schema);

}  // namespace tavrel::llm::StrictSchema
