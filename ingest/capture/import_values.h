// Conversions and truth tests between the forms in which the capture import moves values:
// cells of rows read from the engine store (StoreCell, StoreRow), values bound into
// statements (StoreValue) and JSON values (PyJSON, MaskedJSON). Every part of the import
// converts through these, with Python's semantics and the same error texts; all failures
// are IngestError::malformed.
//
//   ImportValues::truthy(StoreCell(0.0));            // false, like Python's bool(0.0)
//   ImportValues::pyStr(StoreCell(1e16));            // "1e+16", Python's str()
//   ImportValues::bound(MaskedJSON::bool_(true));    // StoreValue(1)
//
// Nothing here keeps state or touches the store.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine-core/masked_text.h"
#include "engine-core/py_json.h"
#include "engine-store/store_values.h"

namespace tavrel::ingest::ImportValues {

// The named cell for binding back: int, double, text and null keep their kind; a blob
// throws "a BLOB where the importer binds a value back"; a missing column throws the
// store's noSuchColumn error.
engine::StoreValue value(const engine::StoreRow& row, std::string_view column);
// truthy() of the named cell; a missing column throws the store's noSuchColumn error.
bool truthy(const engine::StoreRow& row, std::string_view column);
// Python's truthiness of a cell: false for 0, 0.0 and -0.0, the empty text, the empty
// blob and null; true otherwise (NaN included).
bool truthy(const engine::StoreCell& cell);
// Python's str() of a cell: decimal integers, Python's repr of reals, the text itself,
// "None" for null; a blob throws "str() of a BLOB".
engine::MaskedText pyStr(const engine::StoreCell& cell);
// The cell as JSON (int, float, string or null); a blob throws "a BLOB where the importer
// writes JSON".
engine::MaskedJSON json(const engine::StoreCell& cell);
// A JSON value for binding: a bool as 1 or 0, an int, a float as a double, a string as
// text, null; a list or object throws "a list or dict where the importer binds a value".
engine::StoreValue bound(const engine::MaskedJSON& value);
// Python's truthiness of a JSON value: false for null, false, 0, 0.0 of either sign, the
// empty string, the empty list and the empty object.
bool truthy(const engine::PyJSON& value);
inline bool truthy(const engine::MaskedJSON& value) { return truthy(value.value); }
// Python's `x or {}`.
engine::MaskedJSON orEmptyObject(const engine::MaskedJSON& value);
// The first n code points (Python's [:n]; a negative n counts from the end).
engine::MaskedText cut(const engine::MaskedText& text, int64_t n);

}  // namespace tavrel::ingest::ImportValues

namespace tavrel::ingest::PyFloatText {
// The whole text as a floating-point number: decimal or hexadecimal digits with an optional
// sign, point and exponent, or inf, infinity and nan in any letter case. Nothing else is
// accepted: no blank before or after, no underscore between digits, not the empty text.
// Throws IngestError::malformed("float(" + text + "): not a number").
double parse(std::string_view text);
}  // namespace tavrel::ingest::PyFloatText
