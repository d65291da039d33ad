// Reading the members of the gateway's JSON replies, shared by the client's exchanges
// (gateway_model.cc) and its chat (gateway_chat.cc).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "llm/json_value.h"

namespace tavrel::llm {

// The members of a reply object, or nullptr unless `v` is an object with at least one.
inline const JSONValue::Object* membersOf(const JSONValue* v) {
  const JSONValue::Object* o = v ? v->objectValue() : nullptr;
  return o && !o->empty() ? o : nullptr;
}

// The member `key` of `v` when it is a string, else nullptr.
inline const std::string* stringMember(const JSONValue& v, std::string_view key) {
  const JSONValue* m = v[key];
  return m ? m->stringValue() : nullptr;
}

// The member `key` of `v` when it is a number, else none.
inline std::optional<double> numberMember(const JSONValue& v, std::string_view key) {
  const JSONValue* m = v[key];
  return m ? m->doubleValue() : std::nullopt;
}

}  // namespace tavrel::llm
