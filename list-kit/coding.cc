// The error helpers of the field tables.
#include "list-kit/coding.h"

namespace tavrel::listkit::coding {

std::string_view kindName(const PyJSON& value) {
  switch (value.type()) {
    case PyJSON::Type::boolean:
      return "bool";
    case PyJSON::Type::integer:
      return "int";
    case PyJSON::Type::floating:
      return "float";
    case PyJSON::Type::string:
      return "string";
    case PyJSON::Type::array:
      return "array";
    case PyJSON::Type::object:
      return "object";
    case PyJSON::Type::null:
      break;
  }
  return "null";
}

void failMissing(const ListPath& at) { throw ListKitError::missingKey(at.text()); }

void failWrong(const PyJSON* found, const ListPath& at, std::string_view expected) {
  throw ListKitError::wrongType(at.shown(), std::string(expected),
                                std::string(found ? kindName(*found) : "null"));
}

const PyJSONObject& objectAt(const PyJSON& value, const ListPath& at) {
  const PyJSONObject* object = value.objectValue();
  if (!object) failWrong(&value, at, "object");
  return *object;
}

PyJSON toJSON(const Contributions& v) {
  // std::map orders its keys by their bytes (char_traits compares as unsigned char).
  PyJSONObject out;
  for (const auto& [key, value] : v) out.set(key, PyJSON(value));
  return PyJSON(std::move(out));
}

}  // namespace tavrel::listkit::coding
