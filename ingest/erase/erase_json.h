// Strict member reads of the erase journals' JSON documents: a missing member or one of
// another type is invalidPlan, and an integer is never a float or a Boolean.
#pragma once

#include <string_view>

#include "engine-core/py_json.h"
#include "ingest/ingest_errors.h"

namespace tavrel::ingest::EraseJSON {

inline const engine::PyJSON& member(const engine::PyJSON& object, std::string_view key) {
  const engine::PyJSONObject* o = object.objectValue();
  const engine::PyJSON* v = o == nullptr ? nullptr : o->find(key);
  if (v == nullptr) throw RunEraseError::invalidPlan();
  return *v;
}

inline int64_t integer(const engine::PyJSON& object, std::string_view key) {
  const engine::PyJSON& v = member(object, key);
  if (v.type() != engine::PyJSON::Type::integer) throw RunEraseError::invalidPlan();
  return *v.intValue();
}

inline const std::string& string(const engine::PyJSON& object, std::string_view key) {
  const std::string* s = member(object, key).stringValue();
  if (s == nullptr) throw RunEraseError::invalidPlan();
  return *s;
}

inline const engine::PyJSON::Array& array(const engine::PyJSON& object, std::string_view key) {
  const engine::PyJSON::Array* a = member(object, key).arrayValue();
  if (a == nullptr) throw RunEraseError::invalidPlan();
  return *a;
}

}  // namespace tavrel::ingest::EraseJSON
