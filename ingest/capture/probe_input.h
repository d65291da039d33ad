// ProbeInput: how a value of a capture record becomes a column value. Every record of the
// raw import converts through these, with Python's truthiness and str() and one error text
// per refusal (all IngestError::malformed).
//
//   ProbeInput::bind(PyJSON(true));                     // StoreValue(1)
//   ProbeInput::str(PyJSON(2.5));                       // "2.5"
//   ProbeInput::flags(PyJSON::array({"live", "ocr"}));  // "alert,ocr"
#pragma once

#include <optional>
#include <string_view>

#include "engine-core/masked_text.h"
#include "engine-core/py_json.h"
#include "engine-store/store_values.h"

namespace tavrel::ingest::ProbeInput {

// false/true as 0/1, integers, floats as reals, strings as text, null or a missing value as
// NULL; a list or object throws "a list or dict where the importer binds a value".
engine::StoreValue bind(const engine::PyJSON* value);
inline engine::StoreValue bind(const std::optional<engine::PyJSON>& value) {
  return bind(value ? &*value : nullptr);
}
// Python's str(): "True", "False", decimal integers, repr of floats, the string, "None" for
// null or a missing value; a list or object throws "str() of a list or dict".
engine::MaskedText str(const engine::PyJSON* value);
// A falsy value as an empty object, an object as it is; any other truthy value throws
// key + " is not a dict".
engine::PyJSONObject dict(const engine::PyJSON* value, std::string_view key);
// Block flags: NULL when falsy; else the entries (a non-list counts as a one-entry list),
// every one a string (else "a block flag that is not text"), "live" read as "alert",
// duplicates dropped, sorted by code point and joined with ",".
engine::StoreValue flags(const engine::PyJSON* value);
// The first truthy of "title", "description" and "value" as str(), cut to 300 code points;
// NULL when the object is empty or none is truthy.
engine::StoreValue textOf(const engine::PyJSONObject& object);

}  // namespace tavrel::ingest::ProbeInput
