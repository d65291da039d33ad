// The model layer's records as `JSONValue`.
//
// The record coding (platform/record.h, platform/record_coding.h) reads and writes the app
// side's generic document; the model layer hands its values around as `JSONValue`. These
// two carry a described value (a record, a list of records, an enumeration) across, for the
// .cc files that define the model layer's codings.
#pragma once

#include <string>
#include <vector>

#include "llm/json_value.h"
#include "platform/record_coding.h"

namespace tavrel::llm {

template <class T>
JSONValue encodeJSONValue(const T& value) {
  return JSONValue::fromDocument(coding::encodeValue(value));
}

// Throws `DecodingError` with coding paths that start at `path`.
template <class T>
T decodeJSONValue(const JSONValue& value, const std::vector<std::string>& path) {
  coding::Path at = path;
  return coding::decodeValue<T>(value.document(), at);
}

}  // namespace tavrel::llm
